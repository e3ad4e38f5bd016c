/*
 * Opens, reads, writes and closes files and the standard streams through C stdio, reporting a
 * failure with cli_fail and remembering it in the stream's failed flag. Once that flag is set,
 * stream_read returns 0, stream_write returns false and stream_close adds no second message. The
 * whole-file helpers are built from these calls. The rest shows a byte count on standard error and
 * asks the system for the peak memory.
 */
#include "stream.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

bool is_standard(const char *path) { return path == nullptr || std::strcmp(path, "-") == 0; }

}  // namespace

void stream_binary_stdio() {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool stream_open_in(const char *path, Stream *s) {
  s->standard = is_standard(path);
  // A std::string cannot be built from a null pointer, so a null path is stored as "-".
  s->name = s->standard ? "-" : path;
  s->failed = false;
  s->file = s->standard ? stdin : std::fopen(path, "rb");
  if (s->file == nullptr) {
    cli_fail("cannot open %s: %s", path, std::strerror(errno));
    return false;
  }
  return true;
}

bool stream_open_out(const char *path, Stream *s) {
  s->standard = is_standard(path);
  s->name = s->standard ? "-" : path;
  s->failed = false;
  s->file = s->standard ? stdout : std::fopen(path, "wb");
  if (s->file == nullptr) {
    cli_fail("cannot create %s: %s", path, std::strerror(errno));
    return false;
  }
  return true;
}

std::size_t stream_read(Stream *s, std::uint8_t *buffer, std::size_t n) {
  std::size_t got = 0;
  while (got < n && !s->failed) {
    const std::size_t r = std::fread(buffer + got, 1, n - got, s->file);
    got += r;
    // A short count alone is not the end; only a read of 0 bytes is, and ferror then tells an
    // error from the end of the data. Bytes read before an error are still returned, so a caller
    // must look at failed, not only at the count.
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
  // A second close finds no file and just repeats the recorded outcome.
  if (s->file == nullptr) return !s->failed;
  const bool output = s->file != stdin && (s->file == stdout || !s->standard);
  int rc = 0;
  // The standard streams stay open for the rest of the process; standard output is only flushed.
  if (s->standard) {
    rc = output ? std::fflush(s->file) : 0;
  } else {
    rc = std::fclose(s->file);
  }
  s->file = nullptr;
  // fwrite may have left data in the buffer, so a full disk can show up first in this flush or
  // close.
  if (rc != 0 && !s->failed) {
    cli_fail("cannot write %s: %s", s->standard ? "standard output" : s->name.c_str(),
             std::strerror(errno));
    s->failed = true;
  }
  return !s->failed;
}

void stream_discard(Stream *s) {
  s->failed = true;  // no second message
  // Closed before the removal, because Windows does not delete a file that stdio still holds open.
  stream_close(s);
  if (!s->standard) std::remove(s->name.c_str());
}

bool stream_read_all(const char *path, Bytes *out) {
  Stream s;
  if (!stream_open_in(path, &s)) return false;
  out->clear();
  std::uint8_t chunk[65536];
  std::size_t got;
  // After a read error, out keeps the bytes that came before it and the result is false.
  while ((got = stream_read(&s, chunk, sizeof chunk)) > 0)
    out->insert(out->end(), chunk, chunk + got);
  const bool ok = !s.failed;
  stream_close(&s);
  return ok;
}

bool stream_write_all(const char *path, const std::uint8_t *data, std::size_t n) {
  Stream s;
  if (!stream_open_out(path, &s)) return false;
  if (!stream_write(&s, data, n)) {
    stream_discard(&s);
    return false;
  }
  return stream_close(&s);
}

bool stderr_is_terminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

void progress_start(Progress *p) {
  *p = Progress{};
  p->terminal = stderr_is_terminal();
  p->next = 64u << 20;
}

void progress_add(Progress *p, std::size_t n) {
  p->done += n;
  if (!p->terminal || p->done < p->next) return;
  // Counted from done, not from the old threshold: one step of 200 MiB from zero prints a single
  // line and sets the next at 264 MiB.
  p->next = p->done + (64u << 20);
  std::fprintf(stderr, "\r%llu MiB ...", static_cast<unsigned long long>(p->done >> 20));
  std::fflush(stderr);
  p->shown = true;
}

void progress_end(Progress *p) {
  if (!p->shown) return;
  // Thirty spaces cover the longest count line, and the last carriage return puts the cursor back
  // at the start.
  std::fprintf(stderr, "\r%*s\r", 30, "");
  std::fflush(stderr);
  p->shown = false;
}

std::uint64_t peak_memory_bytes() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
#else
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // KiB on Linux
#endif
}
