// hbcli card list | atr | apdu | script
//
// list and atr print the library's JSON text (one document); apdu and script
// print one line per direction of each exchange:
//   > 00A4040007A0000000031010
//   < 6F1A840E 9000
// (the response's data, a space, the status word).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "card_text.h"
#include "cli.h"
#include "hostbridge.h"
#include "opts.h"
#include "stream.h"
#include "sys.h"

namespace {

// The service handles the exports leave to their caller (the list's
// context, a failed power-on's or power-down's context and card), released
// as a host releases them.
void release_handles(intptr_t context, intptr_t card) { sys_card_release(context, card); }

struct Card {
  hb_GetCardListReader_fn list;
  hb_PowerOn_fn power_on;
  hb_PowerDown_fn power_down;
  hb_CardTransmit_fn transmit;
  bool raw = false;
  std::string reader;
  CardChannel ch{};
  bool powered = false;
};

// The "Msg" of a JSON result text, still as the library wrote it.
std::string json_message(const std::string &json) {
  const std::size_t at = json.find("\"Msg\":");
  if (at == std::string::npos) return json;
  std::size_t p = json.find('"', at + 6);
  std::string msg;
  for (++p; p < json.size() && json[p] != '"'; ++p) {
    if (json[p] == '\\' && p + 1 < json.size()) ++p;
    msg += json[p];
  }
  return msg;
}

int json_ret(const std::string &json) {
  const std::size_t at = json.find("\"Ret\":");
  return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + 6);
}

// "hbcli card X: CALL: Ret N: message" on standard error; returns 1.
int card_failure(const Card &c, const char *call, const std::string &json) {
  std::fflush(stdout);
  std::fprintf(stderr, "hbcli card: %s: Ret %d: ", call, json_ret(json));
  card_text_print(stderr, json_message(json), c.raw);
  std::fprintf(stderr, "\n");
  return cli_failed;
}

// The reader names of the list text.
std::vector<std::string> reader_names(const std::string &json) {
  std::vector<std::string> names;
  std::size_t p = json.find("\"items\":");
  if (p == std::string::npos) return names;
  p = json.find('[', p);
  while (p != std::string::npos && p < json.size()) {
    p = json.find_first_of("\"]", p + 1);
    if (p == std::string::npos || json[p] == ']') break;
    std::string name;
    for (++p; p < json.size() && json[p] != '"'; ++p) {
      if (json[p] == '\\' && p + 1 < json.size()) ++p;
      name += json[p];
    }
    names.push_back(name);
  }
  return names;
}

// -r N: the N-th reader of the list.
int pick_reader(Card *c, const char *index) {
  long n = 0;
  if (!cli_parse_int(index, 0, 1000, &n))
    return cli_usage("--reader takes the index of a reader (0, 1, ...)");
  std::vector<char> text(HB_CARD_LIST_TEXT_ROOM);
  intptr_t context = 0;
  const int rc = c->list(&context, text.data());
  release_handles(context, 0);
  if (rc != 0) return card_failure(*c, "GetCardListReader", text.data());
  const std::vector<std::string> names = reader_names(text.data());
  if (static_cast<std::size_t>(n) >= names.size())
    return cli_fail("no reader %ld: %zu reader%s attached", n, names.size(),
                    names.size() == 1 ? "" : "s");
  c->reader = names[static_cast<std::size_t>(n)];
  return cli_ok;
}

int power_on(Card *c, std::string *json) {
  std::vector<char> text(HB_CARD_POWER_ON_TEXT_ROOM);
  c->ch = CardChannel{};
  const int rc = c->power_on(&c->ch, c->reader.c_str(), text.data());
  *json = text.data();
  if (rc != 0) {
    release_handles(c->ch.context, c->ch.card);
    return card_failure(*c, "PowerOn", *json);
  }
  c->powered = true;
  return cli_ok;
}

int power_down(Card *c) {
  if (!c->powered) return cli_ok;
  c->powered = false;
  std::vector<char> text(HB_CARD_POWER_DOWN_TEXT_ROOM);
  if (c->power_down(&c->ch, text.data()) != 0) {
    release_handles(c->ch.context, c->ch.card);
    return card_failure(*c, "PowerDown", text.data());
  }
  return cli_ok;
}

// One exchange, printed; false after a message when it failed.
bool exchange(Card *c, const Bytes &command, Bytes *response) {
  std::printf("> %s\n", cli_hex(command.data(), command.size()).c_str());
  std::vector<unsigned char> buf(HB_CARD_RESPONSE_ROOM);
  const int n = c->transmit(&c->ch, command.data(), static_cast<int>(command.size()), buf.data());
  if (n < 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "hbcli card: CardTransmit: ");
    card_text_print(stderr, reinterpret_cast<const char *>(buf.data()), c->raw);
    std::fprintf(stderr, "\n");
    return false;
  }
  response->assign(buf.begin(), buf.begin() + n);
  const std::size_t data = n >= 2 ? static_cast<std::size_t>(n) - 2 : 0;
  const std::string head = cli_hex(response->data(), n >= 2 ? data : static_cast<std::size_t>(n));
  const std::string sw = n >= 2 ? cli_hex(response->data() + data, 2) : std::string();
  std::printf("< %s%s%s\n", head.c_str(), !head.empty() && !sw.empty() ? " " : "", sw.c_str());
  return true;
}

// EXPECTED of a script line: hex with ".." for any byte, a leading "*" for
// any leading bytes.
struct Expectation {
  bool any_head = false;
  std::vector<int> bytes;  // -1: any byte
};

bool parse_expectation(std::string text, Expectation *e) {
  if (!text.empty() && text[0] == '*') {
    e->any_head = true;
    text.erase(0, 1);
  }
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (text[i] == '.' && text[i + 1] == '.') {
      e->bytes.push_back(-1);
      continue;
    }
    Bytes b;
    if (!cli_parse_hex(text.substr(i, 2).c_str(), &b) || b.size() != 1) return false;
    e->bytes.push_back(b[0]);
  }
  return e->any_head || !e->bytes.empty();
}

bool matches(const Expectation &e, const Bytes &r) {
  if (e.any_head ? r.size() < e.bytes.size() : r.size() != e.bytes.size()) return false;
  const std::size_t start = r.size() - e.bytes.size();
  for (std::size_t i = 0; i < e.bytes.size(); ++i)
    if (e.bytes[i] >= 0 && r[start + i] != e.bytes[i]) return false;
  return true;
}

struct ScriptLine {
  int number;
  bool reset = false;
  Bytes apdu;
  bool has_expectation = false;
  Expectation expected;
  std::string expected_text;
};

// The words of a text between spaces and tabs.
std::vector<std::string> words_of(const std::string &text) {
  std::vector<std::string> words;
  std::size_t p = 0;
  while (p < text.size()) {
    p = text.find_first_not_of(" \t\r", p);
    if (p == std::string::npos) break;
    const std::size_t q = text.find_first_of(" \t\r", p);
    words.push_back(text.substr(p, q == std::string::npos ? std::string::npos : q - p));
    p = q;
  }
  return words;
}

std::string trimmed(const std::string &text) {
  const std::size_t a = text.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  return text.substr(a, text.find_last_not_of(" \t\r") + 1 - a);
}

// A pattern written with spaces or colons between its bytes, as one word:
// "* 90 00" is "*9000", "6F .. 90:00" is "6F..9000". false when a separator
// splits a byte.
bool joined_pattern(const std::string &text, std::string *out) {
  out->clear();
  std::string spaced = text;
  for (char &c : spaced)
    if (c == ':') c = ' ';
  const std::vector<std::string> words = words_of(spaced);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string w = words[i];
    if (i == 0 && !w.empty() && w[0] == '*') {
      *out += '*';
      w.erase(0, 1);
    }
    if (w.size() % 2 != 0) return false;
    *out += w;
  }
  return true;
}

// The whole script, checked before the card is touched. A line is
//   APDU [-> EXPECTED]   either with spaces or colons between bytes, or
//   APDU EXPECTED        both written without spaces,
// "reset", or empty; "#" starts a comment.
bool parse_script(const char *path, std::vector<ScriptLine> *lines) {
  Bytes raw;
  if (!stream_read_all(path, &raw)) return false;
  const std::string text(raw.begin(), raw.end());
  std::size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    const std::vector<std::string> words = words_of(line);
    if (words.empty()) continue;
    ScriptLine s;
    s.number = number;
    if (words.size() == 1 && cli_equal_nocase(words[0].c_str(), "reset")) {
      lines->push_back(s);
      lines->back().reset = true;
      continue;
    }
    std::string command = trimmed(line), expected;
    if (const std::size_t arrow = line.find("->"); arrow != std::string::npos) {
      command = trimmed(line.substr(0, arrow));
      expected = trimmed(line.substr(arrow + 2));
      if (expected.empty())
        return cli_fail("%s:%d: nothing after ->: the expected answer is missing", path, number),
               false;
    } else if (words.size() == 2) {
      command = words[0];
      expected = words[1];
    }
    if (!cli_parse_hex(command.c_str(), &s.apdu) || s.apdu.size() < 4)
      return cli_fail("%s:%d: '%s' is not an APDU (hex, 4 bytes or more)", path, number,
                      command.c_str()),
             false;
    if (!expected.empty()) {
      s.has_expectation = true;
      s.expected_text = expected;
      std::string pattern;
      if (!joined_pattern(expected, &pattern) || !parse_expectation(pattern, &s.expected))
        return cli_fail("%s:%d: '%s' is not a response pattern (hex, .. for any byte, a leading *)",
                        path, number, expected.c_str()),
               false;
    }
    lines->push_back(s);
  }
  return true;
}

int run_script(Card *c, const char *path, bool keep_going) {
  std::vector<ScriptLine> lines;
  if (!parse_script(path, &lines)) return cli_failed;
  std::string json;
  if (power_on(c, &json) != cli_ok) return cli_failed;
  int failed = 0, checked = 0;
  bool stopped = false;
  for (const ScriptLine &s : lines) {
    if (s.reset) {
      std::printf("reset\n");
      if (power_down(c) != cli_ok || power_on(c, &json) != cli_ok) {
        stopped = true;
        ++failed;
        break;
      }
      continue;
    }
    Bytes response;
    if (!exchange(c, s.apdu, &response)) {
      ++failed;
      stopped = true;
      break;
    }
    if (!s.has_expectation) continue;
    ++checked;
    if (!matches(s.expected, response)) {
      ++failed;
      std::printf("! line %d: expected %s\n", s.number, s.expected_text.c_str());
      if (!keep_going) {
        stopped = true;
        break;
      }
    }
  }
  std::fflush(stdout);
  const int down = power_down(c);
  if (failed > 0)
    std::fprintf(stderr, "hbcli card script: %d failure%s%s\n", failed, failed == 1 ? "" : "s",
                 stopped ? ", script stopped" : "");
  return failed == 0 && down == cli_ok ? cli_ok : cli_failed;
}

}  // namespace

int cmd_card(const HbLibrary *lib, int argc, char **argv) {
  Opts o;
  if (const int s = opts_command(
          argc, argv,
          {{"reader", "-r", true}, {"raw", nullptr, false}, {"keep-going", nullptr, false}}, "card",
          &o);
      s != opts_go_on)
    return s;
  if (o.args.empty()) return cli_usage("missing the operation: list, atr, apdu or script");
  const std::string op = o.args[0];
  o.args.erase(o.args.begin());
  const bool list = cli_equal_nocase(op.c_str(), "list"), atr = cli_equal_nocase(op.c_str(), "atr"),
             apdu = cli_equal_nocase(op.c_str(), "apdu"),
             script = cli_equal_nocase(op.c_str(), "script");
  if (!list && !atr && !apdu && !script)
    return cli_usage("unknown operation '%s': list, atr, apdu or script", op.c_str());
  cli_set_command("card " + op);
  if (o.has("keep-going") && !script) return cli_usage("--keep-going applies only to card script");
  if (list && o.has("reader")) return cli_usage("--reader does not apply to card list");
  const std::size_t named = o.has("reader") ? 0 : 1;  // READER as an argument
  if (list && !opts_count(o, 0, 0)) return cli_usage_error;
  if (atr && !opts_count(o, named, named)) return cli_usage_error;
  if (apdu && !opts_count(o, named + 1, 10000)) return cli_usage_error;
  if (script && !opts_count(o, named + 1, named + 1)) return cli_usage_error;
  std::vector<Bytes> commands;
  for (std::size_t i = named; apdu && i < o.args.size(); ++i) {
    Bytes command;
    if (!cli_parse_hex(o.args[i], &command) || command.size() < 4)
      return cli_usage("'%s' is not an APDU (hex, 4 bytes or more)", o.args[i]);
    commands.push_back(command);
  }

  Card c;
  c.list = cli_function<hb_GetCardListReader_fn>(lib, "GetCardListReader");
  c.power_on = cli_function<hb_PowerOn_fn>(lib, "PowerOn");
  c.power_down = cli_function<hb_PowerDown_fn>(lib, "PowerDown");
  c.transmit = cli_function<hb_CardTransmit_fn>(lib, "CardTransmit");
  if (!c.list || !c.power_on || !c.power_down || !c.transmit) return cli_failed;
  c.raw = o.has("raw");
  if (c.raw) stream_binary_stdio();

  if (list) {
    std::vector<char> text(HB_CARD_LIST_TEXT_ROOM);
    intptr_t context = 0;
    const int rc = c.list(&context, text.data());
    release_handles(context, 0);
    card_text_print(stdout, std::string(text.data()) + "\n", c.raw);
    return rc == 0 ? cli_ok : cli_failed;
  }
  if (o.has("reader")) {
    if (const int s = pick_reader(&c, o.get("reader")); s != cli_ok) return s;
  } else {
    c.reader = o.args[0];
  }
  if (script) return run_script(&c, o.args[named], o.has("keep-going"));

  std::string json;
  if (atr) {
    std::vector<char> text(HB_CARD_POWER_ON_TEXT_ROOM);
    const int rc = c.power_on(&c.ch, c.reader.c_str(), text.data());
    card_text_print(stdout, std::string(text.data()) + "\n", c.raw);
    if (rc != 0) {
      release_handles(c.ch.context, c.ch.card);
      return cli_failed;
    }
    c.powered = true;
    return power_down(&c);
  }
  if (power_on(&c, &json) != cli_ok) return cli_failed;
  int status = cli_ok;
  for (const Bytes &command : commands) {
    Bytes response;
    if (!exchange(&c, command, &response)) {
      status = cli_failed;
      break;
    }
  }
  std::fflush(stdout);
  const int down = power_down(&c);
  return status == cli_ok ? down : status;
}
