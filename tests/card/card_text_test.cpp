// The service failure texts: the description table and the GBK bytes of the
// message patterns, against the system's own UTF-8 to GBK conversion.
#include "channels/card_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gbk.h"

namespace {

std::string failure(CardCall call, std::uint32_t code) {
  char text[card_failure_text_room];
  std::memset(text, 0x7E, sizeof text);
  const std::size_t n = card_failure_text(text, call, code);
  EXPECT_EQ(text[n], 0);
  return std::string(text, n);
}

}  // namespace

TEST(CardText, TheTableDescribesExactlyItsSixtyFiveCodes) {
  int described = 0;
  auto count = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t c = from; c <= to; ++c)
      described += std::strcmp(scard_error_text(c), " ") != 0;
  };
  count(0, 0x2000);
  count(0x80100000, 0x801000FF);
  EXPECT_EQ(described, 65);
  for (std::uint32_t c = 0x80100032; c <= 0x80100064; ++c) EXPECT_STREQ(scard_error_text(c), " ");
  EXPECT_STREQ(scard_error_text(0x80100000), " ");
  EXPECT_STREQ(scard_error_text(0x80100073), " ");
  EXPECT_STREQ(scard_error_text(0xFFFFFFFF), " ");
}

TEST(CardText, DescriptionsStandAsTheServiceGivesThem) {
  struct Case {
    std::uint32_t code;
    const char *text;
  } cases[] = {
      {6, "The handle is invalid"},
      {1235, "The request was aborted"},
      {0x80100001, "An internal consistency check failed"},
      {0x80100003, "The supplied handle was invalid"},
      {0x80100008, "The data buffer to receive returned data is too small for the returned data."},
      {0x8010000C,
       "The operation requires a Smart Card, but no Smart Card is currently in the device."},
      {0x8010001D, "The Smart card resource manager is not running."},
      {0x8010002E, "Cannot find a smart card reader."},
      {0x80100031, "The Smart card resource manager is too busy to complete this operation."},
      {0x80100065,
       "The reader cannot communicate with the smart card, due to ATR configuration conflicts."},
      {0x80100069,
       "The smart card has been removed, so that further communication is not possible."},
      {0x80100072, "The new cache item exceeds the maximum per-item size defined for the cache."},
  };
  for (const Case &c : cases) EXPECT_STREQ(scard_error_text(c.code), c.text) << std::hex << c.code;
}

TEST(CardText, FailureTextsCarryGbkBytesAndAtLeastTwoDigits) {
  ASSERT_EQ(gbk("返回"), "\xB7\xB5\xBB\xD8");  // the converter itself
  struct Case {
    CardCall call;
    std::uint32_t code;
    const char *utf8;
  } cases[] = {
      {CardCall::establish_context, 0x8010001D,
       "SCardEstablishContext返回0x8010001D：The Smart card resource manager is not running."},
      {CardCall::list_readers, 0x80100008,
       "SCardListReaders返回0x80100008：The data buffer to receive returned data is too small for "
       "the returned data."},
      {CardCall::connect, 0x8010000C,
       "SCardConnect返回0x8010000C：The operation requires a Smart Card, but no Smart Card is "
       "currently in the device."},
      {CardCall::state, 0x80100069,
       "SCardState返回0x80100069：The smart card has been removed, so that further communication "
       "is not possible."},
      {CardCall::disconnect, 6, "SCardDisconnect返回0x06：The handle is invalid"},
      {CardCall::release_context, 0x4D3, "SCardReleaseContext返回0x4D3：The request was aborted"},
      {CardCall::transmit, 0x80100050, "SCardTransmit返回0x80100050： "},
      {CardCall::transmit, 0, "SCardTransmit返回0x00： "},
      {CardCall::transmit, 0x1F, "SCardTransmit返回0x1F： "},
      {CardCall::transmit, 0x100, "SCardTransmit返回0x100： "},
  };
  for (const Case &c : cases) EXPECT_EQ(failure(c.call, c.code), gbk(c.utf8)) << c.utf8;
}

TEST(CardText, TheLongestTextFitsItsRoom) {
  const std::string longest = failure(CardCall::establish_context, 0x8010000F);
  EXPECT_EQ(longest.size() + 1, 21 + 4 + 2 + 8 + 2 + scard_error_text_longest + 1);
  EXPECT_LE(longest.size() + 1, card_failure_text_room);
}
