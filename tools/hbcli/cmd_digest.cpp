// hbcli digest md5|sha1|sha224|sha256|sha384|sha512|sm3 [FILE ...]
//
// One line per input in the layout of the sha*sum tools: lowercase hex, two
// spaces, the name ("-" for standard input, which is read when no FILE is
// given). Each input streams through Update in fixed chunks, so a file of
// any size takes the same memory.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "hostbridge.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

const char usage[] = "usage: hbcli digest md5|sha1|sha224|sha256|sha384|sha512|sm3 [FILE ...]";

struct Algorithm {
  const char *name;
  const char *init, *update, *final;
  std::size_t size;
};

constexpr Algorithm algorithms[] = {
    {"md5", "MD5_Init", "MD5_Update", "MD5_Final", 16},
    {"sha1", "SHA1_Init", "SHA1_Update", "SHA1_Final", 20},
    {"sha224", "SHA224_Init", "SHA224_Update", "SHA224_Final", 28},
    {"sha256", "_SHA256_Init", "SHA256_Update", "SHA256_Final", 32},
    {"sha384", "SHA384_Init", "SHA384_Update", "SHA384_Final", 48},
    {"sha512", "SHA512_Init", "SHA512_Update", "SHA512_Final", 64},
    {"sm3", "SM3_Init", "SM3_Update", "SM3_Final", 32},
};

struct Exports {
  hb_MD5_Init_fn init;
  hb_MD5_Update_fn update;
  hb_MD5_Final_fn final;
};

constexpr std::size_t chunk_size = 1 << 16;

// The name as the sha*sum tools print it: a backslash or line feed in it is
// escaped, and the line then starts with a backslash. On Windows the
// backslash separates folders and is printed as it is.
#if defined(_WIN32)
constexpr bool escape_backslash = false;
#else
constexpr bool escape_backslash = true;
#endif

std::string printed_name(const char *name, bool *escaped) {
  std::string out;
  *escaped = false;
  for (const char *p = name; *p; ++p) {
    if ((*p == '\\' && escape_backslash) || *p == '\n') {
      out += *p == '\\' ? "\\\\" : "\\n";
      *escaped = true;
    } else {
      out += *p;
    }
  }
  return out;
}

// Digests one input and prints its line; false (after a message) when the
// input cannot be read or the library refuses.
bool digest_one(const Algorithm &alg, const Exports &fn, const char *path, std::uint8_t *chunk) {
  const bool is_stdin = std::strcmp(path, "-") == 0;
  std::FILE *f = is_stdin ? stdin : std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "hbcli digest: cannot open %s\n", path);
    return false;
  }
  const intptr_t handle = fn.init();
  bool ok = handle != 0;
  if (!ok) cli_report(alg.init, 0);
  std::size_t got;
  while (ok && (got = std::fread(chunk, 1, chunk_size, f)) > 0) {
    const int rc = fn.update(handle, chunk, static_cast<unsigned int>(got));
    if (rc != 0) {
      cli_report(alg.update, rc);
      ok = false;
    }
  }
  if (ok && std::ferror(f)) {
    std::fprintf(stderr, "hbcli digest: cannot read %s\n", path);
    ok = false;
  }
  if (!is_stdin) std::fclose(f);
  std::uint8_t digest[64];
  // Final releases the context on every path; it writes only when asked to.
  fn.final(handle, ok ? digest : nullptr);
  if (!ok) return false;
  bool escaped = false;
  const std::string name = printed_name(path, &escaped);
  std::string line = escaped ? "\\" : "";
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < alg.size; ++i) {
    line += digits[digest[i] >> 4];
    line += digits[digest[i] & 15];
  }
  line += "  " + name + "\n";
  std::fputs(line.c_str(), stdout);
  return true;
}

}  // namespace

int cmd_digest(const HbLibrary *lib, int argc, char **argv) {
  if (argc < 2) return cli_usage(usage);
  const Algorithm *alg = nullptr;
  for (const Algorithm &a : algorithms)
    if (std::strcmp(argv[1], a.name) == 0) alg = &a;
  if (alg == nullptr) return cli_usage(usage);

  Exports fn{cli_function<hb_MD5_Init_fn>(lib, alg->init),
             cli_function<hb_MD5_Update_fn>(lib, alg->update),
             cli_function<hb_MD5_Final_fn>(lib, alg->final)};
  if (fn.init == nullptr || fn.update == nullptr || fn.final == nullptr) return 1;

#if defined(_WIN32)
  // Bytes, not text: no line-end translation and no end at a ^Z byte.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  static std::uint8_t chunk[chunk_size];
  int status = 0;
  if (argc == 2) {
    status = digest_one(*alg, fn, "-", chunk) ? 0 : 1;
  } else {
    for (int i = 2; i < argc; ++i)
      if (!digest_one(*alg, fn, argv[i], chunk)) status = 1;
  }
  std::fflush(stdout);
  return status;
}
