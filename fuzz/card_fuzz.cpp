// The card exchange over a scripted service (scripted_card.h): CardTransmit's
// 61xx and 6Cxx handling checked step by step against what the service was
// sent and answered; the JSON builders, parsed back with cJSON; the failure
// texts; hex_encode against a plain reference.
#include <cjson/cJSON.h>
#include <winscard.h>

#include <cstdint>
#include <string>
#include <vector>

#include "channels/apdu.h"
#include "channels/card_json.h"
#include "channels/card_text.h"
#include "frame/hex.h"
#include "fuzz_input.h"
#include "scripted_card.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A command with data and a trailing Le: 4 header bytes, Lc, Lc data bytes, Le. With Lc = 2 that
// is 8 bytes. The size test comes first so that c[4] exists.
bool case4(const Bytes &c) {
  return c.size() >= 6 && c.size() == static_cast<std::size_t>(c[4]) + 6;
}

// A NUL-terminated failure text inside the response room.
void expect_failure_text(const Bytes &room) {
  // The room starts as 0xEE throughout, so a zero is there only if the call wrote it or a command
  // placed in the room brought it.
  bool terminated = false;
  for (std::uint8_t b : room) terminated = terminated || b == 0;
  FUZZ_CHECK(terminated);
}

// Builds a command from the input, runs card_transmit once, then works out from the recorded calls
// what it had to send and return. The checks follow the order of its decisions: protocol, length,
// first call, follow-up call.
void transmit(FuzzInput &in) {
  const std::uint8_t pick = in.byte();
  const void *protocols[] = {SCARD_PCI_T0, SCARD_PCI_T1, SCARD_PCI_RAW, nullptr};
  CardChannel channel{1, 2, protocols[pick % 4]};
  std::size_t n = in.u16() % 1100;
  if (pick & 0x10) n = 4 + in.byte() % 3 + 0;  // short commands: 4 to 6 bytes
  if (pick & 0x20) {
    // A case-4 command: header, Lc, data, Le.
    const std::size_t lc = in.byte();
    n = lc + 6;
  }
  // Around the longest extended APDU: the last length sent, and one beyond.
  if ((pick & 0x88) == 0x88) n = apdu_command_max - 1 + in.byte() % 3;
  Bytes command(n + 1);  // never an empty vector: data() is a real pointer
  in.take(command.data(), n);
  command.resize(n);
  // The random bytes overwrote Lc, so it is set again to agree with the length: n = 8 gives Lc =
  // 2.
  if ((pick & 0x20) && n >= 5) command[4] = static_cast<std::uint8_t>(n - 6);
  // The command may be passed inside the response buffer itself.
  std::vector<std::uint8_t> room(apdu_response_room, 0xEE);
  const unsigned char *cmd = command.data();
  // The answer may overwrite a command held here, so the checks below compare with the separate
  // copy in command.
  if ((pick & 0x40) && n <= room.size()) {
    std::memcpy(room.data(), command.data(), n);
    cmd = room.data();
  }
  // The calls of the previous input must go first, as the checks count from calls[0]. The
  // service's answers draw on what is left of this input.
  card_script().calls.clear();
  card_script().input = &in;
  const int rc = card_transmit(&channel, cmd, static_cast<int>(n), room.data());
  const auto &calls = card_script().calls;
  // The protocol is judged before the length, so a command that is wrong in both gives -1, not -2.
  if (channel.protocol != SCARD_PCI_T0 && channel.protocol != SCARD_PCI_T1) {
    FUZZ_CHECK(rc == -1 && calls.empty());
    expect_failure_text(room);
    return;
  }
  if (n < apdu_command_min || n > apdu_command_max) {
    // Shorter than a header or longer than any APDU: refused before any
    // service call.
    FUZZ_CHECK(rc == -2 && calls.empty());
    expect_failure_text(room);
    return;
  }
  Bytes sent = command;
  // Under T=0 the Le byte of such a command is not sent: 8 bytes go out as 7.
  if (channel.protocol == SCARD_PCI_T0 && case4(sent)) sent.pop_back();
  // One follow-up at most: a second answer of 61xx or 6Cxx is returned as it is.
  FUZZ_CHECK(!calls.empty() && calls.size() <= 2);
  FUZZ_CHECK(calls[0].command == sent);
  if (calls[0].result != SCARD_S_SUCCESS) {
    FUZZ_CHECK(rc == -1 && calls.size() == 1);
    expect_failure_text(room);
    return;
  }
  const Bytes &first = calls[0].response;
  // Only a bare status word starts a follow-up; data that ends in 61xx goes back to the caller
  // unchanged.
  const bool waiting = first.size() == 2 && first[0] == 0x61;
  const bool wrong_length = first.size() == 2 && first[0] == 0x6C;
  if (!waiting && !wrong_length) {
    FUZZ_CHECK(calls.size() == 1 && rc == static_cast<int>(first.size()));
    FUZZ_CHECK(Bytes(room.begin(), room.begin() + rc) == first);
    return;
  }
  if (waiting) {
    FUZZ_CHECK(calls.size() == 2);
    // GET RESPONSE with the announced count as Le: 61 10 is followed by 00 C0 00 00 10.
    FUZZ_CHECK((calls[1].command == Bytes{0x00, 0xC0, 0x00, 0x00, first[1]}));
  } else {
    // The resend carries the right Le as its last byte. Five bytes (header and Le) or a full
    // case-4 command have it replaced; others grow by one. A T=0 command cut from 8 bytes to 7
    // thus returns to 8.
    const std::size_t m = sent.size() == 5 ? 5 : case4(sent) ? sent.size() : sent.size() + 1;
    if (m > apdu_resend_bytes) {
      FUZZ_CHECK(rc == -1 && calls.size() == 1);
      expect_failure_text(room);
      return;
    }
    FUZZ_CHECK(calls.size() == 2);
    Bytes resend(sent.begin(), sent.begin() + static_cast<long>(m < sent.size() ? m : sent.size()));
    resend.resize(m);
    resend[m - 1] = first[1];
    FUZZ_CHECK(calls[1].command == resend);
  }
  // When the follow-up fails, the caller gets the failure text and -1, not the first status word.
  if (calls[1].result != SCARD_S_SUCCESS) {
    FUZZ_CHECK(rc == -1);
    expect_failure_text(room);
    return;
  }
  FUZZ_CHECK(rc == static_cast<int>(calls[1].response.size()));
  FUZZ_CHECK(Bytes(room.begin(), room.begin() + rc) == calls[1].response);
}

// The text as a JSON tree, or nullptr.
cJSON *parsed(const char *text) { return cJSON_Parse(text); }

void json(FuzzInput &in) {
  const std::uint8_t pick = in.byte();
  std::size_t room = (pick & 1) ? in.u16() : 12320;
  // At least one byte, so that data() is a real pointer even when the room passed is 0.
  std::vector<char> out(room ? room : 1, '\x7F');
  if (pick & 2) {
    // A reader multi-string, possibly unterminated.
    std::vector<char> names(in.size > 3000 ? 3000 : in.size);
    in.take(reinterpret_cast<std::uint8_t *>(names.data()), names.size());
    const bool ok = card_write_reader_list({names.data(), names.size()}, out.data(), room);
    // A refused write must still leave an empty string, unless there is no room for even the NUL.
    if (room > 0 && !ok) FUZZ_CHECK(out[0] == 0);
    if (!ok) return;
    cJSON *tree = parsed(out.data());
    FUZZ_CHECK(tree != nullptr);
    const cJSON *items = cJSON_GetObjectItemCaseSensitive(tree, "items");
    FUZZ_CHECK(cJSON_IsArray(items));
    std::size_t at = 0;
    const cJSON *item = items->child;
    // Walks the names as the builder should: an empty name ends the list, and a tail without a NUL
    // is no name. "A\0B\0C" gives A and B. The memchr must come before the string is built, which
    // reads up to a NUL.
    while (at < names.size()) {
      const void *end = std::memchr(names.data() + at, 0, names.size() - at);
      if (end == nullptr) break;
      const std::string name(names.data() + at);
      if (name.empty()) break;
      FUZZ_CHECK(item != nullptr && cJSON_IsString(item) && name == item->valuestring);
      item = item->next;
      at += name.size() + 1;
    }
    // No item may be left over beyond the names found.
    FUZZ_CHECK(item == nullptr);
    cJSON_Delete(tree);
  } else {
    const int ret = static_cast<int>(in.u32());
    std::string msg;
    while (in.size > 0 && msg.size() < 600) {
      const char c = static_cast<char>(in.byte());
      // The builders take a C string, so the message has to end before a zero byte for the
      // comparison to hold.
      if (c == 0) break;
      msg.push_back(c);
    }
    const bool ok = (pick & 4) ? card_write_atr_result(msg.c_str(), out.data(), room)
                               : card_write_result_envelope(ret, msg.c_str(), out.data(), room);
    if (room > 0 && !ok) FUZZ_CHECK(out[0] == 0);
    if (!ok) return;
    cJSON *tree = parsed(out.data());
    FUZZ_CHECK(tree != nullptr);
    const cJSON *m = cJSON_GetObjectItemCaseSensitive(tree, (pick & 4) ? "ATR" : "Msg");
    FUZZ_CHECK(cJSON_IsString(m) && msg == m->valuestring);
    if (!(pick & 4)) {
      const cJSON *r = cJSON_GetObjectItemCaseSensitive(tree, "Ret");
      // A double holds any 32-bit integer exactly, so plain equality is enough.
      FUZZ_CHECK(cJSON_IsNumber(r) && r->valuedouble == static_cast<double>(ret));
    }
    cJSON_Delete(tree);
  }
}

void texts(FuzzInput &in) {
  const std::uint32_t code = in.u32();
  const auto call = static_cast<CardCall>(in.byte() % 7);
  char out[card_failure_text_room + 16];
  std::memset(out, 0x7F, sizeof out);
  const std::size_t n = card_failure_text(out, call, code);
  // The returned length leaves out the NUL, so it must stay below the room. The 0x7F fill shows
  // that the terminator was written.
  FUZZ_CHECK(n < card_failure_text_room && out[n] == 0 && std::strlen(out) == n);
  FUZZ_CHECK(std::strncmp(out, card_call_name(call), std::strlen(card_call_name(call))) == 0);
  FUZZ_CHECK(std::strlen(scard_error_text(code)) <= scard_error_text_longest);

  std::vector<std::uint8_t> bytes(in.data, in.data + in.size);
  // Two digits a byte and two spare bytes, the first of which shows whether anything was written
  // past the digits.
  std::vector<char> hex(2 * bytes.size() + 2, '\x7F');
  bytes.push_back(0);  // a real pointer even for no bytes
  bytes.pop_back();
  FUZZ_CHECK(hex_encode(bytes.data(), hex.data(), static_cast<std::uint32_t>(bytes.size())) == 0);
  static const char digits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Upper case, high half first: 0x3F becomes "3F".
    FUZZ_CHECK(hex[2 * i] == digits[bytes[i] >> 4] && hex[2 * i + 1] == digits[bytes[i] & 15]);
  }
  // hex_encode adds no terminator.
  FUZZ_CHECK(hex[2 * bytes.size()] == '\x7F');
  FUZZ_CHECK(hex_encode(nullptr, hex.data(), 1) == -2 &&
             hex_encode(bytes.data(), nullptr, 1) == -2);
}

}  // namespace

// The first byte picks the part to run and the rest feeds it. A change in the order of reads gives
// saved inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzInput in{data, size};
  switch (in.byte() % 3) {
    case 0:
      transmit(in);
      break;
    case 1:
      json(in);
      break;
    default:
      texts(in);
      break;
  }
  return 0;
}
