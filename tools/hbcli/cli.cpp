#include "cli.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::string command_name = "hbcli";

void vmessage(const char *format, va_list args) {
  std::fprintf(stderr, "%s: ", command_name.c_str());
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

}  // namespace

bool cli_parse_hex(const char *text, Bytes *out) {
  out->clear();
  int high = -1;
  for (const char *p = text; *p; ++p) {
    if (*p == ' ' || *p == ':') continue;
    int v;
    if (*p >= '0' && *p <= '9')
      v = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      v = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      v = *p - 'A' + 10;
    else
      return false;
    if (high < 0) {
      high = v;
    } else {
      out->push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return high < 0;
}

std::string cli_hex(const std::uint8_t *data, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

void cli_print_hex(const std::uint8_t *data, std::size_t n) {
  std::printf("%s\n", cli_hex(data, n).c_str());
}

bool cli_parse_int(const char *text, long low, long high, long *value) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != 0 || v < low || v > high) return false;
  *value = v;
  return true;
}

bool cli_equal_nocase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

void cli_set_command(const std::string &name) { command_name = "hbcli " + name; }

int cli_fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vmessage(format, args);
  va_end(args);
  return cli_failed;
}

int cli_usage(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vmessage(format, args);
  va_end(args);
  std::fprintf(stderr, "Try '%s --help'.\n", command_name.c_str());
  return cli_usage_error;
}

const char *cli_result_meaning(int code) {
  switch (code) {
    case 0:
      return "success";
    case -1:
      return "the operation failed";
    case -2:
      return "an argument is invalid";
    default:
      return "unexpected result";
  }
}

int cli_report(const char *name, int code, const char *detail) {
  if (detail != nullptr)
    return cli_fail("%s: result %d (%s): %s", name, code, cli_result_meaning(code), detail);
  return cli_fail("%s: result %d (%s)", name, code, cli_result_meaning(code));
}

void *cli_export(const HbLibrary *lib, const char *name) {
  void *fn = hb_library_symbol(lib, name);
  if (fn == nullptr) cli_fail("the library has no export %s", name);
  return fn;
}
