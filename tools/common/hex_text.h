// Hex text for the tools and the test programs: one encoder and one decoder
// (the library has its own in src/frame/hex). Header-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class HexCase : std::uint8_t { upper, lower };

// Two digits per byte, high half-byte first.
inline std::string hex_encode_text(const void *data, std::size_t n,
                                   HexCase letters = HexCase::upper) {
  const char *digits = letters == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto *in = static_cast<const std::uint8_t *>(data);
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[in[i] >> 4];
    s += digits[in[i] & 15];
  }
  return s;
}

inline std::string hex_encode_text(const std::vector<std::uint8_t> &bytes,
                                   HexCase letters = HexCase::upper) {
  return hex_encode_text(bytes.data(), bytes.size(), letters);
}

// The value of one hex digit of either case; -1 for any other character.
inline int hex_text_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex digits of either case into bytes. separators: spaces, tabs and colons
// may stand between bytes (never inside one: "0 1" is refused). false, with
// *out unspecified, for any other character or an odd number of digits.
inline bool hex_decode_text(std::string_view text, std::vector<std::uint8_t> *out,
                            bool separators = false) {
  out->clear();
  int high = -1;
  for (const char c : text) {
    if (separators && (c == ' ' || c == '\t' || c == ':')) {
      if (high >= 0) return false;
      continue;
    }
    const int v = hex_text_digit(c);
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      out->push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return high < 0;
}
