#include "scripted_card.h"

#include <winscard.h>

CardScript &card_script() {
  static CardScript script;
  return script;
}

// Each call takes from the input: one byte for the outcome (mostly success,
// else a service code), one for the kind of answer (a bare status word, a
// 61xx or 6Cxx, or data), then the bytes of the answer. The answer never
// exceeds the room the library offers, as a real service's would not.
extern "C" LONG SCardTransmit(SCARDHANDLE, const SCARD_IO_REQUEST *, LPCBYTE send, DWORD send_len,
                              SCARD_IO_REQUEST *, LPBYTE response, LPDWORD response_len) {
  CardScript &s = card_script();
  FuzzInput &in = *s.input;
  ScriptedTransmit call{std::vector<std::uint8_t>(send, send + send_len), SCARD_S_SUCCESS, {}};
  const std::uint8_t outcome = in.byte();
  if (outcome >= 0xF0) {
    call.result = static_cast<LONG>(0x80100000u | in.byte());
    if (outcome == 0xFF) call.result = static_cast<LONG>(in.u32());
    if (call.result == SCARD_S_SUCCESS) call.result = SCARD_F_INTERNAL_ERROR;  // a failure is one
    s.calls.push_back(call);
    return call.result;
  }
  const std::uint8_t kind = in.byte();
  std::vector<std::uint8_t> answer;
  if (kind < 0x60) {
    answer = {0x61, in.byte()};
  } else if (kind < 0xC0) {
    answer = {0x6C, in.byte()};
  } else {
    std::size_t n = kind == 0xFF ? in.u16() : kind - 0xC0;
    if (n > *response_len) n = *response_len;
    answer.resize(n);
    in.take(answer.data(), n);
  }
  if (answer.size() > *response_len) answer.resize(*response_len);
  if (!answer.empty()) std::memcpy(response, answer.data(), answer.size());
  *response_len = static_cast<DWORD>(answer.size());
  call.response = answer;
  s.calls.push_back(call);
  return SCARD_S_SUCCESS;
}
