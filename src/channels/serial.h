// The serial port channel: raw bytes over a port opened by number, reads
// polled with 1 ms pauses under an overall time-out. The exports wrap these
// one for one.
#pragma once

#include <cstdint>

inline constexpr int serial_port_count = 256;  // port numbers 0 to 255 have a table entry
inline constexpr int serial_name_room = 255;   // the device name is formed in this room
inline constexpr std::uint32_t serial_queue_size = 1024;

// "COM<n>" below 10, "\\.\COM<n>" from 10 on (the device namespace form that
// the higher numbers need). false when the name does not fit the room.
[[nodiscard]] bool serial_device_name(int port, char (&name)[serial_name_room]);

// Opens the port's device at the given rate, 8-N-1, reads returning at once,
// and records the handle in the port's table entry. The handle, or -1.
[[nodiscard]] std::intptr_t serial_open(int port, int baud);
// As serial_open, for a device named by the caller.
[[nodiscard]] std::intptr_t serial_open_device(const char *device, int port, int baud);
// 0 when the handle was closed, -1 otherwise; the entry holding it is
// emptied. A handle that is no open serial device is not closed (-1).
[[nodiscard]] int serial_close(std::intptr_t handle);
// Closes the handle held by the port's entry: 0, or -1 when the number has no
// entry, the entry is empty, its handle is no longer an open serial device
// or the close failed.
[[nodiscard]] int serial_close_by_port(int port);
// Reads and drops input until a read comes back empty: 0, or -1 when a read failed.
[[nodiscard]] int serial_clear(std::intptr_t handle);
// 0 when all count bytes were written, -1 otherwise.
[[nodiscard]] int serial_send(std::intptr_t handle, const unsigned char *data, std::uint32_t count);
// Reads into buffer[0, size) until a read after data comes back empty, the
// buffer is full or the time-out passes (> 0: the whole call, 0: one read,
// < 0: no limit). 0 or -1; *received is the count stored in both cases.
[[nodiscard]] int serial_recv(std::intptr_t handle, unsigned char *buffer, int size, int *received,
                              int timeout_ms);

// The handle held by the port's entry, or -1 when it is empty or has no entry.
[[nodiscard]] std::intptr_t serial_table_entry(int port);
