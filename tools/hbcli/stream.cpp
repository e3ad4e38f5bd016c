/*
 * Gives files, standard input and output, and owner-only files one Stream interface. An opener
 * fills the Stream, reads and writes set a sticky failed flag after printing one message, and
 * stream_close or stream_discard ends it. An owner-only file is committed under its name by a
 * close without failure and abandoned otherwise.
 */
#include "stream.h"

#include <cerrno>
#include <cstring>

namespace {

bool is_standard(const char *path) { return path == nullptr || std::strcmp(path, "-") == 0; }

}  // namespace

bool stream_open_in(const char *path, Stream *s, bool quiet) {
  s->standard = is_standard(path);
  s->name = s->standard ? "-" : path;
  s->failed = false;
  s->file = s->standard ? stdin : sys_open(path, "rb");
  if (s->file == nullptr) {
    // Saved before cli_fail, whose own output could change errno, and kept for callers that asked
    // for quiet.
    s->open_error = errno;
    if (!quiet) cli_fail("cannot open %s: %s", path, std::strerror(s->open_error));
    return false;
  }
  return true;
}

bool stream_open_out(const char *path, Stream *s) {
  s->standard = is_standard(path);
  s->name = s->standard ? "-" : path;
  s->failed = false;
  s->file = s->standard ? stdout : sys_open(path, "wb");
  if (s->file == nullptr) {
    cli_fail("cannot create %s: %s", path, std::strerror(errno));
    return false;
  }
  return true;
}

bool stream_open_private(const char *path, Stream *s) {
  // Standard output has no file to protect, so it takes the ordinary path.
  if (is_standard(path)) return stream_open_out(path, s);
  s->standard = false;
  s->name = path;
  s->failed = false;
  if (!sys_private_create(path, &s->secret)) {
    cli_fail("cannot create %s: %s", path, std::strerror(errno));
    return false;
  }
  s->file = s->secret.file;
  return true;
}

// Repeats short reads until n bytes are in. Fewer than n means end of input or an error, and
// s->failed tells which.
std::size_t stream_read(Stream *s, std::uint8_t *buffer, std::size_t n) {
  std::size_t got = 0;
  while (got < n && !s->failed) {
    const std::size_t r = std::fread(buffer + got, 1, n - got, s->file);
    got += r;
    if (r == 0) {
      if (std::ferror(s->file)) {
        cli_fail("cannot read %s: %s", s->standard ? "standard input" : s->name.c_str(),
                 std::strerror(errno));
        s->failed = true;
      }
      break;
    }
  }
  return got;
}

bool stream_write(Stream *s, const std::uint8_t *data, std::size_t n) {
  if (s->failed) return false;
  if (n != 0 && std::fwrite(data, 1, n, s->file) != n) {
    cli_fail("cannot write %s: %s", s->standard ? "standard output" : s->name.c_str(),
             std::strerror(errno));
    s->failed = true;
  }
  return !s->failed;
}

bool stream_close(Stream *s) {
  if (s->file == nullptr) return !s->failed;
  const bool output = s->file != stdin && (s->file == stdout || !s->standard);
  int rc = 0;
  // Standard streams are flushed at most and stay open for the rest of the process.
  if (s->standard) {
    rc = output ? std::fflush(s->file) : 0;
  } else if (s->secret.file != nullptr) {
    if (s->failed) {
      sys_private_abandon(&s->secret);
    } else {
      rc = sys_private_commit(&s->secret, s->name) ? 0 : -1;
    }
  } else {
    rc = std::fclose(s->file);
  }
  // Makes a second close harmless: it just returns the state again.
  s->file = nullptr;
  if (rc != 0 && !s->failed) {
    cli_fail("cannot write %s: %s", s->standard ? "standard output" : s->name.c_str(),
             std::strerror(errno));
    s->failed = true;
  }
  return !s->failed;
}

void stream_discard(Stream *s) {
  // Noted before the close, which hands the secret on to be abandoned.
  const bool secret = s->secret.file != nullptr;
  s->failed = true;  // no second message
  stream_close(s);
  // A private output never reached its name.
  if (!s->standard && !secret) sys_remove(s->name);
}

// On a read error out keeps the bytes that arrived before it.
bool stream_read_all(const char *path, Bytes *out) {
  Stream s;
  if (!stream_open_in(path, &s)) return false;
  out->clear();
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = stream_read(&s, chunk, sizeof chunk)) > 0)
    out->insert(out->end(), chunk, chunk + got);
  const bool ok = !s.failed;
  stream_close(&s);
  return ok;
}

bool stream_write_all(const char *path, const std::uint8_t *data, std::size_t n,
                      FileAccess access) {
  Stream s;
  if (!(access == FileAccess::owner_only ? stream_open_private(path, &s)
                                         : stream_open_out(path, &s)))
    return false;
  if (!stream_write(&s, data, n)) {
    stream_discard(&s);
    return false;
  }
  // Buffered data may fail only at the close, so its result decides success.
  return stream_close(&s);
}
