// hbcli digest ALGORITHM [--tag] [FILE ...]
// hbcli digest ALGORITHM -c [--quiet|--status|-w] [--strict] [--ignore-missing]
//                          [SUMSFILE ...]
//
// One line per input in the layout of the sha*sum tools (or the BSD layout
// with --tag); -c reads such lines back and checks the files they name,
// with the messages, options and exit statuses of sha256sum -c.
// Each input streams through Update in fixed chunks, so a file of any size
// takes the same memory.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli.h"
#include "hex_text.h"
#include "hostbridge.h"
#include "opts.h"
#include "progress.h"
#include "stream.h"
#include "sys.h"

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
// escaped, and the line then starts with a backslash. Where the backslash
// separates folders (Windows) it is printed as it is.
std::string printed_name(const std::string &name, bool *escaped) {
  const bool escape_backslash = !sys_backslash_separates();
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

// The digest of one input as lowercase hex; false after a message.
// quiet_open: a file that does not open is left to the caller to report
// (*open_error says why).
bool digest_of(const Algorithm &alg, const Exports &fn, const char *path, std::uint8_t *chunk,
               std::string *hex, bool quiet_open = false, int *open_error = nullptr) {
  Stream in;
  if (!stream_open_in(path, &in, quiet_open)) {
    if (open_error != nullptr) *open_error = in.open_error;
    return false;
  }
  Progress progress;
  progress_start(&progress);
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
    progress_add(&progress, got);
  }
  progress_end(&progress);
  if (in.failed) ok = false;
  stream_close(&in);
  std::uint8_t digest[64];
  // Final releases the context on every path; it writes only when asked to.
  if (handle != 0) fn.final(handle, ok ? digest : nullptr);
  if (ok) *hex = hex_encode_text(digest, alg.size, HexCase::lower);
  return ok;
}

bool print_sum(const Algorithm &alg, const Exports &fn, const char *path, bool tag,
               std::uint8_t *chunk) {
  std::string hex;
  if (!digest_of(alg, fn, path, chunk, &hex)) return false;
  bool escaped = false;
  const std::string name = printed_name(path, &escaped);
  const std::string mark = escaped ? "\\" : "";
  if (tag)
    cli_out_text(mark + alg.tag + " (" + name + ") = " + hex + "\n");
  else
    cli_out_text(mark + hex + "  " + name + "\n");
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

// What -c prints and what it forgives, as sha256sum -c has it.
struct CheckRules {
  bool quiet = false;           // no OK lines
  bool status = false;          // nothing on standard output, no summary
  bool warn = false;            // each improperly formatted line named
  bool strict = false;          // an improperly formatted line fails the check
  bool ignore_missing = false;  // a listed file that does not exist is skipped
};

const char *plural(int n, const char *one, const char *many) { return n == 1 ? one : many; }

// A name in a message as sha256sum quotes it for a shell: as it is when
// nothing in it means anything to a shell, else in single quotes (double
// quotes when it holds a single quote and nothing that double quotes would
// expand).
std::string shell_quoted(const std::string &name) {
  const std::string special = " \t\n!\"$&'()*;<>?[\\^`|=:";
  bool plain = !name.empty() && name[0] != '~' && name[0] != '#';
  for (const char c : name) plain = plain && special.find(c) == std::string::npos;
  if (plain) return name;
  if (name.find('\'') != std::string::npos && name.find_first_of("\"$`\\!\n") == std::string::npos)
    return "\"" + name + "\"";
  std::string out = "'";
  for (const char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Checks every line of one sums file; true when the file passes.
bool check_file(const Algorithm &alg, const Exports &fn, const char *path, const CheckRules &rules,
                std::uint8_t *chunk) {
  const std::string quoted = shell_quoted(std::strcmp(path, "-") == 0 ? "standard input" : path);
  const char *shown = quoted.c_str();
  Bytes raw;
  {
    Stream in;
    if (!stream_open_in(path, &in, true)) {
      cli_fail("%s: %s", shown, std::strerror(in.open_error));
      return false;
    }
    std::uint8_t part[65536];
    std::size_t got;
    while ((got = stream_read(&in, part, sizeof part)) > 0) raw.insert(raw.end(), part, part + got);
    const bool read_ok = !in.failed;
    stream_close(&in);
    if (!read_ok) return false;
  }
  const std::string text(raw.begin(), raw.end());
  int good_lines = 0, bad_lines = 0, mismatched = 0, unreadable = 0, verified = 0;
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::string want, name;
    if (!parse_sum_line(alg, line, &want, &name)) {
      ++bad_lines;
      if (rules.warn)
        cli_fail("%s: %d: improperly formatted %s checksum line", shown, number, alg.tag);
      continue;
    }
    ++good_lines;
    std::string got;
    int open_error = 0;
    if (!digest_of(alg, fn, name.c_str(), chunk, &got, true, &open_error)) {
      if (open_error != 0 && rules.ignore_missing && sys_missing(open_error)) continue;
      if (open_error != 0)
        cli_fail("%s: %s", shell_quoted(name).c_str(), std::strerror(open_error));
      if (!rules.status) cli_out_text(name + ": FAILED open or read\n");
      ++unreadable;
      continue;
    }
    ++verified;
    if (got != want) {
      if (!rules.status) cli_out_text(name + ": FAILED\n");
      ++mismatched;
    } else if (!rules.status && !rules.quiet) {
      cli_out_text(name + ": OK\n");
    }
  }
  std::fflush(stdout);
  if (good_lines == 0) {
    cli_fail("%s: no properly formatted checksum lines found", shown);
    return false;
  }
  if (!rules.status) {
    if (bad_lines > 0)
      cli_fail("WARNING: %d %s improperly formatted", bad_lines,
               plural(bad_lines, "line is", "lines are"));
    if (unreadable > 0)
      cli_fail("WARNING: %d listed %s not be read", unreadable,
               plural(unreadable, "file could", "files could"));
    if (mismatched > 0)
      cli_fail("WARNING: %d computed %s NOT match", mismatched,
               plural(mismatched, "checksum did", "checksums did"));
  }
  if (rules.ignore_missing && verified == 0) {
    if (!rules.status) cli_fail("%s: no file was verified", shown);
    return false;
  }
  return mismatched == 0 && unreadable == 0 && (bad_lines == 0 || !rules.strict);
}

}  // namespace

int cmd_digest(const HbLibrary *lib, int argc, char **argv) {
  Opts o;
  if (const int s = opts_command(argc, argv,
                                 {{"check", "-c", false},
                                  {"tag", nullptr, false},
                                  {"quiet", nullptr, false},
                                  {"status", nullptr, false},
                                  {"warn", "-w", false},
                                  {"strict", nullptr, false},
                                  {"ignore-missing", nullptr, false}},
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
  for (const char *only : {"quiet", "status", "warn", "strict", "ignore-missing"})
    if (o.has(only) && !o.has("check")) return cli_usage("--%s applies only with --check", only);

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
    CheckRules rules;
    // --quiet, --status and --warn: the one given last holds, as in sha256sum.
    const std::string output = o.last_of({"quiet", "status", "warn"});
    rules.quiet = output == "quiet";
    rules.status = output == "status";
    rules.warn = output == "warn";
    rules.strict = o.has("strict");
    rules.ignore_missing = o.has("ignore-missing");
    for (const char *path : inputs)
      if (!check_file(*alg, fn, path, rules, chunk.get())) status = cli_failed;
  } else {
    for (const char *path : inputs)
      if (!print_sum(*alg, fn, path, o.has("tag"), chunk.get())) status = cli_failed;
  }
  std::fflush(stdout);
  return status;
}
