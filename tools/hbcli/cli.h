// Shared pieces of the sample host: hex text, messages, exit statuses and
// the library's exports by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hb_library.h"

using Bytes = std::vector<std::uint8_t>;

// Exit statuses, as the usual tools have them.
inline constexpr int cli_ok = 0;
inline constexpr int cli_failed = 1;
inline constexpr int cli_usage_error = 2;

// Hex text (either case, spaces, tabs or colons allowed between bytes) into
// bytes; false on bad text or an odd number of digits.
bool cli_parse_hex(const char *text, Bytes *out);
std::string cli_hex(const std::uint8_t *data, std::size_t n);
// Uppercase hex and a line feed on standard output.
void cli_print_hex(const std::uint8_t *data, std::size_t n);
// UTF-8 text on standard output or standard error (standard output is
// flushed first), as sys_write_text writes it.
void cli_out_text(const std::string &utf8);
void cli_error_text(const std::string &utf8);
// A decimal integer in [low, high]; false for anything else.
bool cli_parse_int(const char *text, long low, long high, long *value);
bool cli_equal_nocase(const char *a, const char *b);

// The command being run ("aes", "sm2 sign"), for messages.
void cli_set_command(const std::string &name);
// printf-style checks of the messages (%zu and %llu through the C++
// runtime's own printf on Windows).
#if defined(__clang__)
#define CLI_PRINTF __attribute__((format(printf, 1, 2)))
#else
#define CLI_PRINTF __attribute__((format(gnu_printf, 1, 2)))
#endif
// "hbcli COMMAND: MESSAGE" on standard error; returns 1.
int cli_fail(const char *format, ...) CLI_PRINTF;
// The same with a hint to --help; returns 2.
int cli_usage(const char *format, ...) CLI_PRINTF;

// What a library result code means, in a few words.
const char *cli_result_meaning(int code);
// "hbcli COMMAND: NAME: result CODE (meaning)[: detail]"; returns 1.
int cli_report(const char *name, int code, const char *detail = nullptr);

// Resolves an export or reports it missing (then returns nullptr).
void *cli_export(const HbLibrary *lib, const char *name);
template <class Fn>
Fn cli_function(const HbLibrary *lib, const char *name) {
  return reinterpret_cast<Fn>(cli_export(lib, name));
}

// The command handlers: argv[0] is the command's own name.
int cmd_exports(const HbLibrary *lib, int argc, char **argv);
int cmd_cipher(const HbLibrary *lib, int argc, char **argv);
int cmd_serial(const HbLibrary *lib, int argc, char **argv);
int cmd_tcp(const HbLibrary *lib, int argc, char **argv);
int cmd_sm2(const HbLibrary *lib, int argc, char **argv);
int cmd_card(const HbLibrary *lib, int argc, char **argv);
int cmd_object(const HbLibrary *lib, int argc, char **argv);
int cmd_show(const HbLibrary *lib, int argc, char **argv);
int cmd_digest(const HbLibrary *lib, int argc, char **argv);
int cmd_rsa(const HbLibrary *lib, int argc, char **argv);
int cmd_speed(const HbLibrary *lib, int argc, char **argv);
