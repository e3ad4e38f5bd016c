// The bridge's marshalling on its own: each call made through the client
// side and the helper side (joined in this process, one request and reply at
// a time) answers exactly as the same call made on pcsclite directly, with
// the same results, lengths and bytes; every service code reaches the caller
// unchanged; and what the bridge cannot carry is a fault, never an answer.
#include <gtest/gtest.h>
#include <winscard.h>

#include <cstring>
#include <string>
#include <vector>

#include "channels/card_text.h"
#include "client.h"
#include "pcscd.h"
#include "serve.h"
#include "virtual_card.h"

namespace {

using wire::Bytes;

const std::string reader0 = "Virtual PCD 00 00";
// The length is passed because the literal contains NULs, and the one-argument constructor would
// stop at the first. Each name is 17 characters plus a NUL, so 2 * 18 = 36. The NUL that closes
// the whole list is left out and appended by the tests, which gives the 37 bytes the service
// reports.
const std::string two_readers("Virtual PCD 00 00\0Virtual PCD 00 01\0", 36);
// The second byte, 02, announces no interface bytes and two historical ones, so the card falls
// under the default protocol, T=0.
const CardBytes atr_t0 = {0x3B, 0x02, 0x14, 0x50};
// The second byte, 80, announces a TD1, and TD1 = 01 names T=1. An ATR naming a protocol other
// than T=0 must end in a check byte, the XOR of everything after 3B: 80 ^ 01 = 81.
const CardBytes atr_t1 = {0x3B, 0x80, 0x01, 0x81};

// The two sides joined; faults are counted instead of ending the program.
struct Joined {
  bridge::ServeSession session;
  std::vector<std::string> faults;
  // The callbacks get this object's address back as self, so a Joined has to stay where it was
  // built for as long as its client is used.
  bridge::Client client{this, exchange, fault};

  // serve runs to its end inside the client's call, with no thread or socket between the sides, so
  // a test sees all effects once the call returns. The result only says that a reply was
  // delivered; service errors travel inside the reply.
  static bool exchange(void *self, const Bytes &request, Bytes *reply) {
    *reply = bridge::serve(static_cast<Joined *>(self)->session, request);
    return true;
  }
  // Because this returns, the client's call goes on and hands its caller a value, which the tests
  // compare with wire::bridge_fault.
  static void fault(void *self, const std::string &text) {
    static_cast<Joined *>(self)->faults.push_back(text);
  }
};

// A helper side that answers every request with the given reply.
struct Canned {
  // Read again at each exchange, so a test may change it between two calls on the same client.
  Bytes reply;
  std::vector<std::string> faults;
  bridge::Client client{this, exchange, fault};

  static bool exchange(void *self, const Bytes &, Bytes *reply) {
    *reply = static_cast<Canned *>(self)->reply;
    return true;
  }
  static void fault(void *self, const std::string &text) {
    static_cast<Canned *>(self)->faults.push_back(text);
  }
};

// LONG differs in width between platforms, and the service codes have their top bit set. Cutting
// to the low 32 bits gives 0x80100003 whether or not the value was sign-extended, which makes it
// comparable with the bridge's codes.
std::uint32_t code(LONG rv) { return static_cast<std::uint32_t>(static_cast<unsigned long>(rv)); }

class BridgeMarshal : public ::testing::Test {
 protected:
  void SetUp() override { pcsc_client_socket(); }
  void TearDown() override {
    // The session ends before the daemon stops, so that contexts a test left open are released
    // while the service can still answer.
    bridge::serve_end(joined.session);
    // The streamed part is evaluated only when the expectation fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(joined.faults.empty()) << joined.faults.front();
    daemon.stop();
  }
  // One driver entry brings up two readers, 00 00 and 00 01. A failed ASSERT here leaves only this
  // helper; the test body carries on.
  void start(std::vector<VpcdDriver> drivers = {{"Virtual PCD", 35963}}) {
    std::string error;
    ASSERT_TRUE(daemon.start(drivers, &error)) << error;
  }
  // EXPECT rather than ASSERT, since ASSERT needs a function returning void. On failure the caller
  // receives whatever c holds, 0 if nothing was written. The context is released by serve_end in
  // TearDown unless a test does it first.
  std::int64_t context() {
    std::int64_t c = 0;
    EXPECT_EQ(bridge::establish_context(joined.client, SCARD_SCOPE_USER, nullptr, nullptr, &c), 0u);
    return c;
  }

  Pcscd daemon;
  Joined joined;
};

}  // namespace

TEST_F(BridgeMarshal, ReaderListsAnswerAsPcscliteDoes) {
  start();
  const std::int64_t ctx = context();
  SCARDCONTEXT direct_ctx = 0;
  ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &direct_ctx),
            SCARD_S_SUCCESS);
  // The written NUL and the one the compiler adds make the double NUL that ends a multi-string.
  const char groups[] = "SCard$DefaultReaders\0";
  struct Case {
    const char *what;
    const char *groups;
    bool buffer;
    bool has_len;
    std::uint32_t len;
  } cases[] = {
      {"the length asked for", nullptr, false, true, 0},
      {"a buffer of the exact length", nullptr, true, true, 37},
      {"a larger buffer", nullptr, true, true, 200},
      {"a buffer one short", nullptr, true, true, 36},
      {"a buffer of length 0", nullptr, true, true, 0},
      {"no length", nullptr, true, false, 0},
      {"the default group named", groups, true, true, 200},
      {"an unknown group", "No Such Group\0", true, true, 200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Both buffers start with the same filler and are compared over all 256 bytes, so a byte
    // written past the reported length, or into a buffer that was refused, shows as a difference.
    std::vector<char> via(256, 0x7E), direct(256, 0x7E);
    std::uint32_t via_len = c.len;
    DWORD direct_len = c.len;
    // The buffer and its length travel as a pair, and either may be null. Without a buffer only
    // the length is asked for; without a length both local lengths stay at 0 and the codes and
    // buffers decide the case.
    const std::uint32_t rv =
        bridge::list_readers(joined.client, ctx, c.groups,
                             {c.buffer ? via.data() : nullptr, c.has_len ? &via_len : nullptr});
    const LONG direct_rv =
        SCardListReaders(direct_ctx, c.groups, c.buffer ? direct.data() : nullptr,
                         c.has_len ? &direct_len : nullptr);
    EXPECT_EQ(rv, code(direct_rv));
    EXPECT_EQ(via_len, direct_len);
    EXPECT_EQ(via, direct);
  }
  // The multi-string itself, both names and the closing NUL.
  std::vector<char> names(64, 0x7E);
  std::uint32_t len = 64;
  ASSERT_EQ(bridge::list_readers(joined.client, ctx, nullptr, {names.data(), &len}), 0u);
  ASSERT_EQ(len, 37u);
  EXPECT_EQ(std::string(names.data(), len), two_readers + '\0');

  // The service allocates: the bridge hands over a buffer of its own.
  char *allocated = nullptr;
  // With this length the buffer argument is the address of a char pointer, not of characters. The
  // call stores the allocation there and replaces len with the real length, which the comparison
  // below relies on.
  len = wire::autoallocate;
  ASSERT_EQ(bridge::list_readers(joined.client, ctx, nullptr, {&allocated, &len}), 0u);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::string(allocated, len), two_readers + '\0');
  // The block belongs to the bridge, so it goes back through the bridge's own release function.
  bridge::free_memory(allocated);
  SCardReleaseContext(direct_ctx);
}

TEST_F(BridgeMarshal, NoReadersAndNoServiceAnswerAsPcscliteDoes) {
  std::int64_t ctx = 0;
  // This has to come before start: with no daemon running, establishing a context is what fails.
  EXPECT_EQ(bridge::establish_context(joined.client, SCARD_SCOPE_USER, nullptr, nullptr, &ctx),
            0x8010001Du);
  start({});
  ctx = context();
  std::uint32_t len = 64;
  char names[64];
  // The daemon runs but has no drivers. The service's code for no readers comes back as an
  // ordinary result; TearDown would fail the test if the bridge had counted it as a fault.
  EXPECT_EQ(bridge::list_readers(joined.client, ctx, nullptr, {names, &len}), 0x8010002Eu);
  EXPECT_EQ(bridge::is_valid_context(joined.client, ctx), 0u);
  EXPECT_EQ(bridge::release_context(joined.client, ctx), 0u);
  EXPECT_EQ(bridge::is_valid_context(joined.client, ctx), 0x80100003u);
  EXPECT_EQ(bridge::release_context(joined.client, ctx), 0x80100003u);
  EXPECT_EQ(bridge::establish_context(joined.client, SCARD_SCOPE_USER, nullptr, nullptr, nullptr),
            0x80100004u);
}

TEST_F(BridgeMarshal, ACardsStateAtrAndExchangesAnswerInWindowsTerms) {
  start();
  for (const CardBytes &atr : {atr_t0, atr_t1}) {
    // The protocol numbers are bits: 1 for T=0 and 2 for T=1. The 3 passed to connect below offers
    // both and leaves the choice to the service.
    const std::uint32_t protocol = atr == atr_t0 ? 1 : 2;
    ScriptedCard card(atr);
    // One answer for each transmit below: five bytes that fit the 16-byte buffer, then two bytes
    // that do not fit a buffer of one.
    card.answer({{0x01, 0x02, 0x03, 0x90, 0x00}, {0x61, 0x10}});
    ASSERT_TRUE(card.card.insert(daemon.netns(), 35963));
    ASSERT_TRUE(pcsc_wait_for_card(reader0, true, 5000));
    const std::int64_t ctx = context();
    std::int64_t handle = 0;
    std::uint32_t active = 0;
    ASSERT_EQ(bridge::connect(joined.client, ctx, reader0.c_str(), SCARD_SHARE_SHARED, 3, &handle,
                              &active),
              0u);
    EXPECT_EQ(active, protocol);

    // Windows numbers the state 0 to 6, the furthest state reached; pcsclite
    // sets a bit for each (and leaves a connected card "negotiable", 5).
    SCARDCONTEXT direct_ctx = 0;
    SCARDHANDLE direct = 0;
    DWORD direct_active = 0, direct_state = 0, direct_protocol = 0, no_len = 0;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &direct_ctx),
              SCARD_S_SUCCESS);
    ASSERT_EQ(
        SCardConnect(direct_ctx, reader0.c_str(), SCARD_SHARE_SHARED, 3, &direct, &direct_active),
        SCARD_S_SUCCESS);
    ASSERT_EQ(
        SCardStatus(direct, nullptr, &no_len, &direct_state, &direct_protocol, nullptr, &no_len),
        SCARD_S_SUCCESS);
    // The direct connection exists only to read pcsclite's raw state. The card must be left as it
    // is, since the bridge's shared handle goes on using it.
    SCardDisconnect(direct, SCARD_LEAVE_CARD);
    SCardReleaseContext(direct_ctx);
    std::uint32_t state = 0, status_protocol = 0, name_len = 64, atr_len = 33;
    char name[64];
    std::uint8_t atr_bytes[33];
    ASSERT_EQ(bridge::status(joined.client, handle, {name, &name_len}, &state, &status_protocol,
                             {atr_bytes, &atr_len}),
              0u);
    EXPECT_EQ(state, wire::state_to_win(static_cast<std::uint32_t>(direct_state)));
    // The line above would also hold if the conversion were wrong on both sides, so the expected
    // number is pinned here as well.
    EXPECT_EQ(state, 5u) << std::hex << direct_state;
    EXPECT_EQ(status_protocol, protocol);
    EXPECT_EQ(std::string(name, name_len), reader0 + '\0');
    EXPECT_EQ(CardBytes(atr_bytes, atr_bytes + atr_len), atr);
    // Two bytes cannot hold the four-byte ATR. The call fails, yet the length still comes back as
    // the size needed, and the outputs that were not asked for may be null.
    atr_len = 2;
    EXPECT_EQ(bridge::status(joined.client, handle, {nullptr, nullptr}, nullptr, nullptr,
                             {atr_bytes, &atr_len}),
              0x80100008u);
    EXPECT_EQ(atr_len, atr.size());

    const bridge::Pci pci{protocol, sizeof(bridge::Pci)};
    const std::uint8_t command[] = {0x00, 0xB0, 0x00, 0x00, 0x03};
    std::uint8_t response[16];
    std::uint32_t got = sizeof response;
    ASSERT_EQ(bridge::transmit(joined.client, handle, &pci, command, sizeof command, nullptr,
                               {response, &got}),
              0u);
    EXPECT_EQ(CardBytes(response, response + got), (CardBytes{0x01, 0x02, 0x03, 0x90, 0x00}));
    // A receive buffer too small for the answer: the service's code and length.
    got = 1;
    EXPECT_EQ(bridge::transmit(joined.client, handle, &pci, command, sizeof command, nullptr,
                               {response, &got}),
              0x80100008u);
    // The second command did reach the card although its answer did not fit, so a caller who
    // repeats it runs it twice.
    EXPECT_EQ(card.card.received().size(), 2u);

    EXPECT_EQ(bridge::disconnect(joined.client, handle, SCARD_UNPOWER_CARD), 0u);
    EXPECT_EQ(bridge::disconnect(joined.client, handle, SCARD_UNPOWER_CARD), 0x80100003u);
    // Emptying the reader gives the final connect its error and also frees the reader for the next
    // ATR in the loop.
    card.card.remove();
    ASSERT_TRUE(pcsc_wait_for_card(reader0, false, 5000));
    EXPECT_EQ(bridge::connect(joined.client, ctx, reader0.c_str(), SCARD_SHARE_SHARED, 3, &handle,
                              &active),
              0x8010000Cu);
  }
}

// Contexts a process leaves behind are released when its session ends.
TEST_F(BridgeMarshal, ASessionsContextsEndWithIt) {
  start();
  const std::int64_t ctx = context();
  // The bridge's context value is used on pcsclite directly, which works only because the helper
  // passes the service's own value through.
  EXPECT_EQ(SCardIsValidContext(static_cast<SCARDCONTEXT>(ctx)), SCARD_S_SUCCESS);
  // TearDown calls serve_end again on this session, so a second call must do no harm.
  bridge::serve_end(joined.session);
  EXPECT_NE(SCardIsValidContext(static_cast<SCARDCONTEXT>(ctx)), SCARD_S_SUCCESS);
}

// Every code the library describes, on every call, reaches the caller as
// the helper sent it, and the caller's outputs stay as the reply left them.
TEST(BridgeCodes, EveryServiceCodePassesUnchanged) {
  std::vector<std::uint32_t> codes;
  for (std::uint32_t c = 0; c < 0x2000; ++c)
    if (std::strcmp(scard_error_text(c), " ") != 0) codes.push_back(c);
  for (std::uint32_t c = 0x80100000; c < 0x80100100; ++c)
    if (std::strcmp(scard_error_text(c), " ") != 0) codes.push_back(c);
  // scard_error_text gives a single space for a code it does not describe. The fixed count keeps a
  // changed table or marker from quietly shrinking the list the loop runs over.
  ASSERT_EQ(codes.size(), 65u);
  for (std::uint32_t c : codes) {
    SCOPED_TRACE(c);
    Canned canned;
    wire::Writer w;
    w.u32(c);
    canned.reply = w.bytes;
    EXPECT_EQ(bridge::release_context(canned.client, 1), c);
    EXPECT_EQ(bridge::disconnect(canned.client, 1, 0), c);
    wire::Writer with_len;
    // The code, then a length of 9, then a zero in the place where the next test writes its data.
    // The caller's length goes from 64 to 9 for failing codes too.
    with_len.u32(c).u32(9).u32(0);
    canned.reply = with_len.bytes;
    std::uint32_t len = 64;
    char names[64];
    EXPECT_EQ(bridge::list_readers(canned.client, 1, nullptr, {names, &len}), c);
    EXPECT_EQ(len, 9u);
    EXPECT_TRUE(canned.faults.empty());
  }
}

TEST(BridgeFaults, WhatTheBridgeCannotCarryIsAFault) {
  Canned canned;
  wire::Writer ok;
  // Success, a length of 4 and four bytes: well formed for a list of readers, but too much for the
  // two-byte buffer below and too long for a call that expects a code alone.
  ok.u32(0).u32(4).blob("abcd", 4);
  canned.reply = ok.bytes;
  char small[2];
  std::uint32_t len = 2;
  // The calls run while the array is being filled, in the order written, so the faults are already
  // collected when the loop compares the results.
  struct Case {
    const char *what;
    std::uint32_t rv;
  } cases[] = {
      {"more bytes than the buffer holds",
       bridge::list_readers(canned.client, 1, nullptr, {small, &len})},
      {"a receive protocol record",
       [&] {
         bridge::Pci pci{1, 8};
         std::uint32_t n = 2;
         return bridge::transmit(canned.client, 1, &pci, nullptr, 0, &pci, {small, &n});
       }()},
      {"reserved arguments", bridge::establish_context(canned.client, 0, &len, nullptr, nullptr)},
      {"a reply of the wrong shape", bridge::release_context(canned.client, 1)},
  };
  for (const Case &c : cases) EXPECT_EQ(c.rv, wire::bridge_fault) << c.what;
  // One fault for each call: none goes unreported and none is reported twice.
  EXPECT_EQ(canned.faults.size(), 4u);

  canned.reply = wire::fault_reply("no such thing");
  EXPECT_EQ(bridge::disconnect(canned.client, 1, 0), wire::bridge_fault);
  // The client puts the name of the call in front of the helper's text.
  EXPECT_EQ(canned.faults.back(), "SCardDisconnect: no such thing");

  // The helper side: an operation it does not know, or a request cut short.
  bridge::ServeSession session;
  wire::Writer unknown;
  unknown.u32(99);
  const Bytes unknown_reply = bridge::serve(session, unknown.bytes);
  wire::Reader r(unknown_reply);
  EXPECT_EQ(r.u32(), wire::bridge_fault);
  wire::Writer cut;
  // A disconnect carries a handle and a disposition; this request ends after its first number.
  cut.op(wire::Op::disconnect).u32(1);
  const Bytes cut_reply = bridge::serve(session, cut.bytes);
  wire::Reader r2(cut_reply);
  EXPECT_EQ(r2.u32(), wire::bridge_fault);
}
