// hbcli show HWND: brings a window to the front (hex 0x... or decimal).
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cli.h"
#include "hostbridge.h"
#include "opts.h"

int cmd_show(const HbLibrary *lib, int argc, char **argv) {
  Opts o;
  if (const int s = opts_command(argc, argv, {}, "show", &o); s != opts_go_on) return s;
  if (!opts_count(o, 1, 1)) return cli_usage_error;
  // "0x..." is hex, anything else decimal (no octal surprise for a leading
  // zero, which base 0 would read as octal).
  const char *text = o.args[0];
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  char *end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, hex ? 16 : 10);
  if (errno != 0 || end == text || *end != 0)
    return cli_usage("bad window handle '%s': hex 0x... or decimal", text);
  auto fn = cli_function<hb_Show_fn>(lib, "Show");
  if (fn == nullptr) return cli_failed;
  const int rc = fn(static_cast<intptr_t>(value));
  // The result reports only the final detach of the input (see hostbridge.h).
  if (rc != 0) {
    std::printf("Show: result %d\n", rc);
    return cli_ok;
  }
  return cli_fail("Show: result 0 (the final detach failed, or there is no window service)");
}
