// The one option style of every command: long options (--key) with short
// aliases (-k), a value as the next argument or after "=" (--key=00..), "--"
// ends the options, "-" alone is an argument (standard input or output).
// --help and -h are known everywhere.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

struct OptSpec {
  const char *name;   // long name without the dashes: "key"
  const char *alias;  // short form with its dash ("-k"), or nullptr
  bool value;         // takes a value
};

struct Opts {
  std::vector<OptSpec> specs;
  std::vector<const char *> values;  // per spec: the value, "" for a flag seen, nullptr unseen
  std::vector<int> given_at;         // per spec: its place among the arguments, -1 unseen
  std::vector<const char *> args;    // the positional arguments in order
  bool help = false;

  bool has(const char *name) const;
  // The value of an option; nullptr when it was not given.
  const char *get(const char *name) const;
  // Of the named options, the one given last; "" when none was given.
  std::string last_of(std::initializer_list<const char *> names) const;
};

enum class OptsOutcome { parsed, help, usage_error };

// Parses argv[first..argc). On a usage error the message is printed already.
OptsOutcome opts_parse(int argc, char **argv, int first, std::initializer_list<OptSpec> specs,
                       Opts *out);

// The same for a command: on --help its help text is printed. Returns the
// exit status to end with, or opts_go_on when the command runs.
inline constexpr int opts_go_on = -1;
int opts_command(int argc, char **argv, std::initializer_list<OptSpec> specs, const char *help,
                 Opts *out);

// Usage errors for the checks every command makes; each prints its message
// and returns false when the rule is broken.
bool opts_exclusive(const Opts &o, const char *a, const char *b);
bool opts_count(const Opts &o, std::size_t low, std::size_t high);

// The help text of a command ("aes", "card"; "hbcli" for the tool) on
// standard output; returns exit status 0.
int cli_help(const char *command);
// The same text, for the documentation generators and tests.
std::string cli_help_text(const char *command);
