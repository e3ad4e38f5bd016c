#include "channels/apdu.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "channels/card_text.h"
#include "frame/hex.h"
#include "frame/result.h"
#include "frame/scratch.h"
#include "platform/scard.h"

namespace {

constexpr unsigned char sw1_response_waiting = 0x61;
constexpr unsigned char sw1_wrong_length = 0x6C;

// The longest failure text, a failed resend of apdu_resend_bytes: "卡片返回"
// (8 bytes), SW1 SW2 (4), ",", "发送" (4), the resend in hex (2 per byte),
// "时" (2), "SCardTransmit" (13), "返回" (4), "0x", eight digits, "：" (2),
// the longest description and the NUL: 2 * 1024 + 145 = 2193 bytes, within
// the caller's room.
constexpr std::size_t resend_failure_room =
    8 + 4 + 1 + 4 + 2 * apdu_resend_bytes + 2 + 13 + 4 + 2 + 8 + 2 + scard_error_text_longest + 1;
static_assert(resend_failure_room == 2 * apdu_resend_bytes + 145);
static_assert(resend_failure_room <= apdu_response_room);
static_assert(apdu_response_bytes <= apdu_response_room);

// Builds a failure text piece by piece in the caller's response buffer.
struct ApduFailureText {
  char *out;
  std::size_t n = 0;
  void put(const char *s) {
    const std::size_t len = std::strlen(s);
    std::memcpy(out + n, s, len);
    n += len;
  }
  void put_byte(unsigned char b) {
    char hex[3] = {};
    (void)hex_encode(&b, hex, 1);
    put(hex);
  }
  // "时SCardTransmit返回0x%02X：" and the description, or without the leading
  // word when it opens the text.
  void put_transmit_failure(std::uint32_t code, bool after_command) {
    if (after_command) put(gbk_when);
    n += card_failure_text(out + n, CardCall::transmit, code);
  }
  // "卡片返回" and the status word, then a comma: how the texts about a
  // follow-up exchange begin.
  void put_card_answer(unsigned char sw1, unsigned char sw2) {
    put(gbk_card_returned);
    put_byte(sw1);
    put_byte(sw2);
    put(",");
  }
  // A failed follow-up exchange (GET RESPONSE or the resend): the card's
  // status word, "发送" and the command sent in hex, then the transmit failure.
  void put_follow_up_failure(unsigned char sw1, unsigned char sw2, const unsigned char *sent,
                             std::size_t count, std::uint32_t code) {
    put_card_answer(sw1, sw2);
    put(gbk_sending);
    for (std::size_t i = 0; i < count; ++i) put_byte(sent[i]);
    put_transmit_failure(code, true);
  }
  int done() {
    out[n] = 0;
    return hb_failed;
  }
};

// A case-4 command: header, Lc, Lc data bytes and Le.
bool apdu_has_data_and_le(const unsigned char *command, std::size_t n) {
  return n >= 6 && n == static_cast<std::size_t>(command[4]) + 6;
}

}  // namespace

int card_transmit(const CardChannel *channel, const unsigned char *command, int length,
                  unsigned char *response) {
  if (response == nullptr) return hb_failed;
  ApduFailureText text{reinterpret_cast<char *>(response)};
  // The record's protocol is one of the two records PowerOn sets; anything
  // else would hand the service a pointer it cannot trust.
  const void *protocol = channel ? channel->protocol : nullptr;
  if (channel == nullptr || command == nullptr ||
      (protocol != SCARD_PCI_T0 && protocol != SCARD_PCI_T1)) {
    text.put_transmit_failure(scard_code(SCARD_E_INVALID_PARAMETER), false);
    return text.done();
  }
  // No command APDU is shorter than its header or longer than the longest
  // extended one; the service may wait forever on a command of 0 or 1 bytes.
  if (length < static_cast<int>(apdu_command_min) || length > static_cast<int>(apdu_command_max)) {
    text.put_transmit_failure(scard_code(SCARD_E_INVALID_PARAMETER), false);
    (void)text.done();
    return hb_bad_argument;
  }
  const auto card = static_cast<SCARDHANDLE>(channel->card);
  const auto *pci = static_cast<const SCARD_IO_REQUEST *>(protocol);

  // T=0 carries no Le after command data: the card asks for it with 61xx.
  auto n = static_cast<std::size_t>(length);
  if (pci == SCARD_PCI_T0 && apdu_has_data_and_le(command, n)) --n;

  // The resend is built from a copy, so the command may share the response
  // buffer.
  std::array<unsigned char, apdu_resend_bytes> resend{};
  WipeOnExit<std::array<unsigned char, apdu_resend_bytes>> wipe_resend{resend};
  std::memcpy(resend.data(), command, n < resend.size() ? n : resend.size());

  DWORD got = apdu_response_bytes;
  LONG rv = SCardTransmit(card, pci, command, static_cast<DWORD>(n), nullptr, response, &got);
  if (rv != SCARD_S_SUCCESS) {
    text.put_transmit_failure(scard_code(rv), false);
    return text.done();
  }
  if (got != 2) return static_cast<int>(got);

  const unsigned char sw1 = response[0], sw2 = response[1];
  if (sw1 == sw1_response_waiting) {
    const unsigned char get_response[5] = {0x00, 0xC0, 0x00, 0x00, sw2};
    got = apdu_response_bytes;
    rv = SCardTransmit(card, pci, get_response, sizeof get_response, nullptr, response, &got);
    if (rv == SCARD_S_SUCCESS) return static_cast<int>(got);
    text.put_follow_up_failure(sw1, sw2, get_response, sizeof get_response, scard_code(rv));
    return text.done();
  }
  if (sw1 == sw1_wrong_length) {
    // Le replaced where the command has one, appended where it has none.
    const std::size_t m = n == 5 ? 5 : apdu_has_data_and_le(resend.data(), n) ? n : n + 1;
    if (m > resend.size()) {
      char tail[64];
      std::snprintf(tail, sizeof tail, "%zu", m);
      text.put_card_answer(sw1, sw2);
      text.put(gbk_resend_command);
      text.put(tail);
      text.put(gbk_bytes);
      text.put(",");
      text.put(gbk_exceeds);
      std::snprintf(tail, sizeof tail, "%zu", resend.size());
      text.put(tail);
      text.put(gbk_bytes);
      text.put(gbk_of_resend_buffer);
      return text.done();
    }
    resend[m - 1] = sw2;
    got = apdu_response_bytes;
    rv = SCardTransmit(card, pci, resend.data(), static_cast<DWORD>(m), nullptr, response, &got);
    if (rv == SCARD_S_SUCCESS) return static_cast<int>(got);
    text.put_follow_up_failure(sw1, sw2, resend.data(), m, scard_code(rv));
    return text.done();
  }
  return 2;
}
