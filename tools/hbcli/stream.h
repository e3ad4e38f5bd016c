// Files and the standard streams as byte streams: opened by UTF-8 names
// with the system's reason on failure, read in whole chunks, written with
// every error caught, binary-safe on Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli.h"
#include "sys.h"

struct Stream {
  std::FILE *file = nullptr;
  std::string name;  // as the user gave it; "-" for a standard stream
  bool standard = false;
  bool failed = false;
  int open_error = 0;     // errno of a failed open
  SysPrivateFile secret;  // the new file behind a private output
};

inline void stream_binary_stdio() { sys_binary_stdio(); }

// path nullptr or "-": standard input / output. false after a message
// (quiet: no message; open_error says why).
bool stream_open_in(const char *path, Stream *s, bool quiet = false);
bool stream_open_out(const char *path, Stream *s);
// An output that will hold a private key: a new file that only its owner
// may read from its first byte on, put in place of `path` when it closes
// well (sys_private_create).
bool stream_open_private(const char *path, Stream *s);
// Reads until n bytes or the end; a read error is reported and sets failed.
std::size_t stream_read(Stream *s, std::uint8_t *buffer, std::size_t n);
bool stream_write(Stream *s, const std::uint8_t *data, std::size_t n);
// Closes (flushes standard output); false after a message on a write error.
bool stream_close(Stream *s);
// Closes an output after a failure and removes it when it was a file.
void stream_discard(Stream *s);
// A whole input into memory, for the commands whose data are small.
bool stream_read_all(const char *path, Bytes *out);
enum class FileAccess : std::uint8_t { usual, owner_only };
bool stream_write_all(const char *path, const std::uint8_t *data, std::size_t n,
                      FileAccess access = FileAccess::usual);
