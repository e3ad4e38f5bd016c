#include "channels/card.h"

#include <array>
#include <cstring>

#include "channels/card_json.h"
#include "channels/card_text.h"
#include "frame/hex.h"
#include "frame/result.h"
#include "platform/scard.h"

static_assert(sizeof(SCARDCONTEXT) == sizeof(intptr_t) && sizeof(SCARDHANDLE) == sizeof(intptr_t),
              "CardChannel carries the service's handles unchanged");

namespace {

// The texts' sizes, from their parts, so the header's numbers cannot drift:
// the lines before the last member's value, the value, its closing quote or
// bracket, the last line and the NUL.
constexpr std::size_t failure_envelope_room =
    22 + 21 + 4 + 2 + 8 + 2 + scard_error_text_longest + 3 + 1;
// One name of 2046 control characters, each printed as \u00XX, fills the
// service's reader buffer with the longest possible text.
constexpr std::size_t list_room = 38 + 2 + 6 * (card_reader_list_chars - 2) + 3 + 1;
constexpr std::size_t atr_room = 36 + 2 * card_atr_bytes + 3 + 1;
static_assert(card_list_text_room == list_room);
static_assert(card_power_on_text_room == atr_room);
static_assert(card_power_down_text_room == failure_envelope_room);
static_assert(failure_envelope_room <= atr_room && atr_room <= list_room);

// Reports a failed service call in the export's envelope; always -1.
int card_fail_with(CardCall call, std::uint32_t code, int ret, char *result, std::size_t room) {
  char text[card_failure_text_room];
  card_failure_text(text, call, code);
  (void)card_write_result_envelope(ret, text, result, room);
  return hb_failed;
}

}  // namespace

int card_list_readers(intptr_t *context, char *result) {
  if (result == nullptr) return hb_failed;
  const std::size_t room = card_list_text_room;
  if (context == nullptr)
    return card_fail_with(CardCall::establish_context, scard_code(SCARD_E_INVALID_PARAMETER),
                          card_ret_list, result, room);

  SCARDCONTEXT handle = 0;
  LONG rv = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &handle);
  *context = static_cast<intptr_t>(handle);
  if (rv != SCARD_S_SUCCESS)
    return card_fail_with(CardCall::establish_context, scard_code(rv), card_ret_list, result, room);

  // Two bytes beyond what the service is told: the list always ends in NULs.
  std::array<char, card_reader_list_chars + 2> names{};
  DWORD len = card_reader_list_chars;
  rv = SCardListReaders(handle, nullptr, names.data(), &len);
  if (rv == SCARD_E_NO_READERS_AVAILABLE) {
    names.fill(0);
  } else if (rv != SCARD_S_SUCCESS) {
    return card_fail_with(CardCall::list_readers, scard_code(rv), card_ret_list, result, room);
  }
  if (!card_write_reader_list(ReaderNames{names.data(), card_reader_list_chars}, result, room))
    return hb_failed;
  return hb_ok;
}

int card_power_on(CardChannel *channel, const char *reader, char *result) {
  if (result == nullptr) return hb_failed;
  const std::size_t room = card_power_on_text_room;
  if (channel == nullptr)
    return card_fail_with(CardCall::establish_context, scard_code(SCARD_E_INVALID_PARAMETER),
                          card_ret_power_on, result, room);

  SCARDCONTEXT context = 0;
  LONG rv = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
  channel->context = static_cast<intptr_t>(context);
  if (rv != SCARD_S_SUCCESS)
    return card_fail_with(CardCall::establish_context, scard_code(rv), card_ret_power_on, result,
                          room);

  if (reader == nullptr)
    return card_fail_with(CardCall::connect, scard_code(SCARD_E_INVALID_PARAMETER),
                          card_ret_power_on, result, room);
  SCARDHANDLE card = 0;
  DWORD active = 0;
  rv = SCardConnect(context, reader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                    &card, &active);
  channel->card = static_cast<intptr_t>(card);
  if (rv != SCARD_S_SUCCESS)
    return card_fail_with(CardCall::connect, scard_code(rv), card_ret_power_on, result, room);
  channel->protocol = active == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;

  std::array<BYTE, card_atr_bytes> atr{};
  DWORD atr_len = card_atr_bytes;
  DWORD state = 0, protocol = 0;
  rv = scard_state(card, &state, &protocol, atr.data(), &atr_len);
  if (rv != SCARD_S_SUCCESS)
    return card_fail_with(CardCall::state, scard_code(rv), card_ret_power_on, result, room);
  if (atr_len > card_atr_bytes) atr_len = card_atr_bytes;

  // Room for the NUL after the longest ATR's text.
  std::array<char, 2 * card_atr_bytes + 1> atr_hex{};
  if (hex_encode(atr.data(), atr_hex.data(), static_cast<std::uint32_t>(atr_len)) != hb_ok ||
      !card_write_atr_result(atr_hex.data(), result, room))
    return hb_failed;
  return hb_ok;
}

int card_power_down(CardChannel *channel, char *result) {
  if (result == nullptr) return hb_failed;
  const std::size_t room = card_power_down_text_room;
  if (channel == nullptr)
    return card_fail_with(CardCall::disconnect, scard_code(SCARD_E_INVALID_PARAMETER),
                          card_ret_power_down, result, room);

  LONG rv = SCardDisconnect(static_cast<SCARDHANDLE>(channel->card), SCARD_UNPOWER_CARD);
  if (rv != SCARD_S_SUCCESS)
    return card_fail_with(CardCall::disconnect, scard_code(rv), card_ret_power_down, result, room);
  channel->card = 0;

  rv = SCardReleaseContext(static_cast<SCARDCONTEXT>(channel->context));
  if (rv != SCARD_S_SUCCESS)
    return card_fail_with(CardCall::release_context, scard_code(rv), card_ret_power_down, result,
                          room);
  channel->context = 0;
  if (!card_write_result_envelope(0, "OK", result, room)) return hb_failed;
  return hb_ok;
}
