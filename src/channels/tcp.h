// The TCP client channel: raw bytes to an IPv4 server, every single send and
// receive bounded to one second, receptions bounded as a whole by the
// caller's time-out. The exports wrap these one for one.
#pragma once

#include <cstdint>

inline constexpr int tcp_connect_wait_ms = 5000;
inline constexpr int tcp_call_timeout_ms = 1000;
inline constexpr int tcp_port_min = 1;
inline constexpr int tcp_port_max = 65535;

// Connects to the dotted IPv4 address and port; the connected socket holds
// one start-up of the sockets layer. The socket, or -1 with nothing held;
// -2, before anything is opened, for a port outside 1 to 65535.
[[nodiscard]] std::intptr_t tcp_connect(const char *address, int port);
// Closes the socket and releases one start-up: 0, or -1 when the release
// failed. No table of sockets is kept, so any open stream socket is taken
// for one of tcp_connect's; a value that is no open stream socket, or a
// close that fails, gives -1 and releases nothing.
[[nodiscard]] int tcp_close(std::intptr_t socket);
// 0 when all count bytes were sent, -1 otherwise (a negative count included).
[[nodiscard]] int tcp_send(std::intptr_t socket, const unsigned char *data, int count);
// Receives into buffer[0, size) until it is full or the server closes after
// sending, within the time-out (> 0: the whole call, 0: one receive, < 0: no
// limit). 0 or -1; *received is the count stored in both cases.
[[nodiscard]] int tcp_recv(std::intptr_t socket, unsigned char *buffer, int size, int *received,
                           int timeout_ms);
