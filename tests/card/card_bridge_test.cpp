// The card cases on the DLL under Wine: the library's WinSCard calls reach
// pcsclite through the bridge (scripts/wine-pcsc), and the daemon and the
// virtual cards are the card peer's, a native program this test drives over
// a loopback line (tests/fixtures/card_peer.cpp). Run through
// tests/card/card-stack-run, which starts both.
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <sstream>

#include "card_stack.h"

namespace {

std::string hex_or_dash(const CardBytes &bytes) { return bytes.empty() ? "-" : hex_text(bytes); }
std::string hex_or_dash(const std::string &s) { return hex_or_dash(CardBytes(s.begin(), s.end())); }

CardBytes from_hex(const std::string &text) {
  CardBytes out;
  if (text != "-" && !hex_decode_text(text, &out)) out.clear();
  return out;
}

// A command line: the words with a space between them.
std::string words(std::initializer_list<std::string> parts) {
  std::string line;
  for (const std::string &w : parts) {
    if (!line.empty()) line.push_back(' ');
    line.append(w);
  }
  return line;
}

// The line to the card peer.
class PeerLine {
 public:
  bool open() {
    const char *port = std::getenv("HB_CARD_PEER_PORT");
    if (port == nullptr) return false;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return s_ != INVALID_SOCKET &&
           connect(s_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  }
  ~PeerLine() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  // The peer's answer to one command line, without its line end.
  std::string call(const std::string &line) {
    const std::string out = line + "\n";
    if (send(s_, out.data(), static_cast<int>(out.size()), 0) != static_cast<int>(out.size()))
      return "error the peer is gone";
    std::string in;
    char c;
    while (recv(s_, &c, 1, 0) == 1) {
      if (c == '\n') return in;
      in += c;
    }
    return "error the peer is gone";
  }

 private:
  SOCKET s_ = INVALID_SOCKET;
};

struct TestCard {
  std::string id;
};

}  // namespace

class CardStack : public ::testing::Test, protected CardExports {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.open()) << "no card peer: run through card-stack-run";
    ASSERT_EQ(peer_.call("reset"), "ok");
  }
  void TearDown() override { EXPECT_EQ(peer_.call("reset"), "ok"); }

  void start(std::vector<VpcdDriver> drivers = {{"Virtual PCD", 35963}}) {
    std::string line = "start";
    for (const VpcdDriver &d : drivers)
      line = words({line, hex_or_dash(d.name), std::to_string(d.port)});
    ASSERT_EQ(peer_.call(line), "ok");
  }
  void stop_daemon() { ASSERT_EQ(peer_.call("stop"), "ok"); }
  TestCard &new_card(const CardBytes &atr, std::vector<CardBytes> answers = {}) {
    const std::string reply = peer_.call(words({"card", hex_or_dash(atr)}));
    EXPECT_EQ(reply.rfind("ok", 0), 0u) << reply;
    cards_.push_back({reply.size() > 3 ? reply.substr(3) : std::string("0")});
    answer(cards_.back(), std::move(answers));
    return cards_.back();
  }
  void insert(TestCard &card, unsigned port = 35963, const std::string &reader = reader0) {
    ASSERT_EQ(peer_.call(words({"insert", card.id, std::to_string(port), hex_or_dash(reader)})),
              "ok");
  }
  void remove(TestCard &card, const std::string &reader = reader0) {
    ASSERT_EQ(peer_.call(words({"remove", card.id, hex_or_dash(reader)})), "ok");
  }
  void answer(TestCard &card, std::vector<CardBytes> answers) {
    std::string line = words({"answer", card.id});
    for (const CardBytes &a : answers) line = words({line, hex_or_dash(a)});
    ASSERT_EQ(peer_.call(line), "ok");
  }
  std::vector<CardBytes> received(TestCard &card) {
    std::istringstream in(peer_.call(words({"received", card.id})));
    std::string word;
    in >> word;
    EXPECT_EQ(word, "ok");
    std::vector<CardBytes> commands;
    while (in >> word) commands.push_back(from_hex(word));
    return commands;
  }
  void leave_after(TestCard &card, std::size_t n, int ms) {
    ASSERT_EQ(peer_.call(words({"leave", card.id, std::to_string(n), std::to_string(ms)})), "ok");
  }
  // hbcli.exe inherits the bridge's settings from this process.
  CliRun run_hbcli(const std::string &args) { return run_hbcli_at(HB_HBCLI, args); }

 private:
  PeerLine peer_;
  std::deque<TestCard> cards_;
};

#include "card_cases.h"

// The record as the DLL's hosts see it, three 32-bit fields on i686 and
// pointer-wide ones on x86_64, and the protocol records the service exports.
TEST_F(CardStack, TheRecordCarriesTheServicesHandlesAndProtocolRecords) {
  EXPECT_EQ(sizeof(CardChannel), 3 * sizeof(void *));
  EXPECT_EQ(offsetof(CardChannel, card), sizeof(void *));
  EXPECT_EQ(offsetof(CardChannel, protocol), 2 * sizeof(void *));
  start();
  TestCard &card = new_card(atr_t1);
  insert(card);
  CardChannel ch{};
  power_on(power_on_fn, &ch, atr_t1);
  ASSERT_EQ(ch.protocol, SCARD_PCI_T1);
  EXPECT_EQ(SCARD_PCI_T1->dwProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));
  EXPECT_EQ(SCARD_PCI_T1->cbPciLength, sizeof(SCARD_IO_REQUEST));
  char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
  EXPECT_EQ(power_down_fn(&ch, text), 0) << text;
}

// The bridge hides no fault: a call it does not carry, and a helper that
// cannot be reached, end the program with the bridge's message and exit code
// 70, before the call could return anything. The calls are made in a child
// run of this program (the disabled case below).
TEST(CardBridgeFaults, DISABLED_MakeTheCallNamedByTheEnvironment) {
  const char *what = std::getenv("HB_BRIDGE_FAULT_CALL");
  ASSERT_NE(what, nullptr);
  SCARDCONTEXT context = 0;
  if (std::strcmp(what, "cancel") == 0)
    (void)SCardCancel(context);
  else
    (void)SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
  std::printf("the call returned\n");
}

TEST(CardBridgeFaults, EndTheProgramWithTheBridgesMessage) {
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  char port[16] = {};
  ASSERT_GT(GetEnvironmentVariableA("HB_WINE_PCSC_PORT", port, sizeof port), 0u);
  struct Case {
    const char *call;
    const char *port;
    const char *message;
  } cases[] = {
      {"cancel", port, "winscard bridge: SCardCancel is not carried by this bridge"},
      {"establish", "1", "winscard bridge: SCardEstablishContext: the helper cannot be reached"},
  };
  for (const Case &c : cases) {
    SetEnvironmentVariableA("HB_BRIDGE_FAULT_CALL", c.call);
    SetEnvironmentVariableA("HB_WINE_PCSC_PORT", c.port);
    const CliRun run = run_command_line(
        std::string("\"") + self +
            "\" --gtest_also_run_disabled_tests "
            "--gtest_filter=CardBridgeFaults.DISABLED_MakeTheCallNamedByTheEnvironment",
        nullptr, true);
    const std::string &out = run.out;
    EXPECT_EQ(run.status, 70) << c.call;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(out.find("the call returned"), std::string::npos) << out;
  }
  SetEnvironmentVariableA("HB_BRIDGE_FAULT_CALL", nullptr);
  SetEnvironmentVariableA("HB_WINE_PCSC_PORT", port);
}
