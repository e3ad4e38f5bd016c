// The card exports on the real PC/SC stack: a private pcscd with the vpcd
// reader driver, and virtual cards of the tests' own that record every
// command reaching them. The library is loaded as a host loads it.
#include <gtest/gtest.h>

#include <winscard.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "gbk.h"
#include "hostbridge.h"
#include "pcscd.h"
#include "support/library.h"
#include "virtual_card.h"

namespace {

const std::string reader0 = "Virtual PCD 00 00";
const std::string reader1 = "Virtual PCD 00 01";
const CardBytes atr_t0 = {0x3B, 0x02, 0x14, 0x50};
// TD1 names T=1 as the only protocol; TCK closes the ATR.
const CardBytes atr_t1 = {0x3B, 0x80, 0x01, 0x81};

const std::string ok_head = "{\n\t\"Ret\":\t0,\n\t\"Msg\":\t\"OK\"";

std::string failure_json(int ret, const std::string &utf8_msg) {
  return "{\n\t\"Ret\":\t" + std::to_string(ret) + ",\n\t\"Msg\":\t\"" + gbk(utf8_msg) + "\"\n}";
}

// A card whose answers the test scripts case by case.
struct ScriptedCard {
  std::mutex m;
  std::deque<CardBytes> script;
  VirtualCard card;
  explicit ScriptedCard(CardBytes atr)
      : card(std::move(atr), [this](const CardBytes &) {
          std::lock_guard<std::mutex> lock(m);
          if (script.empty()) return CardBytes{0x6F, 0x00};
          CardBytes next = script.front();
          script.pop_front();
          return next;
        }) {}
  void answer(std::vector<CardBytes> answers) {
    std::lock_guard<std::mutex> lock(m);
    script.assign(answers.begin(), answers.end());
  }
};

class CardStack : public ::testing::Test {
 protected:
  void SetUp() override { pcsc_client_socket(); }
  void TearDown() override { daemon.stop(); }

  void start(std::vector<VpcdDriver> drivers = {{"Virtual PCD", 35963}}) {
    std::string error;
    ASSERT_TRUE(daemon.start(drivers, &error)) << error;
  }
  void insert(VirtualCard &card, unsigned port = 35963, const std::string &reader = reader0) {
    ASSERT_TRUE(card.insert(daemon.netns(), port));
    ASSERT_TRUE(pcsc_wait_for_card(reader, true, 5000)) << "no card seen in " << reader;
  }
  // PowerOn, which must succeed, with the card's ATR in its text.
  void power_on(CardChannel *ch, const CardBytes &atr, const std::string &reader = reader0) {
    char text[HB_CARD_POWER_ON_TEXT_ROOM];
    ASSERT_EQ(power_on_fn(ch, reader.c_str(), text), 0) << text;
    std::string hex;
    for (auto b : atr) {
      char h[3];
      std::snprintf(h, sizeof h, "%02X", b);
      hex += h;
    }
    EXPECT_EQ(std::string(text), ok_head + ",\n\t\"ATR\":\t\"" + hex + "\"\n}");
  }

  Pcscd daemon;
  decltype(&GetCardListReader) list_fn = HB_EXPORT_FN(GetCardListReader);
  decltype(&PowerOn) power_on_fn = HB_EXPORT_FN(PowerOn);
  decltype(&PowerDown) power_down_fn = HB_EXPORT_FN(PowerDown);
  decltype(&CardTransmit) transmit_fn = HB_EXPORT_FN(CardTransmit);
};

void release(intptr_t context) {
  if (context != 0) SCardReleaseContext(static_cast<SCARDCONTEXT>(context));
}

}  // namespace

TEST_F(CardStack, ReaderListNamesBothVpcdReadersInOrder) {
  start();
  intptr_t context = 0;
  char text[HB_CARD_LIST_TEXT_ROOM];
  ASSERT_EQ(list_fn(&context, text), 0) << text;
  EXPECT_EQ(std::string(text),
            ok_head + ",\n\t\"items\":\t[\"Virtual PCD 00 00\", \"Virtual PCD 00 01\"]\n}");
  // The context stays established and is the caller's.
  EXPECT_NE(context, 0);
  EXPECT_EQ(SCardIsValidContext(static_cast<SCARDCONTEXT>(context)), SCARD_S_SUCCESS);
  release(context);
}

TEST_F(CardStack, ReaderListIsEmptyWithoutReaderDrivers) {
  start({});
  intptr_t context = 0;
  char text[HB_CARD_LIST_TEXT_ROOM];
  ASSERT_EQ(list_fn(&context, text), 0) << text;
  EXPECT_EQ(std::string(text), ok_head + ",\n\t\"items\":\t[]\n}");
  release(context);
}

TEST_F(CardStack, ReaderListFailsWhenNoDaemonRuns) {
  intptr_t context = 0;
  char text[HB_CARD_LIST_TEXT_ROOM];
  EXPECT_EQ(list_fn(&context, text), -1);
  EXPECT_EQ(std::string(text),
            failure_json(1, "SCardEstablishContext返回0x8010001D：The Smart card resource "
                            "manager is not running."));
}

TEST_F(CardStack, ReaderNamesPassThroughTheEscapesAndGbkBytes) {
  start({{gbk("读卡器") + "\tA", 35963}});
  intptr_t context = 0;
  char text[HB_CARD_LIST_TEXT_ROOM];
  ASSERT_EQ(list_fn(&context, text), 0) << text;
  const std::string name = gbk("读卡器") + "\\tA";
  EXPECT_EQ(std::string(text), ok_head + ",\n\t\"items\":\t[\"" + name + " 00 00\", \"" + name +
                                   " 00 01\"]\n}");
  release(context);
}

TEST_F(CardStack, ReaderListLongerThanTheServiceBufferFails) {
  // Sixteen readers of 127 characters: 2049 characters with the NULs.
  std::vector<VpcdDriver> drivers;
  for (unsigned i = 0; i < 8; ++i)
    drivers.push_back({std::string(119, static_cast<char>('a' + i)) + "-" + std::to_string(i),
                       35963 + 2 * i});
  start(drivers);
  intptr_t context = 0;
  char text[HB_CARD_LIST_TEXT_ROOM];
  EXPECT_EQ(list_fn(&context, text), -1);
  EXPECT_EQ(std::string(text),
            failure_json(1, "SCardListReaders返回0x80100008：The data buffer to receive returned "
                            "data is too small for the returned data."));
  release(context);
}

TEST_F(CardStack, PowerOnAnEmptyReaderFailsAndKeepsTheContext) {
  start();
  CardChannel ch{};
  char text[HB_CARD_POWER_ON_TEXT_ROOM];
  EXPECT_EQ(power_on_fn(&ch, reader0.c_str(), text), -1);
  EXPECT_EQ(std::string(text),
            failure_json(2, "SCardConnect返回0x8010000C：The operation requires a Smart Card, "
                            "but no Smart Card is currently in the device."));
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
            failure_json(2, "SCardConnect返回0x80100009：The specified reader name is not "
                            "recognized."));
  release(ch.context);
}

TEST_F(CardStack, PowerOnReportsTheAtrAndTheProtocolItChose) {
  start();
  struct Case {
    CardBytes atr;
    const SCARD_IO_REQUEST *protocol;
  } cases[] = {{atr_t0, SCARD_PCI_T0}, {atr_t1, SCARD_PCI_T1}};
  for (const Case &c : cases) {
    VirtualCard card(c.atr, card_answers({}));
    insert(card);
    CardChannel ch{};
    power_on(&ch, c.atr);
    EXPECT_NE(ch.context, 0);
    EXPECT_NE(ch.card, 0);
    EXPECT_EQ(ch.protocol, c.protocol);

    char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
    ASSERT_EQ(power_down_fn(&ch, text), 0) << text;
    EXPECT_EQ(std::string(text), ok_head + "\n}");
    EXPECT_EQ(ch.context, 0);
    EXPECT_EQ(ch.card, 0);

    // The card handle is gone now: the disconnect fails, the record stays.
    const CardChannel before = ch;
    EXPECT_EQ(power_down_fn(&ch, text), -1);
    EXPECT_EQ(std::string(text),
              failure_json(3, "SCardDisconnect返回0x80100003：The supplied handle was invalid"));
    EXPECT_EQ(std::memcmp(&before, &ch, sizeof ch), 0);
    card.remove();
    ASSERT_TRUE(pcsc_wait_for_card(reader0, false, 5000));
  }
}

namespace {

struct Exchange {
  const char *what;
  CardBytes command;
  std::vector<CardBytes> card_answers;  // in turn
  std::vector<CardBytes> card_received;
  int result;
  CardBytes response;
};

}  // namespace

class CardExchange : public CardStack {
 protected:
  void run(const CardBytes &atr, const std::vector<Exchange> &cases) {
    start();
    ScriptedCard card(atr);
    insert(card.card);
    CardChannel ch{};
    power_on(&ch, atr);
    std::size_t seen = 0;
    for (const Exchange &c : cases) {
      card.answer(c.card_answers);
      unsigned char response[HB_CARD_RESPONSE_ROOM];
      const CardChannel before = ch;
      const int n = transmit_fn(&ch, c.command.data(), static_cast<int>(c.command.size()),
                                response);
      EXPECT_EQ(n, c.result) << c.what;
      if (n > 0) {
        EXPECT_EQ(CardBytes(response, response + n), c.response) << c.what;
      }
      const auto got = card.card.received();
      EXPECT_EQ(std::vector<CardBytes>(got.begin() + static_cast<long>(seen), got.end()),
                c.card_received)
          << c.what;
      seen = got.size();
      EXPECT_EQ(std::memcmp(&before, &ch, sizeof ch), 0) << c.what;
    }
    char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
    EXPECT_EQ(power_down_fn(&ch, text), 0) << text;
  }
};

TEST_F(CardExchange, UnderT0) {
  CardBytes data28(28, 0x5A);
  CardBytes answer30 = data28;
  answer30.insert(answer30.end(), {0x90, 0x00});
  run(atr_t0,
      {
          {"plain success", {0x00, 0xA4, 0x00, 0x00}, {{0x90, 0x00}}, {{0x00, 0xA4, 0x00, 0x00}}, 2,
           {0x90, 0x00}},
          {"an error status word is returned as it is", {0x00, 0xB0, 0x00, 0x00, 0x10},
           {{0x6A, 0x82}}, {{0x00, 0xB0, 0x00, 0x00, 0x10}}, 2, {0x6A, 0x82}},
          {"Le dropped, then GET RESPONSE",
           {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00},
           {{0x61, 0x1C}, answer30},
           {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}, {0x00, 0xC0, 0x00, 0x00, 0x1C}},
           30,
           answer30},
          {"6Cxx on header and Le: Le replaced", {0x00, 0x84, 0x00, 0x00, 0x08},
           {{0x6C, 0x04}, {1, 2, 3, 4, 0x90, 0x00}},
           {{0x00, 0x84, 0x00, 0x00, 0x08}, {0x00, 0x84, 0x00, 0x00, 0x04}}, 6,
           {1, 2, 3, 4, 0x90, 0x00}},
          {"6Cxx on a header alone: Le appended", {0x80, 0xCA, 0x9F, 0x7F},
           {{0x6C, 0x2D}, {0x90, 0x00}},
           {{0x80, 0xCA, 0x9F, 0x7F}, {0x80, 0xCA, 0x9F, 0x7F, 0x2D}}, 2, {0x90, 0x00}},
          {"6Cxx on a command with data: Le appended", {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00},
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
          {"one follow-up only: a second 61xx is returned", {0x00, 0xB2, 0x01, 0x0C, 0x00},
           {{0x61, 0x10}, {0x61, 0x08}},
           {{0x00, 0xB2, 0x01, 0x0C, 0x00}, {0x00, 0xC0, 0x00, 0x00, 0x10}}, 2, {0x61, 0x08}},
          {"a longer answer ending 61xx is data", {0x00, 0xB0, 0x00, 0x00, 0x03},
           {{0x01, 0x61, 0x1C}}, {{0x00, 0xB0, 0x00, 0x00, 0x03}}, 3, {0x01, 0x61, 0x1C}},
      });
}

TEST_F(CardExchange, UnderT1) {
  run(atr_t1,
      {
          {"data and Le sent whole", {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00},
           {{0x90, 0x00}}, {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00}}, 2, {0x90, 0x00}},
          {"6Cxx on data and Le: Le replaced", {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00},
           {{0x6C, 0x12}, {0xAB, 0x90, 0x00}},
           {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00},
            {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x12}},
           3,
           {0xAB, 0x90, 0x00}},
          {"6Cxx on a command with data: Le appended", {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00},
           {{0x6C, 0x12}, {0x90, 0x00}},
           {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00},
            {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x12}},
           2,
           {0x90, 0x00}},
          {"6Cxx on header and Le: Le replaced", {0x00, 0x84, 0x00, 0x00, 0x08},
           {{0x6C, 0x04}, {1, 2, 3, 4, 0x90, 0x00}},
           {{0x00, 0x84, 0x00, 0x00, 0x08}, {0x00, 0x84, 0x00, 0x00, 0x04}}, 6,
           {1, 2, 3, 4, 0x90, 0x00}},
          {"61xx brings GET RESPONSE under T=1 too", {0x00, 0xB0, 0x00, 0x00, 0x00},
           {{0x61, 0x02}, {0x11, 0x22, 0x90, 0x00}},
           {{0x00, 0xB0, 0x00, 0x00, 0x00}, {0x00, 0xC0, 0x00, 0x00, 0x02}}, 4,
           {0x11, 0x22, 0x90, 0x00}},
          {"one follow-up only: a second 6Cxx is returned", {0x00, 0x84, 0x00, 0x00, 0x08},
           {{0x6C, 0x04}, {0x6C, 0x02}},
           {{0x00, 0x84, 0x00, 0x00, 0x08}, {0x00, 0x84, 0x00, 0x00, 0x04}}, 2, {0x6C, 0x02}},
      });
}

TEST_F(CardStack, TheCommandMayShareTheResponseBuffer) {
  start();
  ScriptedCard card(atr_t1);
  insert(card.card);
  CardChannel ch{};
  power_on(&ch, atr_t1);
  card.answer({{0x6C, 0x04}, {1, 2, 3, 4, 0x90, 0x00}});
  unsigned char buffer[HB_CARD_RESPONSE_ROOM] = {0x00, 0x84, 0x00, 0x00, 0x08};
  EXPECT_EQ(transmit_fn(&ch, buffer, 5, buffer), 6);
  EXPECT_EQ(card.card.received(),
            (std::vector<CardBytes>{{0x00, 0x84, 0x00, 0x00, 0x08}, {0x00, 0x84, 0x00, 0x00, 0x04}}));
  char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
  EXPECT_EQ(power_down_fn(&ch, text), 0) << text;
}

TEST_F(CardStack, ACardRemovedBeforeTheExchangeGivesTheServicesText) {
  start();
  VirtualCard card(atr_t0, card_answers({}));
  insert(card);
  CardChannel ch{};
  power_on(&ch, atr_t0);
  card.remove();
  ASSERT_TRUE(pcsc_wait_for_card(reader0, false, 5000));

  const CardChannel before = ch;
  const unsigned char command[] = {0x00, 0xA4, 0x00, 0x00};
  unsigned char response[HB_CARD_RESPONSE_ROOM];
  EXPECT_EQ(transmit_fn(&ch, command, sizeof command, response), -1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(response)),
            gbk("SCardTransmit返回0x80100069：The smart card has been removed, so that further "
                "communication is not possible."));
  EXPECT_EQ(std::memcmp(&before, &ch, sizeof ch), 0);
  char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
  power_down_fn(&ch, text);
  release(ch.context);
}

// A follow-up exchange that fails: the card answers it with more than the
// 1024 bytes of room the service is told of.
TEST_F(CardStack, AFailingFollowUpNamesBothExchanges) {
  start();
  const CardBytes too_long(1100, 0x33);
  struct Case {
    CardBytes atr, command, first;
    CardBytes resent;
    const char *utf8;
  } cases[] = {
      {atr_t0, {0x00, 0xB0, 0x00, 0x00, 0x00}, {0x61, 0x1C}, {0x00, 0xC0, 0x00, 0x00, 0x1C},
       "卡片返回611C,发送00C000001C时SCardTransmit返回0x80100008：The data buffer to receive "
       "returned data is too small for the returned data."},
      {atr_t1, {0x00, 0x84, 0x00, 0x00, 0x08}, {0x6C, 0x04}, {0x00, 0x84, 0x00, 0x00, 0x04},
       "卡片返回6C04,发送0084000004时SCardTransmit返回0x80100008：The data buffer to receive "
       "returned data is too small for the returned data."},
      {atr_t0, {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00}, {0x6C, 0xFF},
       {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0xFF},
       "卡片返回6CFF,发送00A40400023F00FF时SCardTransmit返回0x80100008：The data buffer to "
       "receive returned data is too small for the returned data."},
  };
  for (const Case &c : cases) {
    VirtualCard card(c.atr, card_answers({c.first, too_long}));
    insert(card);
    CardChannel ch{};
    power_on(&ch, c.atr);
    const CardChannel before = ch;
    unsigned char response[HB_CARD_RESPONSE_ROOM];
    EXPECT_EQ(transmit_fn(&ch, c.command.data(), static_cast<int>(c.command.size()), response),
              -1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(response)), gbk(c.utf8));
    EXPECT_EQ(card.received().back(), c.resent);
    EXPECT_EQ(std::memcmp(&before, &ch, sizeof ch), 0);
    char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
    EXPECT_EQ(power_down_fn(&ch, text), 0) << text;
    card.remove();
    ASSERT_TRUE(pcsc_wait_for_card(reader0, false, 5000));
  }
}

TEST_F(CardStack, AResendTooLongForItsBufferEndsWithAText) {
  start();
  VirtualCard card(atr_t1, card_answers({{0x6C, 0x10}}));
  insert(card);
  CardChannel ch{};
  power_on(&ch, atr_t1);
  // Extended length: 00 D6 00 00, Lc 00 04 00 and 1024 data bytes.
  CardBytes command = {0x00, 0xD6, 0x00, 0x00, 0x00, 0x04, 0x00};
  command.resize(command.size() + 1024, 0xA5);
  unsigned char response[HB_CARD_RESPONSE_ROOM];
  std::memset(response, 0x7E, sizeof response);
  EXPECT_EQ(transmit_fn(&ch, command.data(), static_cast<int>(command.size()), response), -1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(response)),
            gbk("卡片返回6C10,重发命令1032字节,超过1024字节的重发缓冲区"));
  EXPECT_EQ(card.received(), std::vector<CardBytes>{command});
  char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
  EXPECT_EQ(power_down_fn(&ch, text), 0) << text;
}

TEST_F(CardStack, TheDaemonStoppingMidSessionGivesTextsNotCrashes) {
  start();
  VirtualCard card(atr_t0, card_answers({}));
  insert(card);
  CardChannel ch{};
  power_on(&ch, atr_t0);
  daemon.stop();

  const unsigned char command[] = {0x00, 0xA4, 0x00, 0x00};
  unsigned char response[HB_CARD_RESPONSE_ROOM];
  EXPECT_EQ(transmit_fn(&ch, command, sizeof command, response), -1);
  const std::string transmit_text(reinterpret_cast<char *>(response));
  EXPECT_EQ(transmit_text.rfind(gbk("SCardTransmit返回0x"), 0), 0u) << transmit_text;

  char text[HB_CARD_POWER_DOWN_TEXT_ROOM];
  EXPECT_EQ(power_down_fn(&ch, text), -1);
  EXPECT_EQ(std::string(text).rfind("{\n\t\"Ret\":\t3,\n\t\"Msg\":\t\"SCard", 0), 0u) << text;
  char list[HB_CARD_LIST_TEXT_ROOM];
  intptr_t context = 0;
  EXPECT_EQ(list_fn(&context, list), -1);
  EXPECT_EQ(std::string(list),
            failure_json(1, "SCardEstablishContext返回0x8010001D：The Smart card resource "
                            "manager is not running."));
  // The record still holds the context, as every failure leaves it; it is
  // the host's to release.
  EXPECT_NE(ch.context, 0);
  release(ch.context);
}

TEST_F(CardStack, MissingArgumentsAreRefusedWithTheInvalidParameterText) {
  start();
  const std::string invalid = "0x80100004：One or more of the supplied parameters could not be "
                              "properly interpreted";
  char text[HB_CARD_LIST_TEXT_ROOM];
  EXPECT_EQ(list_fn(nullptr, text), -1);
  EXPECT_EQ(std::string(text), failure_json(1, "SCardEstablishContext返回" + invalid));
  EXPECT_EQ(power_on_fn(nullptr, reader0.c_str(), text), -1);
  EXPECT_EQ(std::string(text), failure_json(2, "SCardEstablishContext返回" + invalid));
  CardChannel ch{};
  EXPECT_EQ(power_on_fn(&ch, nullptr, text), -1);
  EXPECT_EQ(std::string(text), failure_json(2, "SCardConnect返回" + invalid));
  release(ch.context);
  EXPECT_EQ(power_down_fn(nullptr, text), -1);
  EXPECT_EQ(std::string(text), failure_json(3, "SCardDisconnect返回" + invalid));

  // No buffer: nothing is done.
  intptr_t context = 0;
  EXPECT_EQ(list_fn(&context, nullptr), -1);
  EXPECT_EQ(context, 0);

  const unsigned char command[] = {0x00, 0xA4, 0x00, 0x00};
  unsigned char response[HB_CARD_RESPONSE_ROOM];
  const CardChannel garbage{1, 1, command};
  struct Case {
    const CardChannel *channel;
    const unsigned char *command;
    int length;
  } cases[] = {{nullptr, command, 4}, {&ch, nullptr, 4}, {&ch, command, -1}, {&garbage, command, 4}};
  for (const Case &c : cases) {
    EXPECT_EQ(transmit_fn(const_cast<CardChannel *>(c.channel), c.command, c.length, response), -1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(response)), gbk("SCardTransmit返回" + invalid));
  }
  EXPECT_EQ(transmit_fn(&ch, command, 4, nullptr), -1);
}

struct HostRun {
  std::string out;
  int status = -1;
};

// The sample host with these arguments (shell words); standard error stays
// the test's own.
HostRun run_host(const std::string &args) {
  const std::string command = std::string(HB_HBCLI) + " --lib " + HB_TEST_LIBRARY + " " + args;
  HostRun r;
  std::FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char chunk[512];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, p)) > 0) r.out.append(chunk, got);
  const int rc = pclose(p);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

// A script file in the test's folder, removed again at the end.
struct ScriptFile {
  std::string name;
  explicit ScriptFile(const std::string &text)
      : name("card_script_" + std::to_string(getpid()) + ".apdu") {
    std::FILE *f = std::fopen(name.c_str(), "w");
    if (f != nullptr) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
  }
  ~ScriptFile() { std::remove(name.c_str()); }
};

TEST_F(CardStack, TheSampleHostDrivesACard) {
  start();
  ScriptedCard card(atr_t1);
  insert(card.card);
  card.answer({{0x6C, 0x04}, {1, 2, 3, 4, 0x90, 0x00}, {0x6A, 0x82}});
  // The reader by its index in the list; one line per direction.
  const HostRun r = run_host("card apdu -r 0 0084000008 00B2010C00");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "> 0084000008\n< 01020304 9000\n> 00B2010C00\n< 6A82\n");
  EXPECT_EQ(card.card.received(), (std::vector<CardBytes>{{0x00, 0x84, 0x00, 0x00, 0x08},
                                                          {0x00, 0x84, 0x00, 0x00, 0x04},
                                                          {0x00, 0xB2, 0x01, 0x0C, 0x00}}));
  // atr: one JSON document, the power-on text.
  const HostRun atr = run_host("card atr 'Virtual PCD 00 00'");
  EXPECT_EQ(atr.status, 0);
  EXPECT_EQ(atr.out, ok_head + ",\n\t\"ATR\":\t\"3B800181\"\n}\n");
  const HostRun none = run_host("card atr -r 7");
  EXPECT_EQ(none.status, 1);
}

// Scripts: expectations with any-byte and any-head patterns, comments,
// reset, the first mismatch stopping the run unless told to go on.
TEST_F(CardStack, TheSampleHostRunsAScript) {
  start();
  ScriptedCard card(atr_t1);
  insert(card.card);
  const std::string text =
      "# select, then read\n"
      "00A4040002A000 *9000   # status word only\n"
      "\n"
      "reset\n"
      "00B0000004 01..0304\n"
      "00B0000004 6A82\n"
      "00B0000002\n";
  const ScriptFile script(text);
  card.answer(
      {{0x6F, 0x01, 0x02, 0x90, 0x00}, {0x01, 0x77, 0x03, 0x04}, {0x90, 0x00}, {0x55, 0x90, 0x00}});
  HostRun r = run_host("card script 'Virtual PCD 00 00' " + script.name);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "> 00A4040002A000\n< 6F0102 9000\nreset\n> 00B0000004\n< 0177 0304\n"
            "> 00B0000004\n< 9000\n! line 6: expected 6A82\n");
  EXPECT_EQ(card.card.received().size(), 3u) << "the run stops at the first mismatch";

  card.answer({{0x90, 0x00}, {0x01, 0x77, 0x03, 0x04}, {0x90, 0x00}, {0x55, 0x90, 0x00}});
  r = run_host("card script --keep-going -r 0 " + script.name);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "> 00A4040002A000\n< 9000\nreset\n> 00B0000004\n< 0177 0304\n"
            "> 00B0000004\n< 9000\n! line 6: expected 6A82\n> 00B0000002\n< 55 9000\n");

  const ScriptFile good("00A4040002A000 *9000\n00B0000002 ..9000\n");
  card.answer({{0x62, 0x00, 0x90, 0x00}, {0x55, 0x90, 0x00}});
  r = run_host("card script -r 0 " + good.name);
  EXPECT_EQ(r.status, 0) << r.out;

  const ScriptFile bad("00A4040002A000 9G00\n");
  r = run_host("card script -r 0 " + bad.name);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "") << "a bad script is refused before the card is touched";
}

// The card answers 61 1C and leaves the reader at once. Whether the daemon
// has seen it leave when GET RESPONSE arrives is its polling's race: it then
// reports the removal, otherwise the failed exchange itself.
TEST_F(CardStack, ACardLeavingAfterItsFirstAnswerFailsTheGetResponse) {
  start();
  VirtualCard card(atr_t0, card_answers({{0x61, 0x1C}}));
  card.leave_after(1, 600);
  insert(card);
  CardChannel ch{};
  power_on(&ch, atr_t0);
  const unsigned char command[] = {0x00, 0xB0, 0x00, 0x00, 0x00};
  unsigned char response[HB_CARD_RESPONSE_ROOM];
  EXPECT_EQ(transmit_fn(&ch, command, sizeof command, response), -1);
  const std::string text(reinterpret_cast<char *>(response));
  const std::string removed =
      gbk("卡片返回611C,发送00C000001C时SCardTransmit返回0x80100069：The smart card has been "
          "removed, so that further communication is not possible.");
  const std::string not_transacted =
      gbk("卡片返回611C,发送00C000001C时SCardTransmit返回0x80100016：An attempt was made to end "
          "a non-existent transaction.");
  EXPECT_TRUE(text == removed || text == not_transacted) << text;
  EXPECT_EQ(card.received(),
            (std::vector<CardBytes>{{0x00, 0xB0, 0x00, 0x00, 0x00}}));
  char down[HB_CARD_POWER_DOWN_TEXT_ROOM];
  power_down_fn(&ch, down);
  release(ch.context);
}
