/*
 * Parses command lines against a table of options and looks up help sections in one embedded text.
 * opts_command runs opts_parse and turns its outcome into an exit status or opts_go_on; after that
 * a command queries the filled Opts and applies opts_exclusive and opts_count. The specs, values
 * and given_at vectors run in parallel, one slot per option. Stored values and arguments point
 * into argv, which must outlive the Opts.
 */
#include "opts.h"

#include <cstdio>
#include <cstring>

#include "cli.h"
#include "help_text.h"

namespace {

// name_len ends before any "=", so "--key=00" has length 5 and its 3 characters "key" are
// compared. Lengths must match, so an abbreviated name is not found. An alias is compared with its
// dash included.
int find_spec(const std::vector<OptSpec> &specs, const char *arg, std::size_t name_len) {
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const OptSpec &s = specs[i];
    if (arg[1] == '-' && std::strlen(s.name) == name_len - 2 &&
        std::strncmp(arg + 2, s.name, name_len - 2) == 0)
      return static_cast<int>(i);
    if (s.alias != nullptr && std::strlen(s.alias) == name_len &&
        std::strncmp(arg, s.alias, name_len) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

std::string spelled(const OptSpec &s) { return std::string("--") + s.name; }

}  // namespace

bool Opts::has(const char *name) const { return get(name) != nullptr; }

// A name missing from the specs gives nullptr too, just like an option that was not given.
const char *Opts::get(const char *name) const {
  for (std::size_t i = 0; i < specs.size(); ++i)
    if (std::strcmp(specs[i].name, name) == 0) return values[i];
  return nullptr;
}

// Compares positions: with one option at 2 and another at 5, the second name is returned.
std::string Opts::last_of(std::initializer_list<const char *> names) const {
  std::string last;
  int last_at = -1;
  for (std::size_t i = 0; i < specs.size(); ++i)
    for (const char *name : names)
      if (std::strcmp(specs[i].name, name) == 0 && given_at[i] > last_at) {
        last_at = given_at[i];
        last = name;
      }
  return last;
}

OptsOutcome opts_parse(int argc, char **argv, int first, std::initializer_list<OptSpec> specs,
                       Opts *out) {
  out->specs.assign(specs.begin(), specs.end());
  out->values.assign(out->specs.size(), nullptr);
  out->given_at.assign(out->specs.size(), -1);
  out->args.clear();
  bool options_end = false;
  for (int i = first; i < argc; ++i) {
    const char *a = argv[i];
    // A lone "-" has no second character and counts as an argument, as does everything after "--".
    if (options_end || a[0] != '-' || a[1] == 0) {
      out->args.push_back(a);
      continue;
    }
    if (std::strcmp(a, "--") == 0) {
      options_end = true;
      continue;
    }
    // Ends parsing at once, so mistakes further right go unreported, while one further left has
    // already ended it.
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      out->help = true;
      return OptsOutcome::help;
    }
    // Only long options split at "="; "-k=1" is looked up whole.
    const char *eq = a[1] == '-' ? std::strchr(a, '=') : nullptr;
    const std::size_t name_len = eq ? static_cast<std::size_t>(eq - a) : std::strlen(a);
    const int k = find_spec(out->specs, a, name_len);
    if (k < 0) {
      cli_usage("unknown option %.*s", static_cast<int>(name_len), a);
      return OptsOutcome::usage_error;
    }
    const OptSpec &s = out->specs[static_cast<std::size_t>(k)];
    // A flag stores "" rather than nullptr, so this catches repeated flags as well as repeated
    // values.
    if (out->values[static_cast<std::size_t>(k)] != nullptr) {
      cli_usage("%s given twice", spelled(s).c_str());
      return OptsOutcome::usage_error;
    }
    const char *value = "";
    if (s.value) {
      if (eq != nullptr) {
        value = eq + 1;
      } else if (i + 1 < argc) {
        // The next argument is taken as it stands, even with a leading dash: "--key --help" makes
        // "--help" the value.
        value = argv[++i];
      } else {
        cli_usage("%s needs a value", spelled(s).c_str());
        return OptsOutcome::usage_error;
      }
    } else if (eq != nullptr) {
      cli_usage("%s takes no value", spelled(s).c_str());
      return OptsOutcome::usage_error;
    }
    out->values[static_cast<std::size_t>(k)] = value;
    // For a value in its own argument this is the value's index, which still keeps the order
    // last_of relies on.
    out->given_at[static_cast<std::size_t>(k)] = i;
  }
  return OptsOutcome::parsed;
}

int opts_command(int argc, char **argv, std::initializer_list<OptSpec> specs, const char *help,
                 Opts *out) {
  // Starts at 1 because argv[0] is the command's name.
  switch (opts_parse(argc, argv, 1, specs, out)) {
    case OptsOutcome::help:
      return cli_help(help);
    case OptsOutcome::usage_error:
      return cli_usage_error;
    case OptsOutcome::parsed:
      break;
  }
  return opts_go_on;
}

bool opts_exclusive(const Opts &o, const char *a, const char *b) {
  if (o.has(a) && o.has(b)) {
    cli_usage("--%s and --%s exclude each other", a, b);
    return false;
  }
  return true;
}

// Both bounds are inclusive; args[high] is the first argument too many.
bool opts_count(const Opts &o, std::size_t low, std::size_t high) {
  if (o.args.size() < low) {
    cli_usage("missing argument");
    return false;
  }
  if (o.args.size() > high) {
    cli_usage("unexpected argument '%s'", o.args[high]);
    return false;
  }
  return true;
}

std::string cli_help_text(const char *command) {
  const std::string text = hbcli_help_text;
  const std::string head = std::string("@") + command + "\n";
  // A section starts with a line "@command". The text's first line has no newline before it, so it
  // is tested separately.
  std::size_t at = text.rfind(head, 0) == 0 ? 0 : text.find("\n" + head);
  if (at == std::string::npos) return {};
  // The match began at the newline before "@"; step over it so that head.size() lands on the
  // section's first line.
  if (at != 0) ++at;
  at += head.size();
  const std::size_t end = text.find("\n@", at);
  // The + 1 keeps the section's last newline: at = 5 and end = 20 give 16 characters.
  return text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

int cli_help(const char *command) {
  const std::string text = cli_help_text(command);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return cli_ok;
}
