// Shared pieces of the sample host: hex text, files, result codes, usage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hb_library.h"

using Bytes = std::vector<std::uint8_t>;

// Hex text (either case, optional spaces) into bytes; false on bad text.
bool cli_parse_hex(const char *text, Bytes *out);
// A whole file ("-" is standard input); false with a message on failure.
bool cli_read_file(const char *path, Bytes *out);
bool cli_write_file(const char *path, const std::uint8_t *data, std::size_t n);
// Uppercase hex and a line feed on standard output.
void cli_print_hex(const std::uint8_t *data, std::size_t n);

// What a library result code means, in a few words.
const char *cli_result_meaning(int code);
// Prints "NAME: result CODE (meaning)" on standard error; returns exit status 1.
int cli_report(const char *name, int code);
// Prints the message on standard error; returns exit status 2.
int cli_usage(const char *message);

// Resolves an export or reports it missing (then returns nullptr).
void *cli_export(const HbLibrary *lib, const char *name);
template <class Fn>
Fn cli_function(const HbLibrary *lib, const char *name) {
  return reinterpret_cast<Fn>(cli_export(lib, name));
}

// An RSA key text of the library decoded into the key block, each value at
// the end of its slot; false on text it does not know.
bool cli_rsa_key_block(const std::string &text, Bytes *block);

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
