// hbcli digest ALGORITHM [--tag] [FILE ...]
// hbcli digest ALGORITHM -c [--quiet] [SUMSFILE ...]
//
// One line per input in the layout of the sha*sum tools (or the BSD layout
// with --tag); -c reads such lines back and checks the files they name.
// Each input streams through Update in fixed chunks, so a file of any size
// takes the same memory.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli.h"
#include "hostbridge.h"
#include "opts.h"
#include "stream.h"

namespace {

struct Algorithm {
  const char *name;
  const char *tag;  // the name in the BSD layout
  const char *init, *update, *final;
  std::size_t size;
};

constexpr Algorithm algorithms[] = {
    {"md5", "MD5", "MD5_Init", "MD5_Update", "MD5_Final", 16},
    {"sha1", "SHA1", "SHA1_Init", "SHA1_Update", "SHA1_Final", 20},
    {"sha224", "SHA224", "SHA224_Init", "SHA224_Update", "SHA224_Final", 28},
    {"sha256", "SHA256", "_SHA256_Init", "SHA256_Update", "SHA256_Final", 32},
    {"sha384", "SHA384", "SHA384_Init", "SHA384_Update", "SHA384_Final", 48},
    {"sha512", "SHA512", "SHA512_Init", "SHA512_Update", "SHA512_Final", 64},
    {"sm3", "SM3", "SM3_Init", "SM3_Update", "SM3_Final", 32},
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

std::string printed_name(const std::string &name, bool *escaped) {
  std::string out;
  *escaped = false;
  for (char c : name) {
    if ((c == '\\' && escape_backslash) || c == '\n') {
      out += c == '\\' ? "\\\\" : "\\n";
      *escaped = true;
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescaped_name(const std::string &name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 1 < name.size()) {
      ++i;
      out += name[i] == 'n' ? '\n' : name[i];
    } else {
      out += name[i];
    }
  }
  return out;
}

std::string lower_hex(const std::uint8_t *d, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

// The digest of one input as lowercase hex; false after a message.
bool digest_of(const Algorithm &alg, const Exports &fn, const char *path, std::uint8_t *chunk,
               std::string *hex) {
  Stream in;
  if (!stream_open_in(path, &in)) return false;
  const intptr_t handle = fn.init();
  bool ok = handle != 0;
  if (!ok) cli_report(alg.init, 0, "no memory for the context");
  std::size_t got;
  while (ok && (got = stream_read(&in, chunk, chunk_size)) > 0) {
    const int rc = fn.update(handle, chunk, static_cast<unsigned int>(got));
    if (rc != 0) {
      cli_report(alg.update, rc);
      ok = false;
    }
  }
  if (in.failed) ok = false;
  stream_close(&in);
  std::uint8_t digest[64];
  // Final releases the context on every path; it writes only when asked to.
  if (handle != 0) fn.final(handle, ok ? digest : nullptr);
  if (ok) *hex = lower_hex(digest, alg.size);
  return ok;
}

bool print_sum(const Algorithm &alg, const Exports &fn, const char *path, bool tag,
               std::uint8_t *chunk) {
  std::string hex;
  if (!digest_of(alg, fn, path, chunk, &hex)) return false;
  bool escaped = false;
  const std::string name = printed_name(path, &escaped);
  if (tag)
    std::printf("%s%s (%s) = %s\n", escaped ? "\\" : "", alg.tag, name.c_str(), hex.c_str());
  else
    std::printf("%s%s  %s\n", escaped ? "\\" : "", hex.c_str(), name.c_str());
  return true;
}

bool is_hex_text(const std::string &s) {
  for (char c : s)
    if (!std::strchr("0123456789abcdefABCDEF", c)) return false;
  return !s.empty();
}

// One line of a sums file in either layout; false when it is neither.
bool parse_sum_line(const Algorithm &alg, std::string line, std::string *hex, std::string *name) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  bool escaped = false;
  if (!line.empty() && line[0] == '\\') {
    escaped = true;
    line.erase(0, 1);
  }
  const std::string tag_head = std::string(alg.tag) + " (";
  if (line.rfind(tag_head, 0) == 0) {
    const std::size_t close = line.rfind(") = ");
    if (close == std::string::npos || close < tag_head.size()) return false;
    *name = line.substr(tag_head.size(), close - tag_head.size());
    *hex = line.substr(close + 4);
  } else {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || space + 2 > line.size() ||
        (line[space + 1] != ' ' && line[space + 1] != '*'))
      return false;
    *hex = line.substr(0, space);
    *name = line.substr(space + 2);
  }
  if (escaped) *name = unescaped_name(*name);
  if (hex->size() != 2 * alg.size || !is_hex_text(*hex) || name->empty()) return false;
  for (char &c : *hex)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return true;
}

// Checks every line of one sums file; counts what failed.
bool check_file(const Algorithm &alg, const Exports &fn, const char *path, bool quiet,
                std::uint8_t *chunk, int *failed, int *unreadable) {
  Bytes raw;
  if (!stream_read_all(path, &raw)) return false;
  const std::string text(raw.begin(), raw.end());
  int good_lines = 0, bad_lines = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    std::string want, name;
    if (!parse_sum_line(alg, line, &want, &name)) {
      ++bad_lines;
      continue;
    }
    ++good_lines;
    std::string got;
    if (!digest_of(alg, fn, name.c_str(), chunk, &got)) {
      std::printf("%s: FAILED open or read\n", name.c_str());
      ++*unreadable;
    } else if (got != want) {
      std::printf("%s: FAILED\n", name.c_str());
      ++*failed;
    } else if (!quiet) {
      std::printf("%s: OK\n", name.c_str());
    }
  }
  std::fflush(stdout);
  const char *shown = std::strcmp(path, "-") == 0 ? "standard input" : path;
  if (good_lines == 0) {
    cli_fail("%s: no properly formatted %s checksum lines found", shown, alg.tag);
    return false;
  }
  if (bad_lines > 0)
    std::fprintf(stderr, "hbcli digest: WARNING: %s: %d line%s improperly formatted\n", shown,
                 bad_lines, bad_lines == 1 ? " is" : "s are");
  return true;
}

}  // namespace

int cmd_digest(const HbLibrary *lib, int argc, char **argv) {
  Opts o;
  if (const int s = opts_command(
          argc, argv, {{"check", "-c", false}, {"tag", nullptr, false}, {"quiet", nullptr, false}},
          "digest", &o);
      s != opts_go_on)
    return s;
  if (o.args.empty()) return cli_usage("missing the algorithm");
  const Algorithm *alg = nullptr;
  for (const Algorithm &a : algorithms)
    if (cli_equal_nocase(o.args[0], a.name)) alg = &a;
  if (alg == nullptr)
    return cli_usage("unknown algorithm '%s': md5, sha1, sha224, sha256, sha384, sha512 or sm3",
                     o.args[0]);
  if (!opts_exclusive(o, "check", "tag")) return cli_usage_error;
  if (o.has("quiet") && !o.has("check")) return cli_usage("--quiet applies only with --check");

  Exports fn{cli_function<hb_MD5_Init_fn>(lib, alg->init),
             cli_function<hb_MD5_Update_fn>(lib, alg->update),
             cli_function<hb_MD5_Final_fn>(lib, alg->final)};
  if (fn.init == nullptr || fn.update == nullptr || fn.final == nullptr) return cli_failed;

  stream_binary_stdio();
  std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[chunk_size]);
  std::vector<const char *> inputs(o.args.begin() + 1, o.args.end());
  if (inputs.empty()) inputs.push_back("-");
  int status = cli_ok;
  if (o.has("check")) {
    int failed = 0, unreadable = 0;
    for (const char *path : inputs)
      if (!check_file(*alg, fn, path, o.has("quiet"), chunk.get(), &failed, &unreadable))
        status = cli_failed;
    if (unreadable > 0)
      std::fprintf(stderr, "hbcli digest: WARNING: %d listed file%s could not be read\n",
                   unreadable, unreadable == 1 ? "" : "s");
    if (failed > 0)
      std::fprintf(stderr, "hbcli digest: WARNING: %d computed checksum%s did NOT match\n", failed,
                   failed == 1 ? "" : "s");
    if (failed > 0 || unreadable > 0) status = cli_failed;
  } else {
    for (const char *path : inputs)
      if (!print_sum(*alg, fn, path, o.has("tag"), chunk.get())) status = cli_failed;
  }
  std::fflush(stdout);
  return status;
}
