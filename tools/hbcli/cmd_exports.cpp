// hbcli exports: every export the complete library has, resolved or missing.
#include <cstdio>

#include "cli.h"
#include "export_names.h"
#include "opts.h"

// Looks up each name in hb_export_names, prints one line per name and then the total, and succeeds
// only when the whole list resolved. Standard output is flushed before cli_fail runs, so the table
// is out before the failure is reported.
int cmd_exports(const HbLibrary *lib, int argc, char **argv) {
  Opts o;
  if (const int s = opts_command(argc, argv, {}, "exports", &o); s != opts_go_on) return s;
  if (!opts_count(o, 0, 0)) return cli_usage_error;
  std::size_t resolved = 0;
  for (const char *name : hb_export_names) {
    const bool found = hb_library_symbol(lib, name) != nullptr;
    resolved += found;
    std::printf("%-20s %s\n", name, found ? "resolved" : "missing");
  }
  std::printf("%zu of %zu exports resolved\n", resolved, hb_export_count);
  std::fflush(stdout);
  if (resolved == hb_export_count) return cli_ok;
  return cli_fail("%zu exports missing: not a complete hostbridge library",
                  hb_export_count - resolved);
}
