#include "support/cli_run.h"

#include <cstdio>

#if defined(_WIN32)
#define HB_POPEN _popen
#define HB_PCLOSE _pclose
#else
#include <sys/wait.h>
#define HB_POPEN popen
#define HB_PCLOSE pclose
#endif

CliRun run_hbcli_at(const char *hbcli_path, const std::string &args) {
  std::string command = hbcli_path;
#if defined(_WIN32)
  for (char &c : command)
    if (c == '/') c = '\\';
#else
  command.append(" --lib ").append(HB_TEST_LIBRARY);
#endif
  command.append(" ").append(args);
  CliRun r;
  std::FILE *p = HB_POPEN(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    for (std::size_t i = 0; i < n; ++i)
      if (buf[i] != '\r') r.out += buf[i];
  const int rc = HB_PCLOSE(p);
#if defined(_WIN32)
  r.status = rc;
#else
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
#endif
  return r;
}
