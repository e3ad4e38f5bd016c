// Feedback on long work, on standard error while it is a terminal, and
// nothing at all otherwise (a pipe or file gets no progress bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// A count of bytes through a stream: shown every progress_step bytes,
// cleared when done.
inline constexpr std::uint64_t progress_step = 16u << 20;
struct Progress {
  bool shown = false;
  bool terminal = false;
  std::uint64_t done = 0, next = 0;
};
void progress_start(Progress *p);
void progress_add(Progress *p, std::size_t n);
void progress_end(Progress *p);

// Runs work() while "WHAT ... N s" (with a turning bar) stands on standard
// error, updated as the seconds pass, and clears it afterwards; returns what
// work() returns. The line is shown from the start, so even short work shows
// that it began.
int progress_while(const char *what, const std::function<int()> &work);
