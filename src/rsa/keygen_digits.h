// Fixed-length digit arithmetic for key generation: plain arrays of 32-bit
// digits, least significant first, with the digit count passed to every
// call. No sign, no stored length; results wrap at n digits.
//
// Like the signed numbers of the RSA operations, and independently of them,
// this layer uses no integer wider than 32 bits: digit products come from
// 16-bit halves and two-by-one-digit quotients from 16-bit steps.
//
// Arrays that an operation hands out, or takes over from its caller, come
// from dig_alloc and go back through dig_release (wiped). Operations that
// need scratch memory report its lack: the int ones with -1, the ones that
// return an array with nullptr; nothing leaks on either path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/scratch.h"

using DigDigit = std::uint32_t;

// n zeroed digits, or nullptr; released (wiped) with dig_release(a, n).
[[nodiscard]] DigDigit *dig_alloc(std::uint32_t n);
void dig_release(DigDigit *a, std::uint32_t n);
// The same array held for the caller's scope: wiped and released on every
// path, unless handed on with release(); empty without memory.
[[nodiscard]] inline Scratch<DigDigit> dig_scratch(std::uint32_t n) {
  DigDigit *a = dig_alloc(n);
  return Scratch<DigDigit>(a, WipeAndFree{a != nullptr ? (n ? n : 1) * sizeof(DigDigit) : 0});
}

void dig_set_pow2(DigDigit *a, std::uint32_t k, std::uint32_t n);
DigDigit dig_add(DigDigit *a, const DigDigit *b, const DigDigit *c, std::uint32_t n);
DigDigit dig_sub(DigDigit *a, const DigDigit *b, const DigDigit *c, std::uint32_t n);
int dig_cmp(const DigDigit *b, const DigDigit *c, std::uint32_t n);
DigDigit dig_shift_left(DigDigit *a, const DigDigit *b, std::uint32_t k, std::uint32_t n);
// The significant length: n less the zero digits at the top.
std::uint32_t dig_length(const DigDigit *a, std::uint32_t n);

// a (2n digits) = b x c. 0, or -1 without scratch memory (a untouched).
[[nodiscard]] int dig_mul(DigDigit *a, const DigDigit *b, const DigDigit *c, std::uint32_t n);
// A new array of *m = max(n + 1, sb + sc) digits holding b x c; nullptr
// without memory.
[[nodiscard]] DigDigit *dig_mul_alloc(const DigDigit *b, const DigDigit *c, std::uint32_t n,
                                      std::uint32_t *m);
// r (dn digits) = c mod d and, when q is given, q (cn digits) = c div d.
// With release set, c (an array of cn digits from dig_alloc) is released
// once read, on every path; otherwise r and q may be c itself. A zero d
// does nothing. 0, or -1 without scratch memory.
[[nodiscard]] int dig_div(DigDigit *q, DigDigit *r, DigDigit *c, std::uint32_t cn,
                          const DigDigit *d, std::uint32_t dn, bool release);
// A new dn-digit array holding b^c mod d (b of dn digits); nullptr without
// memory.
[[nodiscard]] DigDigit *dig_exp_mod(const DigDigit *b, const DigDigit *c, std::uint32_t cn,
                                    const DigDigit *d, std::uint32_t dn);
// a = b^-1 mod c over n digits, for gcd(b, c) = 1. 0 or -1.
[[nodiscard]] int dig_mod_inverse(DigDigit *a, const DigDigit *b, const DigDigit *c,
                                  std::uint32_t n);
// a = gcd(b, c) over n digits; b (from dig_alloc) is taken over and
// released on every path. 0 or -1.
[[nodiscard]] int dig_gcd(DigDigit *a, DigDigit *b, const DigDigit *c, std::uint32_t n);
// a as big-endian bytes right-aligned in buf[0..len), zeros in front; bytes
// that do not fit are dropped from the top.
void dig_encode(std::uint8_t *buf, std::size_t len, const DigDigit *a, std::uint32_t n);
