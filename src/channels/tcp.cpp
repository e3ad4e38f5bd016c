#include "channels/tcp.h"

#include "channels/receive.h"
#include "channels/ticks.h"
#include "frame/result.h"
#include "platform/platform.h"

std::intptr_t tcp_connect(const char *address, int port) {
  if (port < tcp_port_min || port > tcp_port_max) return hb_bad_argument;
  if (address == nullptr) return hb_failed;
  if (!platform_net_startup()) return hb_failed;
  const std::intptr_t s = platform_tcp_socket();
  if (s == platform_bad_handle) {
    (void)platform_net_release();
    return hb_failed;
  }
  const std::uint32_t ip = platform_ipv4_address(address);
  if (!platform_tcp_connect(s, ip, static_cast<std::uint16_t>(port), tcp_connect_wait_ms) ||
      !platform_tcp_set_timeouts(s, tcp_call_timeout_ms, tcp_call_timeout_ms)) {
    (void)platform_tcp_close(s);
    (void)platform_net_release();
    return hb_failed;
  }
  return s;
}

int tcp_close(std::intptr_t socket) {
  // A value that is no open stream socket (one closed already, a number
  // never handed out, a pipe or a datagram socket) is left alone: releasing
  // a start-up for it would take the one of another live connection. A
  // stream socket of the host's own cannot be told from ours.
  if (!platform_tcp_is_socket(socket)) return hb_failed;
  if (!platform_tcp_close(socket)) return hb_failed;
  return platform_net_release() ? hb_ok : hb_failed;
}

int tcp_send(std::intptr_t socket, const unsigned char *data, int count) {
  if (count < 0) return hb_failed;
  if (count == 0) return hb_ok;
  if (data == nullptr) return hb_failed;
  int sent = 0;
  while (sent < count) {
    const int put = platform_tcp_send(socket, data + sent, count - sent);
    if (put <= 0) break;
    sent += put;
  }
  return sent == count ? hb_ok : hb_failed;
}

int tcp_recv(std::intptr_t socket, unsigned char *buffer, int size, int *received, int timeout_ms) {
  const std::uint32_t start = platform_tick_ms();
  if (!receive_arguments_ok(buffer, size, received)) return hb_failed;
  for (;;) {
    if (timeout_ms > 0 && ticks_exceed(start, platform_tick_ms(), timeout_ms)) return hb_failed;
    const int got = platform_tcp_receive(socket, buffer + *received, size - *received);
    if (got > 0) {
      *received += got;
    } else if (got == platform_tcp_closed && *received > 0) {
      return hb_ok;
    } else if (timeout_ms < 0 && got != platform_tcp_waited && !(got == 0 && size == 0)) {
      // Without a time-out nothing else would end the call: a server that
      // closed before sending anything, or a connection that is broken.
      return hb_failed;
    }
    if (*received == size) return hb_ok;
    if (timeout_ms == 0) return hb_ok;
    // A closed or broken connection answers every receive at once: pause as
    // the serial receive does, so that the wait for the time-out sleeps.
    if (got == platform_tcp_closed || got == platform_tcp_broken) platform_sleep_1ms();
  }
}
