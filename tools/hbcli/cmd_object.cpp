// hbcli object B|C --out FILE: writes one of the library's data objects.
#include <cstdio>
#include <string>

#include "cli.h"
#include "hostbridge.h"
#include "opts.h"
#include "stream.h"

int cmd_object(const HbLibrary *lib, int argc, char **argv) {
  Opts o;
  if (const int s = opts_command(argc, argv, {{"out", "-out", true}}, "object", &o);
      s != opts_go_on)
    return s;
  if (!opts_count(o, 1, 1)) return cli_usage_error;
  const char *name = o.args[0];
  const char *export_name = cli_equal_nocase(name, "B")   ? "B"
                            : cli_equal_nocase(name, "C") ? "C"
                                                          : nullptr;
  if (export_name == nullptr) return cli_usage("unknown object '%s': B or C", name);
  if (!o.has("out")) return cli_usage("missing --out");
  auto fn = cli_function<hb_B_fn>(lib, export_name);
  if (fn == nullptr) return cli_failed;
  // The first call, without a buffer, only tells the size.
  int size = 0;
  const int probe = fn(nullptr, &size);
  if (probe != -2 || size <= 0)
    return cli_report(export_name, probe, "no size from the first call");
  Bytes buf(static_cast<std::size_t>(size));
  const int rc = fn(buf.data(), &size);
  if (rc != 0) return cli_report(export_name, rc);
  stream_binary_stdio();
  if (!stream_write_all(o.get("out"), buf.data(), buf.size())) return cli_failed;
  cli_error_text(std::string(export_name) + ": " + std::to_string(size) + " bytes written to " +
                 o.get("out") + "\n");
  return cli_ok;
}
