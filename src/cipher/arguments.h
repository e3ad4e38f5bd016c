// What the six cipher exports share: the one-byte direction flag, the mode
// characters of the internal routines and the length rule.
#pragma once

#include <cstdint>

// The export's one-byte flag as a mode character: nonzero encrypts.
constexpr char cipher_mode_char(unsigned char encrypt) { return encrypt ? 'e' : 'd'; }

enum class CipherDirection : std::int8_t { invalid = -1, decrypt = 0, encrypt = 1 };

// "e"/"E" encrypt, "d"/"D" decrypt, anything else is refused.
constexpr CipherDirection cipher_direction(char mode) {
  switch (mode) {
    case 'e':
    case 'E':
      return CipherDirection::encrypt;
    case 'd':
    case 'D':
      return CipherDirection::decrypt;
    default:
      return CipherDirection::invalid;
  }
}

// A data length is accepted when it is a positive multiple of the block.
constexpr bool cipher_length_ok(int len, int block) { return len > 0 && len % block == 0; }
