#include "support/cli_run.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#else
#include <sys/wait.h>
#endif

namespace {

void append_output(CliRun &r, const char *buf, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (buf[i] != '\r') r.out += buf[i];
}

#if defined(_WIN32)
std::wstring widen(const std::string &text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// Closes a handle on every path out.
struct HandleHolder {
  HANDLE h = nullptr;
  ~HandleHolder() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
#endif

}  // namespace

#if defined(_WIN32)
CliRun run_command_line(const std::string &command_line, const char *stdin_path, bool with_stderr) {
  CliRun r;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HandleHolder read_end, write_end, input;
  if (!CreatePipe(&read_end.h, &write_end.h, &inherit, 0)) return r;
  SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
  if (stdin_path != nullptr) {
    input.h = CreateFileW(widen(stdin_path).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (input.h == INVALID_HANDLE_VALUE) return r;
  }
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = stdin_path != nullptr ? input.h : GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end.h;
  si.hStdError = with_stderr ? write_end.h : GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = widen(command_line);
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(L'\0');
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                      &pi))
    return r;
  HandleHolder process{pi.hProcess}, thread{pi.hThread};
  CloseHandle(write_end.h);  // the child holds the only write end now
  write_end.h = nullptr;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(read_end.h, buf, sizeof buf, &got, nullptr) && got > 0)
    append_output(r, buf, got);
  WaitForSingleObject(process.h, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.h, &code)) r.status = static_cast<int>(code);
  return r;
}
#else
CliRun run_command_line(const std::string &command_line, const char *stdin_path, bool with_stderr) {
  std::string command = command_line;
  if (stdin_path != nullptr) command.append(" < '").append(stdin_path).append("'");
  if (with_stderr) command.append(" 2>&1");
  CliRun r;
  std::FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) append_output(r, buf, n);
  const int rc = pclose(p);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}
#endif

CliRun run_hbcli_at(const char *hbcli_path, const std::string &args, const char *stdin_path) {
  std::string command = hbcli_path;
#if defined(_WIN32)
  for (char &c : command)
    if (c == '/') c = '\\';
  command = "\"" + command + "\"";
#else
  command.append(" --lib ").append(HB_TEST_LIBRARY);
#endif
  command.append(" ").append(args);
  return run_command_line(command, stdin_path);
}
