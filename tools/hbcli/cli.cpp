#include "cli.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "hex_text.h"
#include "sys.h"

namespace {

std::string command_name = "hbcli";

// Formatted, then written as text: a name in the message reaches a Windows
// console as the characters it holds.
void vmessage(const char *format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  cli_error_text(command_name + ": " + text + "\n");
}

}  // namespace

bool cli_parse_hex(const char *text, Bytes *out) { return hex_decode_text(text, out, true); }

std::string cli_hex(const std::uint8_t *data, std::size_t n) { return hex_encode_text(data, n); }

void cli_print_hex(const std::uint8_t *data, std::size_t n) {
  std::printf("%s\n", cli_hex(data, n).c_str());
}

void cli_out_text(const std::string &utf8) { sys_write_text(stdout, utf8); }

void cli_error_text(const std::string &utf8) {
  std::fflush(stdout);
  sys_write_text(stderr, utf8);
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
  cli_error_text("Try '" + command_name + " --help'.\n");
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
