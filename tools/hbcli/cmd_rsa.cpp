// hbcli rsa keygen BITS
// hbcli rsa public|private BITS KEYTEXT|@FILE HEXIN
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "cli.h"
#include "hostbridge.h"
#include "rsa_key_slots.h"

namespace {

// Makes RSA key text with the library, or runs one block through its public or private key
// operation. For a block, cmd_rsa takes the key text from the argument or a file,
// cli_rsa_key_block turns it into the fixed-slot block the export expects, and the input must
// match the key length exactly before the call is made. Key generation runs on the calling thread
// while a second thread shows the elapsed seconds.
const char usage[] =
    "usage: hbcli rsa keygen BITS\n"
    "       hbcli rsa public|private BITS KEYTEXT|@FILE HEXIN\n"
    "  KEYTEXT is the text RSA_GenerateKeys prints, {N:\"..\",E:\"03\",...}; HEXIN is one\n"
    "  block of ceil(BITS / 8) bytes as hex";

// The range keeps the cast to int exact and also rejects text too large for long, which strtol
// clamps to its limits. Zero and negative numbers pass, leaving the library to judge them.
bool parse_bits(const char *text, int *bits) {
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v < -1000000 || v > 1000000) return false;
  *bits = static_cast<int>(v);
  return true;
}

int keygen(const HbLibrary *lib, int bits) {
  auto fn = cli_function<hb_RSA_GenerateKeys_fn>(lib, "RSA_GenerateKeys");
  if (fn == nullptr) return 1;
  std::string text(HB_RSA_KEY_TEXT_MAX, '\0');
  // The search takes a random while: show that it is alive on standard error.
  std::mutex lock;
  std::condition_variable done_signal;
  bool done = false;
  std::thread progress([&] {
    std::unique_lock<std::mutex> hold(lock);
    int seconds = 0;
    // wait_for releases the lock while it sleeps. It returns false after a second with done still
    // unset, which prints a tick, and true once done is set. As done is tested before sleeping, a
    // signal sent before the wait began is not lost.
    while (!done_signal.wait_for(hold, std::chrono::seconds(1), [&] { return done; })) {
      std::fprintf(stderr, "\rsearching for primes ... %d s", ++seconds);
      std::fflush(stderr);
    }
    // Ends the line that the carriage returns kept rewriting; a search shorter than a second
    // printed nothing and needs no line feed.
    if (seconds) std::fprintf(stderr, "\n");
  });
  const int rc = fn(bits, text.data());
  {
    // Setting done under the lock keeps the change from falling between the waiter's test and its
    // sleep.
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  done_signal.notify_one();
  // Join before any return: the thread uses these locals by reference, and destroying a joinable
  // std::thread ends the program.
  progress.join();
  if (rc != 0) return cli_report("RSA_GenerateKeys", rc);
  // text has the full buffer size, so c_str() is used to stop at the terminating zero.
  std::printf("%s\n", text.c_str());
  return 0;
}

}  // namespace

// The key text decoded as a host decodes it: each value right-aligned at the
// end of its slot, E's bytes at the start of its slot.
bool cli_rsa_key_block(const std::string &text, Bytes *block) {
  // Starting from zeros leaves absent values and the unused bytes of each slot at zero.
  block->assign(HB_RSA_KEY_BLOCK_SIZE, 0);
  std::size_t i = text.find('{');
  if (i == std::string::npos) return false;
  ++i;
  while (i < text.size() && text[i] != '}') {
    // For {N:"0A",E:"03"} the first pass takes the name N and the byte 0A, then moves past the
    // closing quote and the comma to E.
    const std::size_t colon = text.find(":\"", i);
    if (colon == std::string::npos) return false;
    const std::string name = text.substr(i, colon - i);
    const std::size_t close = text.find('"', colon + 2);
    if (close == std::string::npos) return false;
    Bytes value;
    if (!cli_parse_hex(text.substr(colon + 2, close - colon - 2).c_str(), &value)) return false;
    const HbRsaKeySlot *slot = hb_rsa_key_slot(name.c_str());
    if (slot == nullptr || !hb_rsa_key_slot_place(*slot, block->data(), value.data(), value.size()))
      return false;
    i = close + 1;
    if (i < text.size() && text[i] == ',') ++i;
  }
  // The loop stops at the closing brace or at the end of the text; only the brace means the key
  // was complete. Text after it, such as a line feed from a file, is ignored.
  return i < text.size();
}

int cmd_rsa(const HbLibrary *lib, int argc, char **argv) {
  if (argc < 3) return cli_usage(usage);
  int bits = 0;
  if (!parse_bits(argv[2], &bits)) return cli_usage("bad BITS");
  if (std::strcmp(argv[1], "keygen") == 0) {
    if (argc != 3) return cli_usage(usage);
    return keygen(lib, bits);
  }
  const bool is_public = std::strcmp(argv[1], "public") == 0;
  if ((!is_public && std::strcmp(argv[1], "private") != 0) || argc != 5) return cli_usage(usage);

  std::string text = argv[3];
  if (!text.empty() && text[0] == '@') {
    Bytes raw;
    if (!cli_read_file(text.c_str() + 1, &raw)) return 1;
    text.assign(raw.begin(), raw.end());
  }
  Bytes block;
  if (!cli_rsa_key_block(text, &block)) return cli_usage("bad key text");
  Bytes in;
  if (!cli_parse_hex(argv[4], &in)) return cli_usage("bad HEXIN");
  // Rounds up to whole bytes: 1024 bits give 128 and 1025 give 129. With zero or negative bits the
  // input must be empty.
  const std::size_t l = bits > 0 ? (static_cast<std::size_t>(bits) + 7) / 8 : 0;
  if (in.size() != l) return cli_usage("HEXIN must hold ceil(BITS / 8) bytes");
  // At least one byte, so that out.data() is a real address even for a length of 0.
  Bytes out(l > 0 ? l : 1);
  const char *name = is_public ? "RSA_Public" : "RSA_Private";
  auto fn = cli_function<hb_RSA_Public_fn>(lib, name);
  if (fn == nullptr) return 1;
  const int rc = fn(out.data(), in.data(), bits, block.data());
  if (rc != 0) return cli_report(name, rc);
  cli_print_hex(out.data(), l);
  return 0;
}
