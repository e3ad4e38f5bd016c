// TCP sockets through Windows Sockets 2.
#include <winsock2.h>
// winsock2.h must come first.
#include <windows.h>

#include "platform/platform.h"

namespace {

SOCKET as_socket(std::intptr_t s) { return static_cast<SOCKET>(s); }

void set_nonblocking(SOCKET s, bool on) {
  u_long mode = on ? 1 : 0;
  // The switch is best effort: a socket that refuses it fails later, where it counts.
  (void)ioctlsocket(s, FIONBIO, &mode);
}

}  // namespace

bool platform_net_startup() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

bool platform_net_release() { return WSACleanup() == 0; }

std::intptr_t platform_tcp_socket() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return platform_bad_handle;
  return static_cast<std::intptr_t>(s);
}

std::uint32_t platform_ipv4_address(const char *text) { return inet_addr(text); }

bool platform_tcp_connect(std::intptr_t handle, std::uint32_t address, std::uint16_t port,
                          int wait_ms) {
  const SOCKET s = as_socket(handle);
  set_nonblocking(s, true);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  if (connect(s, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
    // Whatever the error, the wait and the pending error decide: a refusal
    // shows only there.
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    timeval wait{wait_ms / 1000, (wait_ms % 1000) * 1000};
    if (select(0, nullptr, &writable, nullptr, &wait) <= 0) return false;
    int error = -1;
    int size = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size) != 0 ||
        error != 0)
      return false;
  }
  set_nonblocking(s, false);
  return true;
}

bool platform_tcp_set_timeouts(std::intptr_t handle, int send_ms, int receive_ms) {
  const SOCKET s = as_socket(handle);
  const DWORD send_wait = static_cast<DWORD>(send_ms),
              receive_wait = static_cast<DWORD>(receive_ms);
  return setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&send_wait),
                    sizeof send_wait) == 0 &&
         setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&receive_wait),
                    sizeof receive_wait) == 0;
}

int platform_tcp_send(std::intptr_t s, const void *data, int n) {
  return send(as_socket(s), static_cast<const char *>(data), n, 0);
}

int platform_tcp_receive(std::intptr_t s, void *buffer, int n) {
  const int got = recv(as_socket(s), static_cast<char *>(buffer), n, 0);
  if (got >= 0) return got;
  const int error = WSAGetLastError();
  return error == WSAETIMEDOUT || error == WSAEINTR ? platform_tcp_waited : platform_tcp_broken;
}

bool platform_tcp_is_socket(std::intptr_t s) {
  // Fails with WSAENOTSOCK for a value that is no socket (a closed one
  // included) and with WSANOTINITIALISED when no start-up is held at all.
  int type = 0;
  int size = sizeof type;
  return getsockopt(as_socket(s), SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type), &size) ==
             0 &&
         type == SOCK_STREAM;
}

bool platform_tcp_close(std::intptr_t s) { return closesocket(as_socket(s)) == 0; }
