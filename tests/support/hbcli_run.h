// Runs the sample host as a user does, through the shell, and collects its
// standard output and exit status. The including test target defines
// HB_TEST_HBCLI (the program) and, natively, HB_TEST_LIBRARY.
#pragma once

#include <cstdio>
#include <string>

#if defined(_WIN32)
#define HB_POPEN _popen
#define HB_PCLOSE _pclose
#else
#include <sys/wait.h>
#include <unistd.h>
#define HB_POPEN popen
#define HB_PCLOSE pclose
#endif

inline std::string hbcli_command() {
#if defined(_WIN32)
  // hbcli.exe sits beside hostbridge.dll and loads it from its own folder.
  std::string path = HB_TEST_HBCLI;
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
#else
  return std::string(HB_TEST_HBCLI) + " --lib " + HB_TEST_LIBRARY;
#endif
}

struct CliRun {
  std::string out;
  int status = -1;
};

inline CliRun run_hbcli(const std::string &args) {
  const std::string command = hbcli_command() + " " + args;
  CliRun r;
  std::FILE *p = HB_POPEN(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int rc = HB_PCLOSE(p);
#if defined(_WIN32)
  r.status = rc;
#else
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
#endif
  std::string clean;  // a Windows console line ends in CR LF
  for (char c : r.out)
    if (c != '\r') clean += c;
  r.out = clean;
  return r;
}
