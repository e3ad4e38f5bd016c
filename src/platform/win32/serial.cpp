// Serial devices through kernel32's communications functions.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

bool platform_serial_path(const char *name, char *path, std::size_t room) {
  const std::size_t n = std::strlen(name);
  if (n + 1 > room) return false;
  std::memcpy(path, name, n + 1);
  return true;
}

std::intptr_t platform_serial_open(const char *name) {
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return platform_bad_handle;
  return reinterpret_cast<std::intptr_t>(h);
}

bool platform_serial_set_line(std::intptr_t h, std::uint32_t baud) {
  DCB dcb;
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(as_handle(h), &dcb)) return false;
  dcb.BaudRate = baud;
  dcb.fBinary = 1;
  dcb.fParity = 0;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  return SetCommState(as_handle(h), &dcb) != 0;
}

bool platform_serial_set_queues(std::intptr_t h, std::uint32_t in, std::uint32_t out) {
  return SetupComm(as_handle(h), in, out) != 0;
}

bool platform_serial_purge(std::intptr_t h) {
  return PurgeComm(as_handle(h), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) !=
         0;
}

bool platform_serial_set_reads_immediate(std::intptr_t h) {
  COMMTIMEOUTS t;
  if (!GetCommTimeouts(as_handle(h), &t)) return false;
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = 0;
  return SetCommTimeouts(as_handle(h), &t) != 0;
}

int platform_serial_read(std::intptr_t h, void *buffer, std::uint32_t n) {
  DWORD got = 0;
  if (!ReadFile(as_handle(h), buffer, n, &got, nullptr)) return -1;
  return static_cast<int>(got);
}

std::int64_t platform_serial_write(std::intptr_t h, const void *data, std::uint32_t n) {
  DWORD put = 0;
  if (!WriteFile(as_handle(h), data, n, &put, nullptr)) return -1;
  return put;
}

bool platform_serial_is_device(std::intptr_t h) {
  // The pseudo-handles (-1 is the current process, -2 the current thread)
  // and every other object are no character device; a file or console that
  // is one does not answer the line-settings query.
  const HANDLE handle = as_handle(h);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(handle) != FILE_TYPE_CHAR) return false;
  DCB dcb;
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  return GetCommState(handle, &dcb) != 0;
}

bool platform_serial_close(std::intptr_t h) { return CloseHandle(as_handle(h)) != 0; }
