// Helpers of the card cases (card_cases.h), shared by both targets.
#pragma once

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif
#include <winscard.h>

#include <cstdio>
#include <string>
#include <vector>

#include "card_types.h"
#include "gbk.h"
#include "hex_text.h"
#include "hostbridge.h"
#include "support/cli_run.h"
#include "support/library.h"

namespace card_cases {

inline const std::string reader0 = "Virtual PCD 00 00";
inline const std::string reader1 = "Virtual PCD 00 01";
inline const CardBytes atr_t0 = {0x3B, 0x02, 0x14, 0x50};
// TD1 names T=1 as the only protocol; TCK closes the ATR.
inline const CardBytes atr_t1 = {0x3B, 0x80, 0x01, 0x81};

inline const std::string ok_head = "{\n\t\"Ret\":\t0,\n\t\"Msg\":\t\"OK\"";

inline std::string failure_json(int ret, const std::string &utf8_msg) {
  return "{\n\t\"Ret\":\t" + std::to_string(ret) + ",\n\t\"Msg\":\t\"" + gbk(utf8_msg) + "\"\n}";
}

inline std::string hex_text(const CardBytes &bytes) { return hex_encode_text(bytes); }

// The card exports, loaded as a host loads them.
struct CardExports {
  hb_GetCardListReader_fn list_fn = HB_EXPORT_FN(GetCardListReader);
  hb_PowerOn_fn power_on_fn = HB_EXPORT_FN(PowerOn);
  hb_PowerDown_fn power_down_fn = HB_EXPORT_FN(PowerDown);
  hb_CardTransmit_fn transmit_fn = HB_EXPORT_FN(CardTransmit);
};

// The service calls a test makes on the handles the exports leave to it
// (the bridge's on the DLL under Wine, pcsclite's natively).
inline bool context_is_valid(intptr_t context) {
  return SCardIsValidContext(static_cast<SCARDCONTEXT>(context)) == SCARD_S_SUCCESS;
}
inline void release(intptr_t context) {
  if (context != 0) SCardReleaseContext(static_cast<SCARDCONTEXT>(context));
}

// PowerOn, which must succeed, with the card's ATR in its text.
inline void power_on(hb_PowerOn_fn fn, CardChannel *ch, const CardBytes &atr,
                     const std::string &reader = reader0) {
  char text[HB_CARD_POWER_ON_TEXT_ROOM];
  ASSERT_EQ(fn(ch, reader.c_str(), text), 0) << text;
  EXPECT_EQ(std::string(text), ok_head + ",\n\t\"ATR\":\t\"" + hex_text(atr) + "\"\n}");
}

}  // namespace card_cases

using namespace card_cases;
