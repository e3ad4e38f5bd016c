// hbcli: the sample host. It loads hostbridge by name, as any host does, and
// calls its exports by name.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "opts.h"
#include "stream.h"
#include "sys.h"

namespace {

struct Command {
  const char *name;
  int (*run)(const HbLibrary *, int, char **);
  const char *help;  // the help section
};

constexpr Command commands[] = {
    {"exports", cmd_exports, "exports"},
    {"aes", cmd_cipher, "aes"},
    {"des", cmd_cipher, "aes"},
    {"sm4", cmd_cipher, "aes"},
    {"digest", cmd_digest, "digest"},
    {"sm2", cmd_sm2, "sm2"},
    {"rsa", cmd_rsa, "rsa"},
    {"serial", cmd_serial, "serial"},
    {"tcp", cmd_tcp, "tcp"},
    {"card", cmd_card, "card"},
    {"object", cmd_object, "object"},
    {"show", cmd_show, "show"},
    {"speed", cmd_speed, "speed"},
};

bool open_library(HbLibrary *lib, const char *path, bool path_given) {
  if (hb_library_open(lib, path)) return true;
  const std::string reason = sys_load_error();
  cli_error_text(std::string("hbcli: cannot load ") + path + ": " + reason + "\n");
  if (!path_given) std::fprintf(stderr, "hbcli: give the library's path with --lib PATH\n");
  return false;
}

// The tool's version, then the loaded library's own: the version resource of
// the DLL, the versioned file name behind the soname on Linux.
int version(const char *path, bool path_given) {
  std::printf("hbcli %s\n", HBCLI_VERSION);
  HbLibrary lib;
  if (!open_library(&lib, path, path_given)) return cli_failed;
  char version[64], soname[256];
  const bool known = hb_library_version(&lib, version, sizeof version, soname, sizeof soname);
  hb_library_close(&lib);
  if (!known) return cli_fail("%s carries no version", path);
  std::printf(soname[0] ? "hostbridge %s (%s)\n" : "hostbridge %s\n", version, soname);
  return cli_ok;
}

}  // namespace

int main(int argc, char **native_argv) {
  // Every argument as UTF-8, whatever the system's code page.
  std::vector<std::string> arguments = sys_arguments(argc, native_argv);
  std::vector<char *> pointers;
  for (std::string &a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  char **argv = pointers.data();
  argc = static_cast<int>(arguments.size());
  const char *path = hb_library_default_name;
  bool path_given = false;
  bool report_peak = false;
  int first = 1;
  // The tool's own options come before the command.
  while (first < argc && argv[first][0] == '-') {
    const char *a = argv[first];
    if (std::strcmp(a, "--lib") == 0) {
      if (first + 1 >= argc) return cli_usage("--lib needs a value");
      path = argv[first + 1];
      path_given = true;
      first += 2;
    } else if (std::strncmp(a, "--lib=", 6) == 0) {
      path = a + 6;
      path_given = true;
      ++first;
    } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      return cli_help("hbcli");
    } else if (std::strcmp(a, "--version") == 0) {
      return version(path, path_given);
    } else if (std::strcmp(a, "--peak-memory") == 0) {
      // For the tests: the peak memory on standard error at the end.
      report_peak = true;
      ++first;
    } else {
      return cli_usage("unknown option %s", a);
    }
  }
  if (first >= argc) return cli_usage("missing the command");

  for (const Command &c : commands) {
    if (!cli_equal_nocase(argv[first], c.name)) continue;
    cli_set_command(c.name);
    // Help needs no library.
    for (int i = first + 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
      if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        return cli_help(c.help);
    HbLibrary lib;
    if (!open_library(&lib, path, path_given)) return cli_failed;
    const int status = c.run(&lib, argc - first, argv + first);
    hb_library_close(&lib);
    if (report_peak)
      std::fprintf(stderr, "peak memory: %llu bytes\n",
                   static_cast<unsigned long long>(sys_peak_memory()));
    return status;
  }
  return cli_usage("unknown command '%s'", argv[first]);
}
