// One command APDU to the card connected by PowerOn, with the two status
// words the transport leaves to the host handled here: 61xx fetches the
// waiting response with GET RESPONSE, 6Cxx sends the command again with the
// length the card asked for.
#pragma once

#include <cstddef>

#include "hostbridge.h"

// Room the service is told it has for each response.
inline constexpr std::size_t apdu_response_bytes = 1024;
// The resend buffer of a 6Cxx answer.
inline constexpr std::size_t apdu_resend_bytes = 1024;
// The shortest command, its header (CLA INS P1 P2), and the longest: the
// header, an extended Lc of 3 bytes, 65,535 data bytes and an extended Le of 2.
inline constexpr std::size_t apdu_command_min = 4;
inline constexpr std::size_t apdu_command_max = 4 + 3 + 65535 + 2;
static_assert(apdu_command_max == HB_CARD_COMMAND_MAX && apdu_command_min == HB_CARD_COMMAND_MIN);
// Room the caller provides: the largest of a response and every failure text.
inline constexpr std::size_t apdu_response_room = HB_CARD_RESPONSE_ROOM;

// "卡片返回6C" (card returned 6C) ... "重发命令" (resend command), "字节"
// (bytes), "超过" (exceeds), "的重发缓冲区" (the resend buffer's): GBK.
inline constexpr char gbk_resend_command[] = "\xD6\xD8\xB7\xA2\xC3\xFC\xC1\xEE";
inline constexpr char gbk_bytes[] = "\xD7\xD6\xBD\xDA";
inline constexpr char gbk_exceeds[] = "\xB3\xAC\xB9\xFD";
inline constexpr char gbk_of_resend_buffer[] = "\xB5\xC4\xD6\xD8\xB7\xA2\xBB\xBA\xB3\xE5\xC7\xF8";

// The number of response bytes in response (data, then SW1 SW2), or -1 with
// a NUL-terminated failure text there; -2 with the text for a length outside
// apdu_command_min to apdu_command_max, before any service call.
[[nodiscard]] int card_transmit(const CardChannel *channel, const unsigned char *command,
                                int length, unsigned char *response);
