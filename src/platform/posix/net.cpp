// TCP sockets through BSD sockets. The sockets layer needs no start-up here:
// start-up and release succeed and hold nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"

namespace {

int as_fd(std::intptr_t s) { return static_cast<int>(s); }

// A value that is no descriptor at all must not wrap onto one.
bool descriptor_range(std::intptr_t s) { return s >= 0 && s <= INT_MAX; }

void set_nonblocking(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  // Best effort: a socket that refuses the switch fails later, where it counts.
  (void)fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

timeval as_timeval(int ms) {
  return timeval{ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000};
}

}  // namespace

bool platform_net_startup() { return true; }

bool platform_net_release() { return true; }

std::intptr_t platform_tcp_socket() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd < 0 ? platform_bad_handle : fd;
}

std::uint32_t platform_ipv4_address(const char *text) { return inet_addr(text); }

bool platform_tcp_connect(std::intptr_t handle, std::uint32_t address, std::uint16_t port,
                          int wait_ms) {
  const int fd = as_fd(handle);
  set_nonblocking(fd, true);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  if (connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
    // Linux reports an error it knows at once (an unreachable network, a
    // refusal on this host) from connect itself and may then leave the
    // socket writable with no pending error: only a connection under way is
    // worth the wait.
    if (errno != EINPROGRESS) return false;
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&p, 1, wait_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    int error = -1;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  set_nonblocking(fd, false);
  return true;
}

bool platform_tcp_set_timeouts(std::intptr_t handle, int send_ms, int receive_ms) {
  const timeval send_wait = as_timeval(send_ms), receive_wait = as_timeval(receive_ms);
  return setsockopt(as_fd(handle), SOL_SOCKET, SO_SNDTIMEO, &send_wait, sizeof send_wait) == 0 &&
         setsockopt(as_fd(handle), SOL_SOCKET, SO_RCVTIMEO, &receive_wait, sizeof receive_wait) ==
             0;
}

int platform_tcp_send(std::intptr_t s, const void *data, int n) {
  // A peer that has gone away must fail the call, not raise SIGPIPE in the host.
  return static_cast<int>(send(as_fd(s), data, static_cast<std::size_t>(n), MSG_NOSIGNAL));
}

int platform_tcp_receive(std::intptr_t s, void *buffer, int n) {
  const ssize_t got = recv(as_fd(s), buffer, static_cast<std::size_t>(n), 0);
  if (got >= 0) return static_cast<int>(got);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? platform_tcp_waited
                                                                   : platform_tcp_broken;
}

bool platform_tcp_is_socket(std::intptr_t s) {
  if (!descriptor_range(s)) return false;
  int type = 0;
  socklen_t size = sizeof type;
  return getsockopt(as_fd(s), SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

bool platform_tcp_close(std::intptr_t s) { return close(as_fd(s)) == 0; }
