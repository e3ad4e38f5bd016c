// The Windows side of sys.h: UTF-16 at every call that takes a name or
// writes to a console, UTF-8 everywhere else.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#include <shellapi.h>
#include <winscard.h>

#include <cerrno>

#include "sys.h"

namespace {

std::wstring wide(const std::string &utf8, unsigned code_page = CP_UTF8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(code_page, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string utf8(const wchar_t *w, std::size_t size) {
  if (size == 0) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(size), s.data(), n, nullptr, nullptr);
  return s;
}

// errno for the last Windows error of a file call.
void set_errno_from_last_error() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    default:
      errno = EIO;
  }
}

}  // namespace

std::vector<std::string> sys_arguments(int argc, char **argv) {
  int n = 0;
  wchar_t **w = CommandLineToArgvW(GetCommandLineW(), &n);
  if (w == nullptr || n != argc) {
    if (w != nullptr) LocalFree(w);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(utf8(w[i], wcslen(w[i])));
  LocalFree(w);
  return args;
}

std::FILE *sys_open(const std::string &path, const char *mode) {
  return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

bool sys_remove(const std::string &path) { return _wremove(wide(path).c_str()) == 0; }

bool sys_missing(int error) { return error == ENOENT; }

bool sys_private_create(const std::string &path, SysPrivateFile *f) {
  // A new file only (never one that exists), under a name of its own.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    f->temp = path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
    HANDLE h = CreateFileW(wide(f->temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      set_errno_from_last_error();
      return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) {
      CloseHandle(h);
      _wremove(wide(f->temp).c_str());
      errno = EIO;
      return false;
    }
    f->file = _fdopen(fd, "wb");
    if (f->file == nullptr) {
      _close(fd);
      _wremove(wide(f->temp).c_str());
      errno = EIO;
      return false;
    }
    return true;
  }
  errno = EEXIST;
  return false;
}

bool sys_private_commit(SysPrivateFile *f, const std::string &path) {
  const bool written = std::fflush(f->file) == 0;
  int e = errno;
  const bool closed = std::fclose(f->file) == 0;
  if (written && !closed) e = errno;
  f->file = nullptr;
  if (written && closed &&
      MoveFileExW(wide(f->temp).c_str(), wide(path).c_str(), MOVEFILE_REPLACE_EXISTING))
    return true;
  if (written && closed) {
    set_errno_from_last_error();
    e = errno;
  }
  _wremove(wide(f->temp).c_str());
  errno = e;
  return false;
}

void sys_private_abandon(SysPrivateFile *f) {
  if (f->file != nullptr) std::fclose(f->file);
  f->file = nullptr;
  _wremove(wide(f->temp).c_str());
}

void sys_write_text(std::FILE *f, const std::string &text) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  DWORD mode = 0;
  if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
    const std::wstring w = wide(text);
    std::fflush(f);
    DWORD written = 0;
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), f);
}

bool sys_is_terminal(std::FILE *f) { return _isatty(_fileno(f)) != 0; }

void sys_binary_stdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::string sys_from_gbk(const std::string &gbk) {
  const std::wstring w = wide(gbk, 936);
  if (w.empty()) return gbk;
  return utf8(w.data(), w.size());
}

std::string sys_load_error() {
  const DWORD code = GetLastError();
  wchar_t text[512] = L"";
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text / sizeof text[0], nullptr);
  std::string s = utf8(text, wcslen(text));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return "error " + std::to_string(code) + (s.empty() ? "" : ": " + s);
}

std::uint64_t sys_peak_memory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

bool sys_backslash_separates() { return true; }

void sys_card_release(std::intptr_t context, std::intptr_t card) {
  if (card != 0) (void)SCardDisconnect(static_cast<SCARDHANDLE>(card), SCARD_LEAVE_CARD);
  if (context != 0) (void)SCardReleaseContext(static_cast<SCARDCONTEXT>(context));
}
