// hbcli: the sample host. It loads hostbridge by name, as any host does, and
// calls its exports by name.
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace {

const char usage[] =
    "usage: hbcli [--lib PATH] COMMAND ...\n"
    "  --version                        the loaded library's version\n"
    "  exports                          every export name, resolved or missing\n"
    "  aes ecb|cbc -k HEX [-iv HEX] -e|-d [HEX | -in FILE] [-out FILE]\n"
    "  serial PORT BAUD [--send HEX] [--recv SIZE] [--timeout MS]\n"
    "  tcp ADDRESS PORT [--send HEX] [--recv SIZE] [--timeout MS]\n"
    "  sm2 keygen | pub PRIV | hash PUB MSG ID | sign E PRIV | verify E SIG PUB\n"
    "      | encrypt MSG PUB [--mode 0|1] | decrypt CIPHER PRIV   (hex; MSG, CIPHER: or -in FILE)\n"
    "  card list                        the readers, as the library's JSON text\n"
    "  card atr READER                  power the card on, print its ATR, power down\n"
    "  card apdu READER HEX [HEX ...]   power on, send each APDU, print the answers\n"
    "  des ecb|cbc -k HEX [-iv HEX] -e|-d [HEX | -in FILE] [-out FILE]\n"
    "  sm4 ecb|cbc -k HEX [-iv HEX] -e|-d [HEX | -in FILE] [-out FILE]\n"
    "  object B|C -out FILE             writes a data object of the library\n"
    "  show HWND                        brings a window to the front (0x... or decimal)\n"
    "  digest md5|sha1|sha224|sha256|sha384|sha512|sm3 [FILE ...]\n"
    "  rsa keygen BITS                  a new key with e = 3, as key text\n"
    "  rsa public|private BITS KEYTEXT|@FILE HEXIN\n"
    "  speed [--seconds N] [ALGORITHM ...]  times the exports, as openssl speed does";

struct Command {
  const char *name;
  int (*run)(const HbLibrary *, int, char **);
};

constexpr Command commands[] = {
    {"exports", cmd_exports},
    {"aes", cmd_cipher},
    {"serial", cmd_serial},
    {"tcp", cmd_tcp},
    {"sm2", cmd_sm2},
    {"card", cmd_card},
    {"des", cmd_cipher},
    {"sm4", cmd_cipher},
    {"object", cmd_object},
    {"show", cmd_show},
    {"digest", cmd_digest},
    {"rsa", cmd_rsa},
    {"speed", cmd_speed},
};

}  // namespace

int main(int argc, char **argv) {
  const char *path = hb_library_default_name;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--lib") == 0) {
    path = argv[2];
    first = 3;
  }
  if (first >= argc) return cli_usage(usage);

  if (std::strcmp(argv[first], "--version") == 0) {
    HbLibrary lib;
    if (!hb_library_open(&lib, path)) {
      std::fprintf(stderr, "cannot load %s\n", path);
      return 1;
    }
    char version[64], soname[256];
    const bool known = hb_library_version(&lib, version, sizeof version, soname, sizeof soname);
    hb_library_close(&lib);
    if (!known) {
      std::fprintf(stderr, "%s carries no version\n", path);
      return 1;
    }
    std::printf(soname[0] ? "hostbridge %s (%s)\n" : "hostbridge %s\n", version, soname);
    return 0;
  }

  for (const Command &c : commands) {
    if (std::strcmp(argv[first], c.name) != 0) continue;
    HbLibrary lib;
    if (!hb_library_open(&lib, path)) {
      std::fprintf(stderr, "cannot load %s\n", path);
      return 1;
    }
    const int status = c.run(&lib, argc - first, argv + first);
    hb_library_close(&lib);
    return status;
  }
  return cli_usage(usage);
}
