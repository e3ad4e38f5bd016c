// Eight-word (256-bit) numbers for the SM2 arithmetic outside the context:
// eight 32-bit words, least significant first. The moduli p and n, carry
// chains, masks and the byte form. Everything here is straight-line code: no
// branch and no address depends on a word, and a choice between two values is
// made with a mask.
#pragma once

#include <x86intrin.h>

#include <cstdint>

// A modulus of the Montgomery arithmetic (R = 2^256).
struct W256Modulus {
  const std::uint32_t *m;   // eight words
  std::uint32_t ndash;      // -m^-1 mod 2^32
  const std::uint32_t *rr;  // 2^512 mod m
};

// The SM2 prime p and group order n (sm2_curve.h), -m^-1 mod 2^32 and
// 2^512 mod m; the test suite derives each from the curve constants.
inline constexpr std::uint32_t w256_p_words[8] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x00000000u,
                                                  0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                  0xFFFFFFFFu, 0xFFFFFFFEu};
inline constexpr std::uint32_t w256_p_rr[8] = {0x00000003u, 0x00000002u, 0xFFFFFFFFu, 0x00000002u,
                                               0x00000001u, 0x00000001u, 0x00000002u, 0x00000004u};
inline constexpr std::uint32_t w256_n_words[8] = {0x39D54123u, 0x53BBF409u, 0x21C6052Bu,
                                                  0x7203DF6Bu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                  0xFFFFFFFFu, 0xFFFFFFFEu};
inline constexpr std::uint32_t w256_n_rr[8] = {0x7C114F20u, 0x901192AFu, 0xDE6FA2FAu, 0x3464504Au,
                                               0x3AFFE0D4u, 0x620FC84Cu, 0xA22B3D3Bu, 0x1EB5E412u};
inline constexpr W256Modulus w256_p{w256_p_words, 0x00000001u, w256_p_rr};
inline constexpr W256Modulus w256_n{w256_n_words, 0x72350975u, w256_n_rr};
// R mod p, the Montgomery form of 1.
inline constexpr std::uint32_t w256_p_one[8] = {1, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 1};

// r = a + b; returns the carry out (0 or 1). r may be a or b.
inline std::uint32_t w256_add(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b) {
  unsigned char c = 0;
  for (int i = 0; i < 8; ++i) c = _addcarry_u32(c, a[i], b[i], &r[i]);
  return c;
}

// r = a - b; returns the borrow out (0 or 1). r may be a or b.
inline std::uint32_t w256_sub(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b) {
  unsigned char c = 0;
  for (int i = 0; i < 8; ++i) c = _subborrow_u32(c, a[i], b[i], &r[i]);
  return c;
}

// r = a + (b & add_mask); returns the carry out. r may be a.
inline std::uint32_t w256_add_masked(std::uint32_t *r, const std::uint32_t *a,
                                     const std::uint32_t *b, std::uint32_t add_mask) {
  unsigned char c = 0;
  for (int i = 0; i < 8; ++i) c = _addcarry_u32(c, a[i], b[i] & add_mask, &r[i]);
  return c;
}

// r = t - m when the value top:t (top 0 or 1) is at least m, else t; the
// subtraction is always made. r may be t.
inline void w256_reduce_once(std::uint32_t *r, const std::uint32_t *t, std::uint32_t top,
                             const std::uint32_t *m) {
  std::uint32_t d[8];
  const std::uint32_t borrow = w256_sub(d, t, m);
  // Below m exactly when the subtraction borrowed and there was no top word.
  const std::uint32_t keep_mask = 0u - (borrow & ~top & 1u);
  for (int i = 0; i < 8; ++i) r[i] = (t[i] & keep_mask) | (d[i] & ~keep_mask);
}

// All ones when x is not zero, else zero; all ones when a == b.
inline std::uint32_t w256_mask_nonzero(std::uint32_t x) { return 0u - ((x | (0u - x)) >> 31); }
inline std::uint32_t w256_mask_equal(std::uint32_t a, std::uint32_t b) {
  return ~w256_mask_nonzero(a ^ b);
}
// All ones when the eight words are all zero.
inline std::uint32_t w256_mask_zero(const std::uint32_t *a) {
  std::uint32_t any = 0;
  for (int i = 0; i < 8; ++i) any |= a[i];
  return ~w256_mask_nonzero(any);
}
// r = a where pick_mask is all ones, else b, word by word (r may be a or b).
inline void w256_select(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
                        std::uint32_t pick_mask, int words = 8) {
  for (int i = 0; i < words; ++i) r[i] = (a[i] & pick_mask) | (b[i] & ~pick_mask);
}

// 32 big-endian bytes to eight words and back.
inline void w256_from_bytes(std::uint32_t *r, const std::uint8_t *bytes) {
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t *b = bytes + 28 - 4 * i;
    r[i] = (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
           (static_cast<std::uint32_t>(b[2]) << 8) | b[3];
  }
}
inline void w256_to_bytes(const std::uint32_t *a, std::uint8_t *bytes) {
  for (int i = 0; i < 8; ++i) {
    std::uint8_t *b = bytes + 28 - 4 * i;
    b[0] = static_cast<std::uint8_t>(a[i] >> 24);
    b[1] = static_cast<std::uint8_t>(a[i] >> 16);
    b[2] = static_cast<std::uint8_t>(a[i] >> 8);
    b[3] = static_cast<std::uint8_t>(a[i]);
  }
}

// out = n - by for a small by (n - 1, n - 2: the ranges of random scalars).
inline void w256_order_minus(std::uint32_t by, std::uint32_t *out) {
  std::uint64_t borrow = by;
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t v = static_cast<std::uint64_t>(w256_n_words[i]) - borrow;
    out[i] = static_cast<std::uint32_t>(v);
    borrow = (v >> 32) & 1u;
  }
}
