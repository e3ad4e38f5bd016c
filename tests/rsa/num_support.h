// Signed numbers of the RSA layer from and to text in the tests: an
// optional '-' and big-endian hex digits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hex_text.h"
#include "rsa/num.h"

// A number that releases itself.
struct TestNumber {
  RsaNumber n;
  TestNumber() = default;
  TestNumber(const TestNumber &) = delete;
  TestNumber &operator=(const TestNumber &) = delete;
  ~TestNumber() { rsa_num_free(&n); }
  RsaNumber *get() { return &n; }
};

inline int hex_digit_value(char c) { return hex_text_digit(c); }

// x = the value of text ("-1F", "0", ...); false on bad text or failure.
inline bool num_from_text(RsaNumber *x, const std::string &text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  std::string hex = text.substr(i);
  if (hex.size() % 2) hex.insert(hex.begin(), '0');
  std::string bytes;
  for (std::size_t j = 0; j < hex.size(); j += 2) {
    const int hi = hex_digit_value(hex[j]), lo = hex_digit_value(hex[j + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  if (rsa_num_read_bytes(x, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()))
    return false;
  if (negative && rsa_num_bit_length(x) != 0) x->sign = -1;
  return true;
}

// The value as text: "-" for negatives, uppercase hex without leading zeros, "0".
inline std::string num_text(const RsaNumber *x) {
  const std::uint32_t bits = rsa_num_bit_length(x);
  if (bits == 0) return "0";
  std::string out = x->sign < 0 ? "-" : "";
  bool leading = true;
  for (std::uint32_t nibble = (bits + 3) / 4; nibble-- > 0;) {
    const int v = (x->digits[nibble / 8] >> (4 * (nibble % 8))) & 15;
    if (leading && v == 0) continue;
    leading = false;
    out += "0123456789ABCDEF"[v];
  }
  return out;
}

inline std::string num_text(TestNumber &x) { return num_text(x.get()); }

// Every engine this CPU can run, the portable one first.
inline std::vector<RsaEngine> usable_engines() {
  std::vector<RsaEngine> engines;
  for (RsaEngine engine : rsa_engines)
    if (rsa_engine_available(engine)) engines.push_back(engine);
  return engines;
}
