/*
 * Draws progress on standard error, and only when that is a terminal. A byte counter goes through
 * progress_start, progress_add and progress_end; progress_while instead animates a line from a
 * second thread while the work runs on the caller's.
 */
#include "progress.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "sys.h"

void progress_start(Progress *p) {
  *p = Progress{};
  p->terminal = sys_is_terminal(stderr);
  p->next = progress_step;
}

void progress_add(Progress *p, std::size_t n) {
  p->done += n;
  if (!p->terminal || p->done < p->next) return;
  // Counts from the current total: a first step of 20 MiB puts the next display at 36 MiB.
  p->next = p->done + progress_step;
  std::fprintf(stderr, "\r%llu MiB ...", static_cast<unsigned long long>(p->done >> 20));
  std::fflush(stderr);
  p->shown = true;
}

void progress_end(Progress *p) {
  if (!p->shown) return;
  std::fprintf(stderr, "\r%*s\r", 30, "");
  std::fflush(stderr);
  p->shown = false;
}

int progress_while(const char *what, const std::function<int()> &work) {
  if (!sys_is_terminal(stderr)) return work();
  std::mutex lock;
  std::condition_variable done_signal;
  bool done = false;
  const std::string head = std::string("\r") + what + " ... ";
  std::thread ticker([&] {
    static const char bar[] = "|/-\\";
    std::unique_lock<std::mutex> hold(lock);
    int ticks = 0;
    do {
      // Four ticks of 250 ms make a second: tick 9 shows 2 s.
      std::fprintf(stderr, "%s%c %d s", head.c_str(), bar[ticks % 4], ticks / 4);
      std::fflush(stderr);
      ++ticks;
    } while (!done_signal.wait_for(hold, std::chrono::milliseconds(250), [&] { return done; }));
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(head.size()) + 12, "");
    std::fflush(stderr);
  });
  const int result = work();
  {
    // Set under the lock so that the ticker cannot miss it between its test and its wait.
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  done_signal.notify_one();
  // The ticker uses locals by reference and clears the line, so it must end before the return.
  ticker.join();
  return result;
}
