// Carry chains over eight 32-bit words (least significant first) for the
// 256-bit field code: one carry or borrow runs through the words as the
// processor's carry flag, so that the 32-bit target keeps no 64-bit sum in a
// register pair per word. Straight-line code: no branch and no address
// depends on a word.
#pragma once

#include <x86intrin.h>

#include <cstdint>

// r = a + b; returns the carry out (0 or 1). r may be a or b.
inline std::uint32_t words8_add(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b) {
  unsigned char c = 0;
  for (int i = 0; i < 8; ++i) c = _addcarry_u32(c, a[i], b[i], &r[i]);
  return c;
}

// r = a - b; returns the borrow out (0 or 1). r may be a or b.
inline std::uint32_t words8_sub(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b) {
  unsigned char c = 0;
  for (int i = 0; i < 8; ++i) c = _subborrow_u32(c, a[i], b[i], &r[i]);
  return c;
}

// r = a + (b & mask); returns the carry out. r may be a.
inline std::uint32_t words8_add_masked(std::uint32_t *r, const std::uint32_t *a,
                                       const std::uint32_t *b, std::uint32_t mask) {
  unsigned char c = 0;
  for (int i = 0; i < 8; ++i) c = _addcarry_u32(c, a[i], b[i] & mask, &r[i]);
  return c;
}

// r = t - m when the value top:t (top 0 or 1) is at least m, else t; the
// subtraction is always made and the choice is a mask. r may be t.
inline void words8_reduce_once(std::uint32_t *r, const std::uint32_t *t, std::uint32_t top,
                               const std::uint32_t *m) {
  std::uint32_t d[8];
  const std::uint32_t borrow = words8_sub(d, t, m);
  // Below m exactly when the subtraction borrowed and there was no top word.
  const std::uint32_t keep = 0u - (borrow & ~top & 1u);
  for (int i = 0; i < 8; ++i) r[i] = (t[i] & keep) | (d[i] & ~keep);
}

// Clears n words with one store each: for the few scratch words of a field
// product, where the compiler's memset (a string instruction or a call on
// the 32-bit target) costs more than the stores.
inline void words_wipe(std::uint32_t *w, int n) {
  volatile std::uint32_t *v = w;
  for (int i = 0; i < n; ++i) v[i] = 0;
}
