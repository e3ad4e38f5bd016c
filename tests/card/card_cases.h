// The card cases, shared by both targets: the card exports on the real PC/SC
// stack, a private pcscd with the vpcd reader driver and virtual cards that
// record every command reaching them. The including file first defines the
// fixture CardStack (a ::testing::Test and CardExports) with:
//   start(drivers = {{"Virtual PCD", 35963}})  a daemon with these drivers
//   stop_daemon()                              the daemon stops
//   new_card(atr, answers = {})                a card (TestCard &), not inserted
//   insert(card, port = 35963, reader = reader0), remove(card, reader = reader0)
//                                              and wait until the reader shows it
//   answer(card, answers), received(card), leave_after(card, n, ms)
//   run_hbcli(args)                            the sample host on the library
//
// The texts are byte for byte the same on both targets. Where the Windows
// service itself answers otherwise than pcsclite, the DLL under Wine shows
// pcsclite's answer (the bridge carries it unchanged); what Windows gives
// instead:
//   - a card handle already disconnected: Windows reports ERROR_INVALID_HANDLE
//     (0x00000006) where pcsclite reports SCARD_E_INVALID_HANDLE (0x80100003);
//   - the service stopping mid-session: Windows reports SCARD_E_SERVICE_STOPPED
//     (0x8010001E) or SCARD_E_NO_SERVICE; pcsclite, depending on the call,
//     SCARD_E_NO_SERVICE or SCARD_F_COMM_ERROR, and the cases accept any;
//   - reader names: Windows keeps them as Unicode and gives the A calls their
//     bytes in the ANSI code page (GBK on a Chinese system), pcsclite gives the
//     bytes as the driver named them; the cases use GBK bytes, the same both ways;
//   - the sample host's console lines end in CR LF on Windows; run_hbcli
//     gives them as LF.
#pragma once

#include <cstring>

#include "card_stack.h"

// Checks the card exports and the sample host against virtual cards by comparing return codes,
// texts and the bytes that reached the card. A typical case starts a daemon, queues answers on a
// card, inserts it, powers it on into a CardChannel record, transmits through that record and
// powers it down. Listing and power-on hand the caller a context that outlives a later failure in
// the same call and has to be released; a successful power-down clears it from the record. The Ret
// number in a failure text is 1 for the list, 2 for power-on and 3 for power-down, while a failed
// transmit puts plain GBK text into the response buffer.
TEST_F(CardStack, ReaderListNamesBothVpcdReadersInOrder) {
  start();
  intptr_t context = 0;
  char text[HB_CARD_LIST_TEXT_ROOM];
  ASSERT_EQ(list_fn(&context, text), 0) << text;
  // One driver entry brings two readers, numbered 00 00 and 00 01 after its name. Other cases rely
  // on this: a card in the first reader leaves the second one empty.
  EXPECT_EQ(std::string(text),
            ok_head + ",\n\t\"items\":\t[\"Virtual PCD 00 00\", \"Virtual PCD 00 01\"]\n}");
  // The context stays established and is the caller's.
  EXPECT_NE(context, 0);
  EXPECT_TRUE(context_is_valid(context));
  release(context);
}

// Each call asks the service afresh: readers that come and go, and a daemon
// that goes away, show in the next list as the service reports them.
TEST_F(CardStack, AReaderListChangingBetweenCallsIsReportedAsItIs) {
  struct Step {
    const char *what;
    std::vector<VpcdDriver> drivers;  // none: no daemon
    // Kept apart from the driver list because an empty list occurs both ways: with a daemon the
    // call succeeds with an empty array, without one it fails with Ret 1.
    bool daemon;
    int rc;
    std::string text;
  } steps[] = {
      {"two readers",
       {{"Virtual PCD", 35963}},
       true,
       0,
       ok_head + ",\n\t\"items\":\t[\"Virtual PCD 00 00\", \"Virtual PCD 00 01\"]\n}"},
      {"other readers",
       {{"Desk Reader", 35963}},
       true,
       0,
       ok_head + ",\n\t\"items\":\t[\"Desk Reader 00 00\", \"Desk Reader 00 01\"]\n}"},
      {"no daemon",
       {},
       false,
       -1,
       failure_json(1,
                    "SCardEstablishContext返回0x8010001D：The Smart card resource "
                    "manager is not running.")},
      {"no readers", {}, true, 0, ok_head + ",\n\t\"items\":\t[]\n}"},
  };
  for (const Step &step : steps) {
    // The second step calls start with no stop before it, so the sequence depends on start
    // replacing the drivers of the running daemon. The last step starts a daemon again after the
    // stop.
    if (step.daemon)
      start(step.drivers);
    else
      stop_daemon();
    // A new zero for each step: a context belongs to the daemon that gave it, and the daemon
    // changes between steps.
    intptr_t context = 0;
    char text[HB_CARD_LIST_TEXT_ROOM];
    // EXPECT rather than ASSERT, so a failing step is named and the remaining steps still run, as
    // does the release below.
    EXPECT_EQ(list_fn(&context, text), step.rc) << step.what;
    EXPECT_EQ(std::string(text), step.text) << step.what;
    release(context);
  }
}

TEST_F(CardStack, ReaderListIsEmptyWithoutReaderDrivers) {
  // The empty braces pass an empty driver list. Calling start with no argument would bring up the
  // default driver and its two readers.
  start({});
  intptr_t context = 0;
  char text[HB_CARD_LIST_TEXT_ROOM];
  // Having no readers counts as success: the return value is 0 and the items array is present but
  // empty.
  ASSERT_EQ(list_fn(&context, text), 0) << text;
  EXPECT_EQ(std::string(text), ok_head + ",\n\t\"items\":\t[]\n}");
  release(context);
}

// No start here: the reset in the fixture's SetUp must leave no daemon running. The call fails in
// its first step, SCardEstablishContext, so there is no context to release.
TEST_F(CardStack, ReaderListFailsWhenNoDaemonRuns) {
  intptr_t context = 0;
  char text[HB_CARD_LIST_TEXT_ROOM];
  EXPECT_EQ(list_fn(&context, text), -1);
  EXPECT_EQ(std::string(text),
            failure_json(1,
                         "SCardEstablishContext返回0x8010001D：The Smart card resource "
                         "manager is not running."));
}

TEST_F(CardStack, ReaderNamesPassThroughTheEscapesAndGbkBytes) {
  start({{gbk("读卡器") + "\tA", 35963}});
  intptr_t context = 0;
  char text[HB_CARD_LIST_TEXT_ROOM];
  ASSERT_EQ(list_fn(&context, text), 0) << text;
  // The driver's name holds a real tab byte; the expected JSON holds a backslash and a t in its
  // place. The GBK bytes before it must come through unchanged, neither escaped nor converted to
  // UTF-8.
  const std::string name = gbk("读卡器") + "\\tA";
  EXPECT_EQ(std::string(text),
            ok_head + ",\n\t\"items\":\t[\"" + name + " 00 00\", \"" + name + " 00 01\"]\n}");
  release(context);
}

TEST_F(CardStack, ReaderListLongerThanTheServiceBufferFails) {
  // Sixteen readers of 127 characters: 2049 characters with the NULs.
  std::vector<VpcdDriver> drivers;
  // Each name is 119 letters, a dash and a digit, 121 characters; the reader suffix such as " 00
  // 00" makes it 127, and 128 with its NUL. Two readers for each of eight drivers give 16 * 128 =
  // 2048, and the NUL closing the list makes 2049. The ports go up by two because each driver
  // shows two readers.
  for (unsigned i = 0; i < 8; ++i)
    drivers.push_back(
        {std::string(119, static_cast<char>('a' + i)) + "-" + std::to_string(i), 35963 + 2 * i});
  start(drivers);
  intptr_t context = 0;
  char text[HB_CARD_LIST_TEXT_ROOM];
  EXPECT_EQ(list_fn(&context, text), -1);
  EXPECT_EQ(std::string(text),
            failure_json(1,
                         "SCardListReaders返回0x80100008：The data buffer to receive returned "
                         "data is too small for the returned data."));
  // The failure came from SCardListReaders, after the context had been established, so the caller
  // still holds one and has to release it.
  release(context);
}

TEST_F(CardStack, PowerOnAnEmptyReaderFailsAndKeepsTheContext) {
  start();
  CardChannel ch{};
  char text[HB_CARD_POWER_ON_TEXT_ROOM];
  EXPECT_EQ(power_on_fn(&ch, reader0.c_str(), text), -1);
  EXPECT_EQ(std::string(text),
            failure_json(2,
                         "SCardConnect返回0x8010000C：The operation requires a Smart Card, "
                         "but no Smart Card is currently in the device."));
  // Power-on works in two steps, context first and then connection. When the second fails, the
  // record keeps the result of the first, and card and protocol stay at their zero values.
  EXPECT_NE(ch.context, 0);
  EXPECT_EQ(ch.card, 0);
  EXPECT_EQ(ch.protocol, nullptr);
  release(ch.context);
}

TEST_F(CardStack, PowerOnUnknownReaderFails) {
  start();
  CardChannel ch{};
  char text[HB_CARD_POWER_ON_TEXT_ROOM];
  EXPECT_EQ(power_on_fn(&ch, "No Such Reader", text), -1);
  EXPECT_EQ(std::string(text),
            failure_json(2,
                         "SCardConnect返回0x80100009：The specified reader name is not "
                         "recognized."));
  // As with the empty reader, only SCardConnect failed, so the context in the record is still the
  // caller's to release.
  release(ch.context);
}

TEST_F(CardStack, PowerOnReportsTheAtrAndTheProtocolItChose) {
  start();
  struct Case {
    CardBytes atr;
    // Compared as a pointer: the record must hold the address of the service's own protocol
    // record, not a copy with equal contents.
    const SCARD_IO_REQUEST *protocol;
  } cases[] = {{atr_t0, SCARD_PCI_T0}, {atr_t1, SCARD_PCI_T1}};
  for (const Case &c : cases) {
    TestCard &card = new_card(c.atr, {});
    insert(card);
    CardChannel ch{};
    power_on(power_on_fn, &ch, c.atr);
    EXPECT_NE(ch.context, 0);
    EXPECT_NE(ch.card, 0);
    EXPECT_EQ(ch.protocol, c.protocol);

    char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
    // ASSERT, because the second power-down below makes sense only when the first one really gave
    // up the card handle.
    ASSERT_EQ(power_down_fn(&ch, text), 0) << text;
    EXPECT_EQ(std::string(text), ok_head + "\n}");
    // Success clears both handles, so a host that releases the context of a record after
    // power-down finds 0 there and not a stale handle.
    EXPECT_EQ(ch.context, 0);
    EXPECT_EQ(ch.card, 0);

    // The card handle is gone now: the disconnect fails, the record stays.
    const CardChannel before = ch;
    EXPECT_EQ(power_down_fn(&ch, text), -1);
    EXPECT_EQ(std::string(text),
              failure_json(3, "SCardDisconnect返回0x80100003：The supplied handle was invalid"));
    EXPECT_EQ(std::memcmp(&before, &ch, sizeof ch), 0);
    // Both cards use the same reader, so the first must be out before the next round inserts the
    // second.
    remove(card);
  }
}

// One row of an exchange table: what the host sends, what the card replies and what the card must
// have seen. Two commands in card_received mean that the library made a follow-up exchange by
// itself; the host sees only the final answer.
struct Exchange {
  const char *what;
  CardBytes command;
  std::vector<CardBytes> card_answers;  // in turn
  std::vector<CardBytes> card_received;
  // The return value of transmit: the number of response bytes, status word included. Four data
  // bytes and 90 00 give 6.
  int result;
  CardBytes response;
};

class CardExchange : public CardStack {
 protected:
  // Runs all rows in one session on one card, so a row also shows that the exchange before it left
  // the connection usable. The power-down at the end must still succeed.
  void run(const CardBytes &atr, const std::vector<Exchange> &cases) {
    start();
    TestCard &card = new_card(atr);
    insert(card);
    CardChannel ch{};
    power_on(power_on_fn, &ch, atr);
    // The card's log grows over the whole session. This counts the commands already checked, so
    // that each row is compared with its own part of the log.
    std::size_t seen = 0;
    for (const Exchange &c : cases) {
      // The queue has to be loaded before the transmit. A row with a follow-up needs two answers,
      // the first being the 61xx or 6Cxx that triggers it.
      answer(card, c.card_answers);
      unsigned char response[HB_CARD_RESPONSE_ROOM];
      const CardChannel before = ch;
      const int n =
          transmit_fn(&ch, c.command.data(), static_cast<int>(c.command.size()), response);
      EXPECT_EQ(n, c.result) << c.what;
      // The buffer is not initialised, so just the first n bytes are read. A wrong n has already
      // been reported above.
      if (n > 0) {
        EXPECT_EQ(CardBytes(response, response + n), c.response) << c.what;
      }
      const auto got = received(card);
      EXPECT_EQ(std::vector<CardBytes>(got.begin() + static_cast<long>(seen), got.end()),
                c.card_received)
          << c.what;
      seen = got.size();
      // An exchange must leave context, card and protocol as they were, whatever the card
      // answered.
      EXPECT_EQ(std::memcmp(&before, &ch, sizeof ch), 0) << c.what;
    }
    char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
    EXPECT_EQ(power_down_fn(&ch, text), 0) << text;
  }
};

TEST_F(CardExchange, UnderT0) {
  // 28 is 0x1C, the length announced by the answer 61 1C below. GET RESPONSE then asks for 1C
  // bytes, and the card gives 28 bytes of data and the status word, 30 in all.
  CardBytes data28(28, 0x5A);
  CardBytes answer30 = data28;
  answer30.insert(answer30.end(), {0x90, 0x00});
  // Under T=0 a command with both data and Le goes out without its Le: 00 A4 04 00 02 3F 00 00
  // reaches the card as seven bytes. A two-byte answer 61xx is followed by 00 C0 00 00 xx, and
  // 6Cxx by the command again with xx as Le. The byte replaces the last one where an Le was sent
  // (08 becomes 04) and is appended where none was (80 CA 9F 7F becomes 80 CA 9F 7F 2D). The
  // status is looked at once, and in an answer of exactly two bytes.
  run(atr_t0, {
                  {"plain success",
                   {0x00, 0xA4, 0x00, 0x00},
                   {{0x90, 0x00}},
                   {{0x00, 0xA4, 0x00, 0x00}},
                   2,
                   {0x90, 0x00}},
                  {"an error status word is returned as it is",
                   {0x00, 0xB0, 0x00, 0x00, 0x10},
                   {{0x6A, 0x82}},
                   {{0x00, 0xB0, 0x00, 0x00, 0x10}},
                   2,
                   {0x6A, 0x82}},
                  {"Le dropped, then GET RESPONSE",
                   {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00},
                   {{0x61, 0x1C}, answer30},
                   {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}, {0x00, 0xC0, 0x00, 0x00, 0x1C}},
                   30,
                   answer30},
                  {"6Cxx on header and Le: Le replaced",
                   {0x00, 0x84, 0x00, 0x00, 0x08},
                   {{0x6C, 0x04}, {1, 2, 3, 4, 0x90, 0x00}},
                   {{0x00, 0x84, 0x00, 0x00, 0x08}, {0x00, 0x84, 0x00, 0x00, 0x04}},
                   6,
                   {1, 2, 3, 4, 0x90, 0x00}},
                  {"6Cxx on a header alone: Le appended",
                   {0x80, 0xCA, 0x9F, 0x7F},
                   {{0x6C, 0x2D}, {0x90, 0x00}},
                   {{0x80, 0xCA, 0x9F, 0x7F}, {0x80, 0xCA, 0x9F, 0x7F, 0x2D}},
                   2,
                   {0x90, 0x00}},
                  {"6Cxx on a command with data: Le appended",
                   {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00},
                   {{0x6C, 0x12}, {0x90, 0x00}},
                   {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00},
                    {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x12}},
                   2,
                   {0x90, 0x00}},
                  {"6Cxx on data and Le, Le dropped first: Le appended again",
                   {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00},
                   {{0x6C, 0x12}, {0x90, 0x00}},
                   {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00},
                    {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x12}},
                   2,
                   {0x90, 0x00}},
                  {"one follow-up only: a second 61xx is returned",
                   {0x00, 0xB2, 0x01, 0x0C, 0x00},
                   {{0x61, 0x10}, {0x61, 0x08}},
                   {{0x00, 0xB2, 0x01, 0x0C, 0x00}, {0x00, 0xC0, 0x00, 0x00, 0x10}},
                   2,
                   {0x61, 0x08}},
                  {"a longer answer ending 61xx is data",
                   {0x00, 0xB0, 0x00, 0x00, 0x03},
                   {{0x01, 0x61, 0x1C}},
                   {{0x00, 0xB0, 0x00, 0x00, 0x03}},
                   3,
                   {0x01, 0x61, 0x1C}},
              });
}

TEST_F(CardExchange, UnderT1) {
  // Differs from T=0 where a command has data and Le: it goes out whole, so after 6C 12 the last
  // byte 00 is replaced by 12. The resent bytes equal those under T=0, where the same value is
  // appended to the shortened command. The limit of one follow-up holds here too: after 6C 04 and
  // 6C 02 the host gets 6C 02 and no third command is sent.
  run(atr_t1, {
                  {"data and Le sent whole",
                   {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00},
                   {{0x90, 0x00}},
                   {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00}},
                   2,
                   {0x90, 0x00}},
                  {"6Cxx on data and Le: Le replaced",
                   {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00},
                   {{0x6C, 0x12}, {0xAB, 0x90, 0x00}},
                   {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00},
                    {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x12}},
                   3,
                   {0xAB, 0x90, 0x00}},
                  {"6Cxx on a command with data: Le appended",
                   {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00},
                   {{0x6C, 0x12}, {0x90, 0x00}},
                   {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00},
                    {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x12}},
                   2,
                   {0x90, 0x00}},
                  {"6Cxx on header and Le: Le replaced",
                   {0x00, 0x84, 0x00, 0x00, 0x08},
                   {{0x6C, 0x04}, {1, 2, 3, 4, 0x90, 0x00}},
                   {{0x00, 0x84, 0x00, 0x00, 0x08}, {0x00, 0x84, 0x00, 0x00, 0x04}},
                   6,
                   {1, 2, 3, 4, 0x90, 0x00}},
                  {"61xx brings GET RESPONSE under T=1 too",
                   {0x00, 0xB0, 0x00, 0x00, 0x00},
                   {{0x61, 0x02}, {0x11, 0x22, 0x90, 0x00}},
                   {{0x00, 0xB0, 0x00, 0x00, 0x00}, {0x00, 0xC0, 0x00, 0x00, 0x02}},
                   4,
                   {0x11, 0x22, 0x90, 0x00}},
                  {"one follow-up only: a second 6Cxx is returned",
                   {0x00, 0x84, 0x00, 0x00, 0x08},
                   {{0x6C, 0x04}, {0x6C, 0x02}},
                   {{0x00, 0x84, 0x00, 0x00, 0x08}, {0x00, 0x84, 0x00, 0x00, 0x04}},
                   2,
                   {0x6C, 0x02}},
              });
}

TEST_F(CardStack, TheCommandMayShareTheResponseBuffer) {
  start();
  TestCard &card = new_card(atr_t1);
  insert(card);
  CardChannel ch{};
  power_on(power_on_fn, &ch, atr_t1);
  answer(card, {{0x6C, 0x04}, {1, 2, 3, 4, 0x90, 0x00}});
  // The same memory is input and output. The card's first answer 6C 04 must not overwrite the
  // command before the resend is built from it; otherwise the resend would begin 6C 04 in place of
  // 00 84.
  unsigned char buffer[HB_CARD_RESPONSE_ROOM] = {0x00, 0x84, 0x00, 0x00, 0x08};
  EXPECT_EQ(transmit_fn(&ch, buffer, 5, buffer), 6);
  // The second entry proves that header and length survived the first answer: just the last byte
  // changed, from 08 to 04.
  EXPECT_EQ(received(card), (std::vector<CardBytes>{{0x00, 0x84, 0x00, 0x00, 0x08},
                                                    {0x00, 0x84, 0x00, 0x00, 0x04}}));
  char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
  EXPECT_EQ(power_down_fn(&ch, text), 0) << text;
}

TEST_F(CardStack, ACardRemovedBeforeTheExchangeGivesTheServicesText) {
  start();
  TestCard &card = new_card(atr_t0, {});
  insert(card);
  CardChannel ch{};
  power_on(power_on_fn, &ch, atr_t0);
  // The removal waits until the reader shows it, so the service already knows that the card is
  // gone and the error code below is fixed. The case where the card leaves during an exchange
  // cannot count on that.
  remove(card);

  const CardChannel before = ch;
  const unsigned char command[] = {0x00, 0xA4, 0x00, 0x00};
  unsigned char response[HB_CARD_RESPONSE_ROOM];
  EXPECT_EQ(transmit_fn(&ch, command, sizeof command, response), -1);
  // The response buffer doubles as the error buffer: after -1 it holds a NUL-terminated GBK text,
  // not card bytes and not JSON.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(response)),
            gbk("SCardTransmit返回0x80100069：The smart card has been removed, so that further "
                "communication is not possible."));
  EXPECT_EQ(std::memcmp(&before, &ch, sizeof ch), 0);
  char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
  // The result is not checked. If the power-down succeeds it clears the context; if it fails the
  // record keeps it, and the release that follows takes whatever is left.
  power_down_fn(&ch, text);
  release(ch.context);
}

// A follow-up exchange that fails: the card answers it with more than the
// 1024 bytes of room the service is told of.
TEST_F(CardStack, AFailingFollowUpNamesBothExchanges) {
  start();
  const CardBytes too_long(1100, 0x33);
  // The card's first answer triggers the follow-up, and resent is the command that must then reach
  // it. The text has to name both in hex, first the status word and then the bytes sent. In the
  // third row T=0 drops the Le 00 and 6C FF appends FF, hence 00A40400023F00FF.
  struct Case {
    CardBytes atr, command, first;
    CardBytes resent;
    const char *utf8;
  } cases[] = {
      {atr_t0,
       {0x00, 0xB0, 0x00, 0x00, 0x00},
       {0x61, 0x1C},
       {0x00, 0xC0, 0x00, 0x00, 0x1C},
       "卡片返回611C,发送00C000001C时SCardTransmit返回0x80100008：The data buffer to receive "
       "returned data is too small for the returned data."},
      {atr_t1,
       {0x00, 0x84, 0x00, 0x00, 0x08},
       {0x6C, 0x04},
       {0x00, 0x84, 0x00, 0x00, 0x04},
       "卡片返回6C04,发送0084000004时SCardTransmit返回0x80100008：The data buffer to receive "
       "returned data is too small for the returned data."},
      {atr_t0,
       {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00},
       {0x6C, 0xFF},
       {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0xFF},
       "卡片返回6CFF,发送00A40400023F00FF时SCardTransmit返回0x80100008：The data buffer to "
       "receive returned data is too small for the returned data."},
  };
  for (const Case &c : cases) {
    // The short answer comes first and the oversized one second, so the first exchange succeeds
    // and the failure belongs to the follow-up.
    TestCard &card = new_card(c.atr, {c.first, too_long});
    insert(card);
    CardChannel ch{};
    power_on(power_on_fn, &ch, c.atr);
    const CardChannel before = ch;
    unsigned char response[HB_CARD_RESPONSE_ROOM];
    EXPECT_EQ(transmit_fn(&ch, c.command.data(), static_cast<int>(c.command.size()), response), -1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(response)), gbk(c.utf8));
    // The card did get the follow-up command; what failed was taking its answer back.
    EXPECT_EQ(received(card).back(), c.resent);
    EXPECT_EQ(std::memcmp(&before, &ch, sizeof ch), 0);
    char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
    // A failed exchange does not end the session: the card is still connected and can be powered
    // down normally.
    EXPECT_EQ(power_down_fn(&ch, text), 0) << text;
    remove(card);
  }
}

TEST_F(CardStack, TheLongestFailingResendFitsTheResponseRoom) {
  start();
  TestCard &card = new_card(atr_t1, {{0x6C, 0x10}, CardBytes(1100, 0x33)});
  insert(card);
  CardChannel ch{};
  power_on(power_on_fn, &ch, atr_t1);
  // Extended length: 00 D6 00 00, Lc 00 03 F8 and 1016 data bytes, no Le.
  CardBytes command = {0x00, 0xD6, 0x00, 0x00, 0x00, 0x03, 0xF8};
  // Lc 03 F8 is 1016. With seven bytes before the data the command is 1023 bytes long, and the Le
  // from 6C 10 brings the resend to 1024, exactly the size of the resend buffer. The cast keeps
  // the low byte, so the data counts 00 to FF over and over.
  for (int i = 0; i < 1016; ++i) command.push_back(static_cast<std::uint8_t>(i));
  CardBytes resent = command;
  resent.push_back(0x10);
  ASSERT_EQ(resent.size(), 1024u);
  // The error text quotes the whole resend, so its 1024 bytes become 2048 hex digits between the
  // two pieces of Chinese text.
  const std::string hex = hex_encode_text(resent);
  const std::string expected =
      gbk("卡片返回6C10,发送") + hex +
      gbk("时SCardTransmit返回0x80100008：The data buffer to receive returned data is too small "
          "for the returned data.");
  unsigned char response[HB_CARD_RESPONSE_ROOM];
  // A fill pattern to show how far the library writes: the bytes after the text's NUL must still
  // be 0x7E afterwards.
  std::memset(response, 0x7E, sizeof response);
  EXPECT_EQ(transmit_fn(&ch, command.data(), static_cast<int>(command.size()), response), -1);
  const std::string text(reinterpret_cast<char *>(response));
  EXPECT_EQ(text, expected);
  ASSERT_LT(text.size(), sizeof response);
  // Starts one past the NUL, which stands at index text.size() and belongs to the text.
  for (std::size_t i = text.size() + 1; i < sizeof response; ++i)
    ASSERT_EQ(response[i], 0x7E) << "byte " << i << " past the text";
  // Two entries show that a resend which just fits is really sent; the failure is in the answer of
  // 1100 bytes.
  EXPECT_EQ(received(card), (std::vector<CardBytes>{command, resent}));
  char down[HB_CARD_POWER_DOWN_TEXT_ROOM];
  EXPECT_EQ(power_down_fn(&ch, down), 0) << down;
}

TEST_F(CardStack, AResendTooLongForItsBufferEndsWithAText) {
  start();
  // One queued answer is enough, because the library must give up before a second exchange.
  TestCard &card = new_card(atr_t1, {{0x6C, 0x10}});
  insert(card);
  CardChannel ch{};
  power_on(power_on_fn, &ch, atr_t1);
  // Extended length: 00 D6 00 00, Lc 00 04 00 and 1024 data bytes.
  CardBytes command = {0x00, 0xD6, 0x00, 0x00, 0x00, 0x04, 0x00};
  // 7 + 1024 = 1031 bytes, which still go out as the first exchange. The Le from 6C 10 would make
  // 1032, more than the 1024 bytes of the resend buffer.
  command.resize(command.size() + 1024, 0xA5);
  unsigned char response[HB_CARD_RESPONSE_ROOM];
  // With no zero byte in the buffer beforehand, the end of the text read below must have been
  // written by the library.
  std::memset(response, 0x7E, sizeof response);
  EXPECT_EQ(transmit_fn(&ch, command.data(), static_cast<int>(command.size()), response), -1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(response)),
            gbk("卡片返回6C10,重发命令1032字节,超过1024字节的重发缓冲区"));
  // The card saw the original command and nothing after it: the length is checked before the
  // resend is sent, and no shortened command goes out.
  EXPECT_EQ(received(card), std::vector<CardBytes>{command});
  char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
  EXPECT_EQ(power_down_fn(&ch, text), 0) << text;
}

TEST_F(CardStack, TheDaemonStoppingMidSessionGivesTextsNotCrashes) {
  start();
  TestCard &card = new_card(atr_t0, {});
  insert(card);
  CardChannel ch{};
  power_on(power_on_fn, &ch, atr_t0);
  stop_daemon();

  const unsigned char command[] = {0x00, 0xA4, 0x00, 0x00};
  unsigned char response[HB_CARD_RESPONSE_ROOM];
  EXPECT_EQ(transmit_fn(&ch, command, sizeof command, response), -1);
  const std::string transmit_text(reinterpret_cast<char *>(response));
  // Compares the beginning only, since the code after 0x depends on how the service reports its
  // own stop. rfind with position 0 tests for a prefix.
  EXPECT_EQ(transmit_text.rfind(gbk("SCardTransmit返回0x"), 0), 0u) << transmit_text;

  char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
  EXPECT_EQ(power_down_fn(&ch, text), -1);
  // Fixes Ret 3 and the start of a service call's name, but neither which call failed nor its
  // code.
  EXPECT_EQ(std::string(text).rfind("{\n\t\"Ret\":\t3,\n\t\"Msg\":\t\"SCard", 0), 0u) << text;
  char list[HB_CARD_LIST_TEXT_ROOM];
  intptr_t context = 0;
  // A new context is asked for here, so the outcome is the fixed no-daemon text, unlike the calls
  // above that use the old session.
  EXPECT_EQ(list_fn(&context, list), -1);
  EXPECT_EQ(std::string(list),
            failure_json(1,
                         "SCardEstablishContext返回0x8010001D：The Smart card resource "
                         "manager is not running."));
  // The record still holds the context, as every failure leaves it; it is
  // the host's to release.
  EXPECT_NE(ch.context, 0);
  release(ch.context);
}

TEST_F(CardStack, MissingArgumentsAreRefusedWithTheInvalidParameterText) {
  start();
  const std::string invalid =
      "0x80100004：One or more of the supplied parameters could not be "
      "properly interpreted";
  char text[HB_CARD_LIST_TEXT_ROOM];
  EXPECT_EQ(list_fn(nullptr, text), -1);
  EXPECT_EQ(std::string(text), failure_json(1, "SCardEstablishContext返回" + invalid));
  EXPECT_EQ(power_on_fn(nullptr, reader0.c_str(), text), -1);
  EXPECT_EQ(std::string(text), failure_json(2, "SCardEstablishContext返回" + invalid));
  CardChannel ch{};
  EXPECT_EQ(power_on_fn(&ch, nullptr, text), -1);
  // The text names SCardConnect, not SCardEstablishContext: the context is made before the missing
  // reader name is refused, which is why the record has one to release.
  EXPECT_EQ(std::string(text), failure_json(2, "SCardConnect返回" + invalid));
  release(ch.context);
  EXPECT_EQ(power_down_fn(nullptr, text), -1);
  EXPECT_EQ(std::string(text), failure_json(3, "SCardDisconnect返回" + invalid));

  // No buffer: nothing is done.
  intptr_t context = 0;
  EXPECT_EQ(list_fn(&context, nullptr), -1);
  // With no place for a text the call must stop before it asks for a context; the caller would
  // otherwise own a handle after a failure that nothing explains.
  EXPECT_EQ(context, 0);

  const unsigned char command[] = {0x00, 0xA4, 0x00, 0x00};
  unsigned char response[HB_CARD_RESPONSE_ROOM];
  // The handles are made up and the protocol pointer leads to the command bytes, which are not a
  // protocol record. The expected code is 0x80100004, not the 0x80100003 that a dead card handle
  // gives on power-down.
  const CardChannel garbage{1, 1, command};
  struct Case {
    const CardChannel *channel;
    const unsigned char *command;
    int length;
  } cases[] = {
      {nullptr, command, 4}, {&ch, nullptr, 4}, {&ch, command, -1}, {&garbage, command, 4}};
  for (const Case &c : cases) {
    EXPECT_EQ(transmit_fn(const_cast<CardChannel *>(c.channel), c.command, c.length, response), -1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(response)), gbk("SCardTransmit返回" + invalid));
  }
  // Without a response buffer there is nowhere to put a text, so the return value is the whole
  // report.
  EXPECT_EQ(transmit_fn(&ch, command, 4, nullptr), -1);
}

TEST_F(CardStack, TheSampleHostDrivesACard) {
  start();
  TestCard &card = new_card(atr_t1);
  insert(card);
  // Three answers serve two commands: the first command uses up 6C 04 and the data that follows
  // it, the second gets 6A 82.
  answer(card, {{0x6C, 0x04}, {1, 2, 3, 4, 0x90, 0x00}, {0x6A, 0x82}});
  // One line per direction of each exchange: data, a space, the status word.
  const CliRun run = run_hbcli("card apdu \"Virtual PCD 00 00\" 0084000008 00B2010C00");
  // A status word such as 6A 82 is an ordinary result for the host: without an expected pattern to
  // compare with, it does not change the exit status.
  EXPECT_EQ(run.status, 0);
  // The output shows the command as the user gave it, with 08, and the final answer. The resend
  // with 04 appears in the card's log but not here.
  EXPECT_EQ(run.out, "> 0084000008\n< 01020304 9000\n> 00B2010C00\n< 6A82\n");
  EXPECT_EQ(received(card), (std::vector<CardBytes>{{0x00, 0x84, 0x00, 0x00, 0x08},
                                                    {0x00, 0x84, 0x00, 0x00, 0x04},
                                                    {0x00, 0xB2, 0x01, 0x0C, 0x00}}));
  // The reader by its index in the list.
  answer(card, {{0x90, 0x00}});
  const CliRun by_index = run_hbcli("card apdu -r 0 00A40400");
  EXPECT_EQ(by_index.status, 0);
  EXPECT_EQ(by_index.out, "> 00A40400\n< 9000\n");
  // The index counts from 0, so 0 and 1 are valid for two readers and 2 is the first one out of
  // range.
  EXPECT_EQ(run_hbcli("card apdu -r 2 00A40400").status, 1) << "there are two readers";
}

TEST_F(CardStack, TheSampleHostListsTheReadersAndReadsAnAtr) {
  start();
  TestCard &card = new_card(atr_t0);
  insert(card);
  // Kept as UTF-8 for two uses below: failure_json builds the library's own text from it for
  // --raw, and the last row joins it into the JSON unconverted.
  const std::string no_card =
      "SCardConnect返回0x8010000C：The operation requires a Smart Card, but no Smart Card is "
      "currently in the device.";
  // The expected output is the library's text with one line end added by the host. The card sits
  // in the first reader, so rows naming 00 01 show the failure on an empty reader, with exit
  // status 1.
  struct Case {
    const char *args;
    int status;
    std::string out;
  } cases[] = {
      {"card list", 0,
       ok_head + ",\n\t\"items\":\t[\"Virtual PCD 00 00\", \"Virtual PCD 00 01\"]\n}\n"},
      // One JSON document: the power-on text.
      {"card atr \"Virtual PCD 00 00\"", 0, ok_head + ",\n\t\"ATR\":\t\"3B021450\"\n}\n"},
      {"card atr -r 0", 0, ok_head + ",\n\t\"ATR\":\t\"3B021450\"\n}\n"},
      // The library's GBK bytes with --raw, the terminal's UTF-8 without.
      {"card atr --raw \"Virtual PCD 00 01\"", 1, failure_json(2, no_card) + "\n"},
      {"card atr \"Virtual PCD 00 01\"", 1,
       "{\n\t\"Ret\":\t2,\n\t\"Msg\":\t\"" + no_card + "\"\n}\n"},
  };
  for (const Case &c : cases) {
    const CliRun run = run_hbcli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.out, c.out) << c.args;
  }
  // Listing the readers and reading the ATR must send no command to the card.
  EXPECT_TRUE(received(card).empty());
}

// A script file in the test's folder, removed again at the end.
struct ScriptFile {
  std::string name;
  ScriptFile(const char *n, const std::string &text) : name(n) {
    // Binary mode writes the line ends exactly as given. Text mode on Windows would turn each LF
    // into CR LF, and the mixed line ends of the script would be lost.
    std::FILE *f = std::fopen(name.c_str(), "wb");
    if (f != nullptr) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
  }
  ~ScriptFile() { std::remove(name.c_str()); }
};

// Scripts: any-byte and any-head patterns, comments, reset, the first
// mismatch ending the run unless told to go on, a bad script refused before
// the card is touched.
TEST_F(CardStack, TheSampleHostRunsAScript) {
  start();
  TestCard &card = new_card(atr_t1);
  insert(card);
  const ScriptFile script("card_script_test.apdu",
                          "# select, then read\n"
                          "00A4040002A000 *9000   # status word only\n"
                          "\r\n"
                          "reset\n"
                          "00B0000004 01..0304\n"
                          "00B0000004 6A82\n"
                          "00B0000002\n");
  answer(
      card,
      {{0x6F, 0x01, 0x02, 0x90, 0x00}, {0x01, 0x77, 0x03, 0x04}, {0x90, 0x00}, {0x55, 0x90, 0x00}});
  CliRun run = run_hbcli("card script \"Virtual PCD 00 00\" " + script.name);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "> 00A4040002A000\n< 6F0102 9000\nreset\n> 00B0000004\n< 0177 0304\n"
            "> 00B0000004\n< 9000\n! line 6: expected 6A82\n");
  // The script's reset line is not a command, so it adds nothing to the card's log.
  EXPECT_EQ(received(card).size(), 3u) << "the run stops at the first mismatch";

  // Replaces the queue. The first run stopped before using 55 90 00, and a leftover answer would
  // otherwise be the first one of this run.
  answer(card, {{0x90, 0x00}, {0x01, 0x77, 0x03, 0x04}, {0x90, 0x00}, {0x55, 0x90, 0x00}});
  run = run_hbcli("card script --keep-going -r 0 " + script.name);
  // Going on after a mismatch does not forgive it: the last command is sent as well, but the exit
  // status is still 1.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "> 00A4040002A000\n< 9000\nreset\n> 00B0000004\n< 0177 0304\n"
            "> 00B0000004\n< 9000\n! line 6: expected 6A82\n> 00B0000002\n< 55 9000\n");

  const ScriptFile good("card_script_good.apdu", "00A4040002A000 *9000\n00B0000002 ..9000\n");
  answer(card, {{0x62, 0x00, 0x90, 0x00}, {0x55, 0x90, 0x00}});
  run = run_hbcli("card script -r 0 " + good.name);
  EXPECT_EQ(run.status, 0) << run.out;

  // The log still holds the commands of earlier runs, so the check is for no growth rather than
  // for an empty log.
  const std::size_t before = received(card).size();
  // G is not a hex digit, so the pattern cannot be parsed. The command before it is valid, yet not
  // even its line may be printed.
  const ScriptFile bad("card_script_bad.apdu", "00A4040002A000 9G00\n");
  run = run_hbcli("card script -r 0 " + bad.name);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(received(card).size(), before) << "a bad script is refused before the card is touched";
}

// The card answers 61 1C and leaves the reader at once. Whether the daemon
// has seen it leave when GET RESPONSE arrives is its polling's race: it then
// reports the removal, otherwise the failed exchange itself. A third answer
// of the stack comes under load: the virtual reader finds the card's
// connection closed only as it reads the answer and reports an exchange with
// no bytes, which the library passes on as a response of length 0.
TEST_F(CardStack, ACardLeavingAfterItsFirstAnswerFailsTheGetResponse) {
  start();
  TestCard &card = new_card(atr_t0, {{0x61, 0x1C}});
  // Set before the card goes in, so that it is already in force when the first command arrives.
  leave_after(card, 1, 600);
  insert(card);
  CardChannel ch{};
  power_on(power_on_fn, &ch, atr_t0);
  const unsigned char command[] = {0x00, 0xB0, 0x00, 0x00, 0x00};
  unsigned char response[HB_CARD_RESPONSE_ROOM];
  // When the result is 0 the library may leave no text, and the string built below needs a zero
  // byte to end on.
  std::memset(response, 0, sizeof response);
  const int got = transmit_fn(&ch, command, sizeof command, response);
  EXPECT_TRUE(got == -1 || got == 0) << got;
  const std::string text(reinterpret_cast<char *>(response));
  const std::string removed =
      gbk("卡片返回611C,发送00C000001C时SCardTransmit返回0x80100069：The smart card has been "
          "removed, so that further communication is not possible.");
  const std::string not_transacted =
      gbk("卡片返回611C,发送00C000001C时SCardTransmit返回0x80100016：An attempt was made to end "
          "a non-existent transaction.");
  // The text is compared for -1 alone; a response of length 0 is not an error to the library and
  // carries none.
  if (got == -1) {
    EXPECT_TRUE(text == removed || text == not_transacted) << text;
  }
  // In all of the outcomes GET RESPONSE never reached the card, although the error texts name it
  // as sent.
  EXPECT_EQ(received(card), (std::vector<CardBytes>{{0x00, 0xB0, 0x00, 0x00, 0x00}}));
  char down[HB_CARD_POWER_DOWN_TEXT_ROOM];
  // The result depends on what the service has noticed by now, so it is not checked. The release
  // then takes the context if the record still holds one.
  power_down_fn(&ch, down);
  release(ch.context);
}
