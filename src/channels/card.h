// Smart-card readers and cards: the reader list, power on and power down,
// each reporting its outcome as a JSON text (channels/card_json.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostbridge.h"

// Room the caller provides for each export's text, NUL included.
inline constexpr std::size_t card_list_text_room = HB_CARD_LIST_TEXT_ROOM;
inline constexpr std::size_t card_power_on_text_room = HB_CARD_POWER_ON_TEXT_ROOM;
inline constexpr std::size_t card_power_down_text_room = HB_CARD_POWER_DOWN_TEXT_ROOM;

// The "Ret" value of each export's failures.
inline constexpr int card_ret_list = HB_CARD_RET_LIST;
inline constexpr int card_ret_power_on = HB_CARD_RET_POWER_ON;
inline constexpr int card_ret_power_down = HB_CARD_RET_POWER_DOWN;

// The characters the service may use for the reader list.
inline constexpr std::size_t card_reader_list_chars = 2048;
// The ATR buffer of PowerOn.
inline constexpr std::size_t card_atr_bytes = 1024;

[[nodiscard]] int card_list_readers(intptr_t *context, char *result);
[[nodiscard]] int card_power_on(CardChannel *channel, const char *reader, char *result);
[[nodiscard]] int card_power_down(CardChannel *channel, char *result);
