// The thin layer between the library and the operating system. Subsystem
// code calls only these; win32/ and posix/ each implement them.
#pragma once

#include <cstddef>
#include <cstdint>

// n bytes from the system's cryptographically secure generator. true when
// all n were filled.
[[nodiscard]] bool platform_random_bytes(void *buffer, std::size_t n);

// Brings a window of the host to the front with the keyboard focus, even
// from behind another program's foreground window: the calling thread's
// input is attached to that of the foreground window's thread for the
// request, the window is shown in its normal state, made topmost and at
// once not topmost again, made the foreground window, and the input is
// detached. Returns the result of that detach (nonzero when it succeeded).
// Systems without this window service return 0.
[[nodiscard]] int platform_show_window(std::intptr_t window);
// ---- Time ------------------------------------------------------------------

// The system's millisecond tick counter; it wraps at 2^32, so callers take
// differences in unsigned 32-bit arithmetic.
[[nodiscard]] std::uint32_t platform_tick_ms();
// Gives up the processor for about one millisecond.
void platform_sleep_1ms();

// ---- Serial devices ----------------------------------------------------------
// A device handle is the system's own value (a file handle, a descriptor),
// carried as an integer; platform_bad_handle is never a valid one.

inline constexpr std::intptr_t platform_bad_handle = -1;

// The system path of a device named "COM<n>" or "\\.\COM<n>" (on Linux a
// link COM<n> in the serial folder when there is one, else /dev/ttyS<n-1>);
// other names pass unchanged. false when the name cannot be mapped or does
// not fit.
[[nodiscard]] bool platform_serial_path(const char *name, char *path, std::size_t room);
// Opens an existing serial device for reading and writing, without sharing
// and without overlapped I/O; platform_bad_handle when that fails.
[[nodiscard]] std::intptr_t platform_serial_open(const char *name);
// Sets the rate and raw 8-N-1 framing; everything else keeps the driver's values.
[[nodiscard]] bool platform_serial_set_line(std::intptr_t h, std::uint32_t baud);
[[nodiscard]] bool platform_serial_set_queues(std::intptr_t h, std::uint32_t in, std::uint32_t out);
// Abandons pending transfers and empties both queues.
[[nodiscard]] bool platform_serial_purge(std::intptr_t h);
// Makes every read return at once with what has arrived, possibly nothing;
// the write time-outs keep the driver's values.
[[nodiscard]] bool platform_serial_set_reads_immediate(std::intptr_t h);
// Bytes read (0 when nothing is pending), or -1 when the read failed.
[[nodiscard]] int platform_serial_read(std::intptr_t h, void *buffer, std::uint32_t n);
// Bytes written by one write call, or -1 when it failed.
[[nodiscard]] std::int64_t platform_serial_write(std::intptr_t h, const void *data,
                                                 std::uint32_t n);
// true when h is an open serial device of this process: a character device
// that answers the line-settings query (a terminal on POSIX systems). Only
// such a handle is ever closed through the serial channel.
[[nodiscard]] bool platform_serial_is_device(std::intptr_t h);
[[nodiscard]] bool platform_serial_close(std::intptr_t h);

// ---- TCP sockets ------------------------------------------------------------

// One start-up of the sockets layer (version 2.2), counted by the system;
// each successful start-up is matched by one release.
[[nodiscard]] bool platform_net_startup();
[[nodiscard]] bool platform_net_release();
// A new IPv4 stream socket, or platform_bad_handle.
[[nodiscard]] std::intptr_t platform_tcp_socket();
// The dotted IPv4 text as inet_addr reads it (network byte order); text it
// cannot read gives the all-ones address.
[[nodiscard]] std::uint32_t platform_ipv4_address(const char *text);
// Connects without blocking for longer than wait_ms: starts the connection
// in non-blocking mode, waits for the socket to become writable, reads its
// pending error and switches it back to blocking mode. true when connected.
[[nodiscard]] bool platform_tcp_connect(std::intptr_t s, std::uint32_t address, std::uint16_t port,
                                        int wait_ms);
// Bounds every single send and receive call.
[[nodiscard]] bool platform_tcp_set_timeouts(std::intptr_t s, int send_ms, int receive_ms);
// Bytes sent by one call; 0 or less when nothing could be sent.
[[nodiscard]] int platform_tcp_send(std::intptr_t s, const void *data, int n);

// What a receive call came back with, besides a positive byte count.
inline constexpr int platform_tcp_closed = 0;   // the peer closed its side
inline constexpr int platform_tcp_waited = -1;  // the receive time-out ran out, or a signal
inline constexpr int platform_tcp_broken = -2;  // any other error: reset, not connected, ...
[[nodiscard]] int platform_tcp_receive(std::intptr_t s, void *buffer, int n);
// true when s is an open stream socket of this process (it answers the
// socket-type query with a stream type). Only such a handle is ever closed
// through the TCP channel.
[[nodiscard]] bool platform_tcp_is_socket(std::intptr_t s);
// true when the socket was closed.
[[nodiscard]] bool platform_tcp_close(std::intptr_t s);
