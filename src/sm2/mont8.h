// The eight-word (256-bit modulus) fast paths of the field layer, inline so
// that the curve formulas' many additions and subtractions cost no call.
// They take the same steps as the general operations.
#pragma once

#include <cstdint>

#include "sm2/mp.h"
#include "sm2/words8.h"

namespace mont8 {

constexpr std::uint32_t k8 = 8;

inline bool fits8(const MpContext *c, const MpNumber *x, const MpNumber *y, const MpNumber *z) {
  return c->k == k8 && mp_count(x) <= k8 && mp_count(y) <= k8 && x->capacity >= k8 &&
         y->capacity >= k8 && z->capacity >= k8;
}

// After z's eight low words are written: clears what its old value used
// above them and sets the length (non-negative).
inline void settle8(MpNumber *z, std::uint32_t old) {
  std::uint32_t *w = z->words;
  for (std::uint32_t i = k8; i < old; ++i) w[i] = 0;
  std::uint32_t n = k8;
  while (n > 0 && w[n - 1] == 0) --n;
  z->length = n;
}

// z = r[0..8), with a ninth top word known to be 0 now.
inline void store8(MpNumber *z, const std::uint32_t *r) {
  const std::uint32_t old = mp_count(z);
  for (std::uint32_t i = 0; i < k8; ++i) z->words[i] = r[i];
  settle8(z, old);
}

}  // namespace mont8

// z = x*y/R, z = x + y and z = x - y mod p on the caller's context, for the
// curve layer's inner loops (no lookup of the thread's context per step); a
// recorded error makes them do nothing. The eight-word product is in
// mont.cpp; mont_mul_general is the route for every other case.
void mont_mul8(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z);
void mont_mul_general(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z);
void mont_add_general(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z);
void mont_sub_general(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z);

inline void mont_mul_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (c->error != 0) return;
  if (x != nullptr && y != nullptr && !mp_is_zero(x) && !mp_is_zero(y) &&
      mont8::fits8(c, x, y, z)) {
    mont_mul8(c, x, y, z);
    return;
  }
  mont_mul_general(c, x, y, z);
}

inline void mont_add_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z) {
  using namespace mont8;
  using u32 = std::uint32_t;
  if (c->error != 0) return;
  if (fits8(c, x, y, z)) {
    const u32 old = mp_count(z);
    u32 *w = z->words;
    const u32 carry = words8_add(w, x->words, y->words);
    words8_reduce_once(w, w, carry, c->modulus.words);
    settle8(z, old);
    return;
  }
  mont_add_general(c, x, y, z);
}

inline void mont_sub_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z) {
  using namespace mont8;
  using u32 = std::uint32_t;
  if (c->error != 0) return;
  if (fits8(c, x, y, z)) {
    // x - y, plus p when it went below zero: p - (y - x).
    const u32 old = mp_count(z);
    u32 *w = z->words;
    const u32 borrow = words8_sub(w, x->words, y->words);
    (void)words8_add_masked(w, w, c->modulus.words, 0u - borrow);
    settle8(z, old);
    return;
  }
  mont_sub_general(c, x, y, z);
}
