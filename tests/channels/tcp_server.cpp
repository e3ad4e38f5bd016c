#include "tcp_server.h"

#if defined(_WIN32)
#include <winsock2.h>
// winsock2.h must come first.
#include <windows.h>
using socklen_t = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
using Native = SOCKET;
void close_socket(std::intptr_t s) { closesocket(static_cast<SOCKET>(s)); }
#else
using Native = int;
void close_socket(std::intptr_t s) { close(static_cast<int>(s)); }
#endif

Native native(std::intptr_t s) { return static_cast<Native>(s); }

// Waits up to 50 ms for the socket to become readable.
bool readable(std::intptr_t s) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(native(s), &set);
  timeval wait{0, 50000};
  return select(static_cast<int>(native(s)) + 1, &set, nullptr, nullptr, &wait) > 0;
}

std::intptr_t listen_on_loopback(int *port) {
  const Native s = socket(AF_INET, SOCK_STREAM, 0);
  const auto handle = static_cast<std::intptr_t>(s);
  if (handle == TcpServer::bad_socket) return TcpServer::bad_socket;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t size = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s, 4) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &size) != 0) {
    close_socket(handle);
    return TcpServer::bad_socket;
  }
  *port = ntohs(a.sin_port);
  return handle;
}

}  // namespace

TestSockets::TestSockets() {
#if defined(_WIN32)
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
}

TestSockets::~TestSockets() {
#if defined(_WIN32)
  WSACleanup();
#endif
}

TcpServer::TcpServer(ServerScript script, std::vector<std::uint8_t> bytes)
    : script_(script), bytes_(std::move(bytes)) {
  listener_ = listen_on_loopback(&port_);
  if (listener_ != bad_socket) thread_ = std::thread([this] { serve(); });
}

TcpServer::~TcpServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ != bad_socket) close_socket(listener_);
}

int TcpServer::unused_port() {
  int port = 0;
  const std::intptr_t s = listen_on_loopback(&port);
  if (s != bad_socket) close_socket(s);
  return port;
}

void TcpServer::serve() {
  while (!stop_ && !readable(listener_)) {
  }
  if (stop_) return;
  const auto peer = static_cast<std::intptr_t>(accept(native(listener_), nullptr, nullptr));
  if (peer == bad_socket) return;
  const Native c = native(peer);
  if (script_ == ServerScript::reset) {
    while (!stop_ && !readable(peer)) {
    }
    linger hard{1, 0};
    setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&hard), sizeof hard);
    close_socket(peer);
    return;
  }
  for (std::size_t sent = 0; sent < bytes_.size();) {
    const int n = send(c, reinterpret_cast<const char *>(bytes_.data() + sent),
                       static_cast<int>(bytes_.size() - sent), 0);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  if (script_ != ServerScript::send_then_close) {
    // Echo or hold until the client closes or the test ends.
    char buffer[65536];
    while (!stop_) {
      if (!readable(peer)) continue;
      const int n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      if (script_ != ServerScript::echo) continue;
      for (int sent = 0; sent < n;) {
        const int m = send(c, buffer + sent, n - sent, 0);
        if (m <= 0) break;
        sent += m;
      }
    }
  }
  close_socket(peer);
}
