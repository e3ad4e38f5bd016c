#include "channels/serial.h"

#include <array>
#include <cstdio>

#include "channels/receive.h"
#include "channels/ticks.h"
#include "frame/result.h"
#include "platform/platform.h"

namespace {

using PortTable = std::array<std::intptr_t, serial_port_count>;

constexpr PortTable serial_empty_table() {
  PortTable t{};
  for (auto &entry : t) entry = platform_bad_handle;
  return t;
}

// The library's one table: the handle of the last successful open of each
// port number. Callers keep opens and closes from overlapping.
constinit PortTable port_table = serial_empty_table();

bool serial_has_entry(int port) { return port >= 0 && port < serial_port_count; }

// Only a serial device is closed: a stale handle, the -1 of a failed open
// (the current-process pseudo-handle on Windows) or a descriptor of the
// host's own is left alone.
int close_device(std::intptr_t h) {
  if (!platform_serial_is_device(h)) return hb_failed;
  return platform_serial_close(h) ? hb_ok : hb_failed;
}

}  // namespace

bool serial_device_name(int port, char (&name)[serial_name_room]) {
  const int n = std::snprintf(name, sizeof name, port < 10 ? "COM%d" : "\\\\.\\COM%d", port);
  return n > 0 && n < static_cast<int>(sizeof name);
}

std::intptr_t serial_open(int port, int baud) {
  char name[serial_name_room];
  if (!serial_device_name(port, name)) return hb_failed;
  return serial_open_device(name, port, baud);
}

std::intptr_t serial_open_device(const char *device, int port, int baud) {
  // A number without a table entry is refused: every open port can then be
  // closed by its number as well as by its handle.
  if (device == nullptr || !serial_has_entry(port)) return hb_failed;
  const std::intptr_t h = platform_serial_open(device);
  if (h == platform_bad_handle) return hb_failed;
  const bool ready = platform_serial_set_line(h, static_cast<std::uint32_t>(baud)) &&
                     platform_serial_set_queues(h, serial_queue_size, serial_queue_size) &&
                     platform_serial_purge(h) && platform_serial_set_reads_immediate(h);
  if (!ready) {
    (void)platform_serial_close(h);
    return hb_failed;
  }
  port_table[static_cast<std::size_t>(port)] = h;
  return h;
}

int serial_close(std::intptr_t handle) {
  for (auto &entry : port_table)
    if (entry == handle) entry = platform_bad_handle;
  return close_device(handle);
}

int serial_close_by_port(int port) {
  if (!serial_has_entry(port)) return hb_failed;
  std::intptr_t &entry = port_table[static_cast<std::size_t>(port)];
  if (entry == platform_bad_handle) return hb_failed;
  const std::intptr_t h = entry;
  entry = platform_bad_handle;
  return close_device(h);
}

int serial_clear(std::intptr_t handle) {
  // The bytes are dropped unread; the buffer only gives the reads room.
  std::array<unsigned char, serial_queue_size> scratch;
  for (;;) {
    const int got = platform_serial_read(handle, scratch.data(), serial_queue_size);
    if (got < 0) return hb_failed;
    if (got == 0) return hb_ok;
  }
}

int serial_send(std::intptr_t handle, const unsigned char *data, std::uint32_t count) {
  if (count == 0) return hb_ok;
  if (data == nullptr) return hb_failed;
  std::uint32_t sent = 0;
  while (sent < count) {
    const std::int64_t put = platform_serial_write(handle, data + sent, count - sent);
    if (put < 0) return hb_failed;
    if (put == 0) break;
    sent += static_cast<std::uint32_t>(put);
  }
  return sent == count ? hb_ok : hb_failed;
}

int serial_recv(std::intptr_t handle, unsigned char *buffer, int size, int *received,
                int timeout_ms) {
  const std::uint32_t start = platform_tick_ms();
  if (!receive_arguments_ok(buffer, size, received)) return hb_failed;
  for (;;) {
    if (timeout_ms > 0 && ticks_exceed(start, platform_tick_ms(), timeout_ms)) return hb_failed;
    const int got = platform_serial_read(handle, buffer + *received,
                                         static_cast<std::uint32_t>(size - *received));
    if (got < 0) return hb_failed;
    // The first empty read after data ends the reception.
    if (got == 0 && *received > 0) return hb_ok;
    *received += got;
    if (*received == size) return hb_ok;
    platform_sleep_1ms();
    if (timeout_ms == 0) return hb_ok;
  }
}

std::intptr_t serial_table_entry(int port) {
  return serial_has_entry(port) ? port_table[static_cast<std::size_t>(port)] : platform_bad_handle;
}
