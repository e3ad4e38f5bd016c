// The number of handles (descriptors on Linux) the test process holds, to
// show that a sequence of calls leaves none behind.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#endif

inline long open_handle_count() {
#if defined(_WIN32)
  DWORD n = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &n) && n > 0) return static_cast<long>(n);
  // Wine answers 0 there: probe the handle values instead. They are
  // multiples of 4, handed out lowest first, so a test process stays far
  // below the limit probed here.
  long count = 0;
  for (std::uintptr_t v = 4; v <= 4 * 8192; v += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) ++count;
  }
  return count;
#else
  DIR *d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  long n = 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
#endif
}

// Runs the sequence three times and tells how many handles a round leaves
// open: the smaller growth of the second and third rounds. The first round
// absorbs what the system makes once, at first use; Wine also makes some of
// its own later, once, at a moment that the machine's load moves (a round
// under load was seen to end one handle up). A leak of the library shows in
// every round, so in both growths.
template <class Sequence>
long handle_growth(Sequence &&sequence) {
  sequence();
  const long after_first = open_handle_count();
  sequence();
  const long after_second = open_handle_count();
  sequence();
  const long second = after_second - after_first, third = open_handle_count() - after_second;
  return second < third ? second : third;
}
