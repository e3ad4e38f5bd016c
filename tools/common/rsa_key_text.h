// The key text of RSA_GenerateKeys ({N:"..",E:"03",D:"..",P:"..",...})
// decoded into the key block the RSA exports read, as a host decodes it
// (the slots and their alignment in rsa_key_slots.h). Header-only, for the
// sample host and the test programs alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hex_text.h"
#include "hostbridge.h"
#include "rsa_key_slots.h"

// false when the text is not of that form, names an unknown value or a value
// does not fit its slot.
inline bool rsa_key_block_from_text(const std::string &text, std::vector<std::uint8_t> *block) {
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
    if (!hex_decode_text(std::string_view(text).substr(colon + 2, close - colon - 2), &value))
      return false;
    const HbRsaKeySlot *slot = hb_rsa_key_slot(name.c_str());
    if (slot == nullptr || !hb_rsa_key_slot_place(*slot, block->data(), value.data(), value.size()))
      return false;
    i = close + 1;
    if (i < text.size() && text[i] == ',') ++i;
  }
  return i < text.size();
}
