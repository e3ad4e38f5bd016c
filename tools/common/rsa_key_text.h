// The key text of RSA_GenerateKeys ({N:"..",E:"03",D:"..",P:"..",...})
// decoded into the key block the RSA exports read, as a host decodes it
// (the slots and their alignment in rsa_key_slots.h). Header-only, for the
// sample host and the test programs alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostbridge.h"
#include "rsa_key_slots.h"

namespace rsa_key_text_detail {

inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline bool decode_hex(const std::string &hex, std::vector<std::uint8_t> *out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return true;
}

}  // namespace rsa_key_text_detail

// false when the text is not of that form, names an unknown value or a value
// does not fit its slot.
inline bool rsa_key_block_from_text(const std::string &text, std::vector<std::uint8_t> *block) {
  using namespace rsa_key_text_detail;
  block->assign(HB_RSA_KEY_BLOCK_SIZE, 0);
  std::size_t i = text.find('{');
  if (i == std::string::npos) return false;
  ++i;
  while (i < text.size() && text[i] != '}') {
    const std::size_t colon = text.find(":\"", i);
    if (colon == std::string::npos) return false;
    const std::string name = text.substr(i, colon - i);
    const std::size_t close = text.find('"', colon + 2);
    if (close == std::string::npos) return false;
    std::vector<std::uint8_t> value;
    if (!decode_hex(text.substr(colon + 2, close - colon - 2), &value)) return false;
    const HbRsaKeySlot *slot = hb_rsa_key_slot(name.c_str());
    if (slot == nullptr || !hb_rsa_key_slot_place(*slot, block->data(), value.data(), value.size()))
      return false;
    i = close + 1;
    if (i < text.size() && text[i] == ',') ++i;
  }
  return i < text.size();
}
