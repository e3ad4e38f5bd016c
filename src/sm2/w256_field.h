// Montgomery arithmetic (R = 2^256) on eight-word numbers modulo p or n, in
// constant time: operands below the modulus, results below it, r free to be
// any operand. Values in Montgomery form over p are the same words as the
// field layer's (mont.h), so they pass between the two unchanged.
#pragma once

#include <cstdint>

#include "sm2/sm2_engine.h"
#include "sm2/w256.h"
#include "sm2/w256_inverse.h"

// The row-by-row Montgomery product for either modulus (the product and the
// reduction interleaved): the portable reference of every product over p.
void w256_mont_mul(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
                   const W256Modulus &M);
void w256_mont_add(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
                   const W256Modulus &M);
void w256_mont_sub(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
                   const W256Modulus &M);
// a below 2m (any eight words, as m > 2^255): a mod m, in place.
inline void w256_mont_reduce_once(std::uint32_t *a, const W256Modulus &M) {
  w256_reduce_once(a, a, 0, M.m);
}
// Into and out of Montgomery form.
void w256_mont_enter(std::uint32_t *r, const std::uint32_t *a, const W256Modulus &M);
void w256_mont_leave(std::uint32_t *r, const std::uint32_t *a, const W256Modulus &M);

// Over p with the engine's product and the reduction by p's shape: the same
// words as w256_mont_mul(r, a, b, w256_p).
void w256_p_mul(Sm2Engine engine, std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b);
void w256_p_sqr(Sm2Engine engine, std::uint32_t *r, const std::uint32_t *a);
// r = a + b and r = a - b over p with the engine's instructions: the same
// words as w256_mont_add and w256_mont_sub with w256_p.
void w256_p_add(Sm2Engine engine, std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b);
void w256_p_sub(Sm2Engine engine, std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b);
// r = k a over p for k = 3, 4 or 8 (the doubling's multiples), r free to be
// a: the same words as sums with w256_p_add.
void w256_p_times(Sm2Engine engine, std::uint32_t *r, const std::uint32_t *a, std::uint32_t k);
// The 32-bit target's product engines: the full product t[0..16) of a and
// b (a may be b), and the reduction r = t / 2^256 mod p for t below p^2 by
// p's shape (with p = -1 mod 2^32 each reduction word is the running low
// word, and m p is m placed at five word positions with signs). portable:
// column sums; sse2 and avx2: two and four 32 x 32-bit products per
// instruction.
void w256_p_product_portable(const std::uint32_t *a, const std::uint32_t *b, std::uint32_t *t);
void w256_p_product_sse2(const std::uint32_t *a, const std::uint32_t *b, std::uint32_t *t);
void w256_p_product_avx2(const std::uint32_t *a, const std::uint32_t *b, std::uint32_t *t);
void w256_p_reduce(const std::uint32_t *t, std::uint32_t *r);
void w256_p_reduce_portable(const std::uint32_t *t, std::uint32_t *r);
// r = t / 2^256 mod n for t below n^2: the word-serial Montgomery reduction
// (eight words of -t n^-1, each added times n), one masked subtraction.
void w256_n_reduce(const std::uint32_t *t, std::uint32_t *r);

// Modulo n with the engine's instructions: the same words as
// w256_mont_mul(r, a, b, w256_n). (Inverses: w256_inverse.h.)
void w256_n_mul(Sm2Engine engine, std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b);
