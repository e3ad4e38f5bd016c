// hbcli object B|C -out FILE: writes one of the library's data objects.
// hbcli show HWND: brings a window to the front (hex 0x... or decimal).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "hostbridge.h"

int cmd_object(const HbLibrary *lib, int argc, char **argv) {
  const char usage[] = "usage: hbcli object B|C -out FILE";
  if (argc != 4 || std::strcmp(argv[2], "-out") != 0) return cli_usage(usage);
  const char *name = argv[1];
  if (std::strcmp(name, "B") != 0 && std::strcmp(name, "C") != 0) return cli_usage(usage);
  auto fn = cli_function<hb_B_fn>(lib, name);
  if (fn == nullptr) return 1;
  // The first call, without a buffer, only tells the size.
  int size = 0;
  const int probe = fn(nullptr, &size);
  if (probe != -2 || size <= 0) return cli_report(name, probe);
  Bytes buf(static_cast<std::size_t>(size));
  const int rc = fn(buf.data(), &size);
  if (rc != 0) return cli_report(name, rc);
  if (!cli_write_file(argv[3], buf.data(), buf.size())) return 1;
  std::printf("%s: %d bytes written to %s\n", name, size, argv[3]);
  return 0;
}

int cmd_show(const HbLibrary *lib, int argc, char **argv) {
  if (argc != 2) return cli_usage("usage: hbcli show HWND   (hex 0x... or decimal)");
  char *end = nullptr;
  errno = 0;
  // Base 0: "0x..." is hex, anything else decimal (no octal surprise for a
  // leading zero, which strtoll would read as octal).
  const char *text = argv[1];
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const long long value = std::strtoll(text, &end, hex ? 16 : 10);
  if (errno != 0 || end == text || *end != 0) return cli_usage("bad window handle");
  auto fn = cli_function<hb_Show_fn>(lib, "Show");
  if (fn == nullptr) return 1;
  const int rc = fn(static_cast<intptr_t>(value));
  // The result reports only the final detach of the input (see hostbridge.h).
  if (rc != 0) {
    std::printf("Show: result %d\n", rc);
    return 0;
  }
  std::printf("Show: result 0 (the final detach failed, or there is no window service)\n");
  return 1;
}
