// The JSON result texts, byte for byte: the envelope, the escapes, the
// reader list from the service's multi-string, and the room each needs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "channels/card.h"
#include "channels/card_json.h"
#include "channels/card_text.h"
#include "gbk.h"

namespace {

// A buffer with a guard region after `room`, to see that nothing is written
// past it.
struct Out {
  // The 64 extra bytes belong to the vector, so an overrun of up to that length lands in owned
  // memory and shows up in guard_intact().
  explicit Out(std::size_t room) : room(room), bytes(room + 64, '\x7E') {}
  std::size_t room;
  std::vector<char> bytes;
  char *data() { return bytes.data(); }
  // Reads up to the first NUL, so call it only after a write that has ended its text with one.
  std::string text() const { return std::string(bytes.data()); }
  bool guard_intact() const {
    for (std::size_t i = room; i < bytes.size(); ++i)
      if (bytes[i] != '\x7E') return false;
    return true;
  }
};

// Appends two NULs and counts them in the size passed on, so even an empty `multi` arrives as a
// closed list. Callers still end each name with its own NUL. The checks are EXPECT because gtest's
// ASSERT macros need a function returning void.
std::string list_of(const std::string &multi, std::size_t room = card_list_text_room) {
  Out out(room);
  std::string names = multi;
  names.append(2, '\0');
  EXPECT_TRUE(
      card_write_reader_list(ReaderNames{names.data(), multi.size() + 2}, out.data(), room));
  EXPECT_TRUE(out.guard_intact());
  return out.text();
}

}  // namespace

TEST(CardJson, EnvelopesPrintWithTabsAndNoFinalLineFeed) {
  Out out(card_power_down_text_room);
  ASSERT_TRUE(card_write_result_envelope(0, "OK", out.data(), out.room));
  EXPECT_EQ(out.text(), "{\n\t\"Ret\":\t0,\n\t\"Msg\":\t\"OK\"\n}");

  const std::string msg =
      gbk("SCardEstablishContext返回0x8010001D：The Smart card resource manager is not running.");
  ASSERT_TRUE(card_write_result_envelope(1, msg.c_str(), out.data(), out.room));
  EXPECT_EQ(out.text(), "{\n\t\"Ret\":\t1,\n\t\"Msg\":\t\"" + msg + "\"\n}");

  // This text is shorter than the one before it in the same buffer, so it compares equal only if
  // the writer puts a NUL straight after the brace.
  ASSERT_TRUE(card_write_atr_result("3B021450", out.data(), out.room));
  EXPECT_EQ(out.text(), "{\n\t\"Ret\":\t0,\n\t\"Msg\":\t\"OK\",\n\t\"ATR\":\t\"3B021450\"\n}");
  EXPECT_TRUE(out.guard_intact());
}

// Only the quote, the backslash and bytes below 0x20 change. 0x7F and the bytes above it pass
// through, so where char is signed, those high bytes must not count as below 0x20.
TEST(CardJson, StringsEscapeQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string raw, printed;
  } cases[] = {
      {"Reader \"One\" 0", "Reader \\\"One\\\" 0"},
      {"back\\slash", "back\\\\slash"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"a\x01z\x1F\x7F", "a\\u0001z\\u001f\x7F"},
      {gbk("读卡器 一号"), gbk("读卡器 一号")},
      {"\x80\xFF\xA3\xBA", "\x80\xFF\xA3\xBA"},
      {"/ is plain", "/ is plain"},
  };
  for (const Case &c : cases) {
    Out out(card_list_text_room);
    ASSERT_TRUE(card_write_result_envelope(2, c.raw.c_str(), out.data(), out.room));
    EXPECT_EQ(out.text(), "{\n\t\"Ret\":\t2,\n\t\"Msg\":\t\"" + c.printed + "\"\n}") << c.printed;
    // The same string goes through as a reader name, which holds both writers to one escape rule.
    EXPECT_EQ(list_of(c.raw + '\0'),
              "{\n\t\"Ret\":\t0,\n\t\"Msg\":\t\"OK\",\n\t\"items\":\t[\"" + c.printed + "\"]\n}")
        << c.printed;
  }
}

TEST(CardJson, ReaderListKeepsTheServicesOrderOnOneLine) {
  const std::string head = "{\n\t\"Ret\":\t0,\n\t\"Msg\":\t\"OK\",\n\t\"items\":\t";
  // The lengths are explicit because a plain literal would stop at its first NUL: two names of 12
  // characters, each with a NUL, make 26.
  EXPECT_EQ(list_of(std::string("Reader One 0\0Reader Two 0\0", 26)),
            head + "[\"Reader One 0\", \"Reader Two 0\"]\n}");
  EXPECT_EQ(list_of(std::string("B\0A\0C\0", 6)), head + "[\"B\", \"A\", \"C\"]\n}");
  EXPECT_EQ(list_of(""), head + "[]\n}");

  // The list ends at the first empty name; a name without its NUL inside the
  // room the service had is not taken.
  EXPECT_EQ(list_of(std::string("A\0\0B\0", 5)), head + "[\"A\"]\n}");
  Out out(card_list_text_room);
  // Passed directly, since list_of would append NULs and so terminate "BC".
  const char unterminated[] = {'A', 0, 'B', 'C'};
  ASSERT_TRUE(
      card_write_reader_list(ReaderNames{unterminated, sizeof unterminated}, out.data(), out.room));
  EXPECT_EQ(out.text(), head + "[\"A\"]\n}");
}

TEST(CardJson, TheHeadersRoomsHoldTheLongestTexts) {
  // One name of control characters filling the service's 2048 characters
  // (name, its NUL, the list's closing NUL).
  const std::string worst(card_reader_list_chars - 2, '\x01');
  const std::string text = list_of(worst + '\0');
  // Each \x01 prints as six characters: 2046 * 6 = 12276, plus 43 for the envelope and brackets
  // and one for the NUL, makes 12320. Equality means that a change to the layout must change the
  // room as well.
  EXPECT_EQ(text.size() + 1, std::size_t{HB_CARD_LIST_TEXT_ROOM});

  const std::string atr_hex(2 * card_atr_bytes, 'F');
  Out atr(card_power_on_text_room);
  ASSERT_TRUE(card_write_atr_result(atr_hex.c_str(), atr.data(), atr.room));
  EXPECT_EQ(atr.text().size() + 1, std::size_t{HB_CARD_POWER_ON_TEXT_ROOM});
  EXPECT_TRUE(atr.guard_intact());

  // The longest failure: the longest call name with the longest description.
  char msg[card_failure_text_room];
  card_failure_text(msg, CardCall::establish_context, 0x8010000F);
  Out failure(card_power_down_text_room);
  // The one-digit result code is part of the count; a second digit would need one more character.
  ASSERT_TRUE(card_write_result_envelope(3, msg, failure.data(), failure.room));
  EXPECT_EQ(failure.text().size() + 1, std::size_t{HB_CARD_POWER_DOWN_TEXT_ROOM});
}

TEST(CardJson, ATextThatWouldNotFitIsRefusedWithoutWritingPastTheRoom) {
  // The text has 27 characters and needs 28 with its NUL, so the last room is short by just one.
  for (std::size_t room : {std::size_t{1}, std::size_t{10}, std::size_t{27}}) {
    Out out(room);
    EXPECT_FALSE(card_write_result_envelope(0, "OK", out.data(), room)) << room;
    // A refusal leaves an empty string, which takes one byte even in the smallest room.
    EXPECT_EQ(out.bytes[0], 0);
    EXPECT_TRUE(out.guard_intact()) << room;
  }
  Out out(card_list_text_room - 1);
  const std::string worst(card_reader_list_chars - 2, '\x01');
  // The same bytes as list_of builds for the longest list, now with a room one byte smaller.
  std::string names = worst + std::string(3, '\0');
  EXPECT_FALSE(
      card_write_reader_list(ReaderNames{names.data(), names.size()}, out.data(), out.room));
  EXPECT_EQ(out.bytes[0], 0);
  EXPECT_TRUE(out.guard_intact());
}
