// Shared helpers of the SM2 arithmetic tests: a context for the test's
// duration and numbers written as signed hex text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/result.h"
#include "sm2/mp.h"
#include "support/cavp.h"

// Creates the calling thread's context; destroys it at scope exit.
struct ContextScope {
  ContextScope() { created = mp_context_create() == hb_ok; }
  ~ContextScope() { mp_context_destroy(); }
  bool created = false;
};

// A number owned by the test, freed at scope exit.
struct Num {
  MpNumber *p;
  Num() : p(mp_new()) {}
  explicit Num(const std::string &hex) : p(mp_new()) { set(hex); }
  ~Num() { mp_free(p); }
  Num(const Num &) = delete;
  Num &operator=(const Num &) = delete;
  operator MpNumber *() const { return p; }
  MpNumber *operator->() const { return p; }
  // "-1F" or "1F": big-endian hex, optional leading minus.
  void set(const std::string &hex) {
    const bool neg = !hex.empty() && hex[0] == '-';
    std::string h = neg ? hex.substr(1) : hex;
    if (h.size() % 2) h = "0" + h;
    const std::vector<std::uint8_t> b = hex_bytes(h);
    mp_from_bytes(static_cast<int>(b.size()), b.data(), p);
    if (neg) mp_negate(p);
  }
};

// Signed hex text of x, uppercase, no leading zeros ("0" for zero).
inline std::string mp_hex(const MpNumber *x) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (std::uint32_t i = mp_count(x); i-- > 0;) {
    for (int sh = 28; sh >= 0; sh -= 4) s += digits[(x->words[i] >> sh) & 15];
  }
  const auto first = s.find_first_not_of('0');
  s = first == std::string::npos ? "0" : s.substr(first);
  return (mp_negative(x) && s != "0" ? "-" : "") + s;
}
