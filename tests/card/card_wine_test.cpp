// The Windows DLL against the smart-card service it meets under Wine, whose
// context requests all fail: the exports resolve, and their failure texts
// come out byte for byte. The GBK bytes are typed here as the code page
// gives them, apart from the library's own tables.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "gbk.h"
#include "hostbridge.h"
#include "support/library.h"

namespace {

// "SCardEstablishContext返回0x%s：<description>" as bytes.
std::string establish_failure(const char *code, const char *description) {
  std::string text =
      "SCardEstablishContext\xB7\xB5\xBB\xD8"
      "0x";
  text += code;
  text += "\xA3\xBA";
  text += description;
  return text;
}

std::string envelope(int ret, const std::string &msg) {
  std::string text = "{\n\t\"Ret\":\t";
  text += std::to_string(ret);
  text += ",\n\t\"Msg\":\t\"";
  text += msg;
  text += "\"\n}";
  return text;
}

}  // namespace

// What Wine's service answers every context request with.
const std::string internal_error =
    establish_failure("80100001", "An internal consistency check failed");

TEST(CardUnderWine, ReaderListReportsTheServicesFailure) {
  auto list = HB_EXPORT_FN(GetCardListReader);
  ASSERT_NE(list, nullptr);
  intptr_t context = 0;
  char text[HB_CARD_LIST_TEXT_ROOM];
  std::memset(text, 0x7E, sizeof text);
  EXPECT_EQ(list(&context, text), -1);
  EXPECT_EQ(std::string(text), envelope(1, internal_error));
  EXPECT_EQ(std::string(text), envelope(1, gbk("SCardEstablishContext返回0x80100001：An internal "
                                               "consistency check failed")));
}

TEST(CardUnderWine, PowerOnReportsTheServicesFailure) {
  auto power_on = HB_EXPORT_FN(PowerOn);
  ASSERT_NE(power_on, nullptr);
  CardChannel ch{};
  char text[HB_CARD_POWER_ON_TEXT_ROOM];
  std::memset(text, 0x7E, sizeof text);
  EXPECT_EQ(power_on(&ch, "Any Reader 0", text), -1);
  EXPECT_EQ(std::string(text), envelope(2, internal_error));
  EXPECT_EQ(ch.card, 0);
  EXPECT_EQ(ch.protocol, nullptr);
}

// Three fields of the service's own width, without padding: 32-bit on the
// 32-bit DLL (12 bytes), 64-bit on the 64-bit one (24 bytes).
TEST(CardUnderWine, TheRecordIsThreePointerWideFields) {
  const std::size_t field = sizeof(void *) == 8 ? 8u : 4u;
  EXPECT_EQ(sizeof(intptr_t), field);
  EXPECT_EQ(sizeof(CardChannel), 3 * field);
  EXPECT_EQ(offsetof(CardChannel, card), field);
  EXPECT_EQ(offsetof(CardChannel, protocol), 2 * field);
}

TEST(CardUnderWine, TransmitOnARecordNeverPoweredOnIsRefused) {
  auto transmit = HB_EXPORT_FN(CardTransmit);
  ASSERT_NE(transmit, nullptr);
  CardChannel ch{};
  const unsigned char command[] = {0x00, 0xA4, 0x00, 0x00};
  unsigned char response[HB_CARD_RESPONSE_ROOM];
  EXPECT_EQ(transmit(&ch, command, sizeof command, response), -1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(response)),
            "SCardTransmit\xB7\xB5\xBB\xD8"
            "0x80100004\xA3\xBA"
            "One or more of the supplied "
            "parameters could not be properly interpreted");
}
