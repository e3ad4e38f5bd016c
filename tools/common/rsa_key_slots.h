// The slots of the RSA key block by the names the key text of
// RSA_GenerateKeys gives its values, and a value placed into its slot as a
// host decodes the text: every value right-aligned at the end of its slot,
// except E, whose bytes start its slot (byte HB_RSA_KEY_E_OFFSET selects
// the exponent).
#pragma once

#include <cstddef>
#include <cstring>

#include "hostbridge.h"

struct HbRsaKeySlot {
  const char *name;
  std::size_t offset, size;
  bool right_aligned;
};

inline constexpr HbRsaKeySlot hb_rsa_key_slots[] = {
    {"N", HB_RSA_KEY_N_OFFSET, HB_RSA_KEY_N_SIZE, true},
    {"E", HB_RSA_KEY_E_OFFSET, HB_RSA_KEY_E_SIZE, false},
    {"D", HB_RSA_KEY_D_OFFSET, HB_RSA_KEY_D_SIZE, true},
    {"P", HB_RSA_KEY_P_OFFSET, HB_RSA_KEY_P_SIZE, true},
    {"Q", HB_RSA_KEY_Q_OFFSET, HB_RSA_KEY_Q_SIZE, true},
    {"DP", HB_RSA_KEY_DP_OFFSET, HB_RSA_KEY_DP_SIZE, true},
    {"DQ", HB_RSA_KEY_DQ_OFFSET, HB_RSA_KEY_DQ_SIZE, true},
    {"InverseQ", HB_RSA_KEY_INVERSE_Q_OFFSET, HB_RSA_KEY_INVERSE_Q_SIZE, true},
};

// The slot of a key-text name; nullptr for any other name.
inline const HbRsaKeySlot *hb_rsa_key_slot(const char *name) {
  for (const HbRsaKeySlot &slot : hb_rsa_key_slots)
    if (std::strcmp(slot.name, name) == 0) return &slot;
  return nullptr;
}

// Copies the value's size bytes into its slot of the HB_RSA_KEY_BLOCK_SIZE
// bytes at block; false, with nothing written, for a value longer than its
// slot. An empty value (size 0, value possibly nullptr) writes nothing.
inline bool hb_rsa_key_slot_place(const HbRsaKeySlot &slot, unsigned char *block,
                                  const unsigned char *value, std::size_t size) {
  if (size > slot.size) return false;
  if (size == 0) return true;
  const std::size_t at = slot.right_aligned ? slot.offset + slot.size - size : slot.offset;
  std::memcpy(block + at, value, size);
  return true;
}
