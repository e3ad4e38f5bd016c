// Files and the standard streams as byte streams: opened with the system's
// reason on failure, read in whole chunks, written with every error caught,
// binary-safe on Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli.h"

struct Stream {
  std::FILE *file = nullptr;
  std::string name;  // as the user gave it; "-" for a standard stream
  bool standard = false;
  bool failed = false;
};

// Standard input and output carry bytes, not text (no line-end translation,
// no end at a ^Z byte on Windows).
void stream_binary_stdio();

// path nullptr or "-": standard input / output. false after a message.
bool stream_open_in(const char *path, Stream *s);
bool stream_open_out(const char *path, Stream *s);
// Reads until n bytes or the end; a read error is reported and sets failed.
std::size_t stream_read(Stream *s, std::uint8_t *buffer, std::size_t n);
bool stream_write(Stream *s, const std::uint8_t *data, std::size_t n);
// Closes (flushes standard output); false after a message on a write error.
bool stream_close(Stream *s);
// Closes an output after a failure and removes it when it was a file.
void stream_discard(Stream *s);
// A whole input into memory, for the commands whose data are small.
bool stream_read_all(const char *path, Bytes *out);
bool stream_write_all(const char *path, const std::uint8_t *data, std::size_t n);

// A count of bytes on standard error while it is a terminal, cleared when
// done; silent otherwise.
struct Progress {
  bool shown = false;
  bool terminal = false;
  std::uint64_t done = 0, next = 0;
};
void progress_start(Progress *p);
void progress_add(Progress *p, std::size_t n);
void progress_end(Progress *p);
bool stderr_is_terminal();

// The process's peak memory in bytes from its own accounting (the resident
// high-water mark), 0 when unknown.
std::uint64_t peak_memory_bytes();
