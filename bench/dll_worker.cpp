/*
 * Runs a child process and talks to it over two pipes, one request line answered by one reply
 * line. A successful start leaves the child's pid and the parent's pipe ends in DllWorker, which
 * the timing calls then use until the stop call closes them and reaps the child. Replies carry
 * nothing that ties them to a request, so calls on one worker must not overlap. A pid of -1 means
 * no child, and the later calls then return at once.
 */
#include "dll_worker.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One line from fd, without its line end (Wine may add a carriage return).
bool read_line(int fd, std::string *line) {
  line->clear();
  char c = 0;
  // Reading single bytes takes nothing past the newline, so no buffer has to survive between
  // calls. End of file or an error gives false, with the partial text left in line.
  while (read(fd, &c, 1) == 1) {
    if (c == '\n') return true;
    if (c != '\r') line->push_back(c);
  }
  return false;
}

bool write_all(int fd, const std::string &s) {
  std::size_t done = 0;
  while (done < s.size()) {
    // A pipe may accept fewer bytes than offered, so the loop resumes after those already taken.
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool dll_worker_start(DllWorker *w, const std::string &label, const std::string &runner,
                      const std::string &exe, const std::string &rsa_blocks_path) {
  int down[2], up[2];
  if (pipe(down) != 0) return false;
  if (pipe(up) != 0) {
    close(down[0]);
    close(down[1]);
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(down[0], 0);
    dup2(up[1], 1);
    close(down[0]);
    close(down[1]);
    close(up[0]);
    close(up[1]);
    // Wine maps drive Z: to the Unix root by default, so the path has to be absolute.
    const std::string arg = "Z:" + rsa_blocks_path;
    execl(runner.c_str(), runner.c_str(), exe.c_str(), arg.c_str(), static_cast<char *>(nullptr));
    // Reached only if execl fails; _exit avoids flushing stdio buffers copied from the parent.
    _exit(127);
  }
  // With the parent's copy of up[1] closed, a child that dies gives end of file here instead of a
  // read that never returns.
  close(down[0]);
  close(up[1]);
  // Filled in before the greeting is read, so that dll_worker_stop can clean up when it is wrong.
  w->label = label;
  w->pid = pid;
  w->to = down[1];
  w->from = up[0];
  std::string hello;
  if (!read_line(w->from, &hello) || hello != "ready") {
    std::fprintf(stderr, "%s: the worker did not start (%s)\n", label.c_str(), hello.c_str());
    dll_worker_stop(w);
    return false;
  }
  return true;
}

bool dll_worker_time(DllWorker *w, const std::string &row, int threads, double seconds,
                     RowTiming *t) {
  if (w->pid < 0) return false;
  char request[256];
  // For row sm3, 2 threads and half a second this sends "time sm3 2 0.500".
  std::snprintf(request, sizeof request, "time %s %d %.3f\n", row.c_str(), threads, seconds);
  std::string reply;
  if (!write_all(w->to, request) || !read_line(w->from, &reply)) return false;
  unsigned long long calls = 0;
  double wall = 0, cpu = 0;
  if (std::sscanf(reply.c_str(), "ok %llu %lf %lf", &calls, &wall, &cpu) != 3) return false;
  // Written only once all three figures have parsed; a failed call leaves t as it was.
  t->calls = calls;
  t->wall_seconds = wall;
  t->cpu_seconds = cpu;
  t->ok = true;
  return true;
}

bool dll_worker_private_exponent_t(DllWorker *w, int measurements, double *t) {
  if (w->pid < 0) return false;
  char request[64];
  std::snprintf(request, sizeof request, "ttest %d\n", measurements);
  std::string reply;
  if (!write_all(w->to, request) || !read_line(w->from, &reply)) return false;
  return std::sscanf(reply.c_str(), "t %lf", t) == 1;
}

void dll_worker_stop(DllWorker *w) {
  if (w->pid < 0) return;
  (void)write_all(w->to, "quit\n");
  close(w->to);
  close(w->from);
  int status = 0;
  waitpid(w->pid, &status, 0);
  w->pid = -1;
}
