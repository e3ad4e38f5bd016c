// The engines of the eight-word Montgomery product over the SM2 prime
// p = 2^256 - 2^224 - 2^96 + 2^64 - 1. The full 512-bit product of the two
// operands comes from one of the product engines; the reduction then uses
// the shape of p: with p = -1 mod 2^32 each reduction word is the running
// low word, and m*p is m placed at four word positions with signs, so the
// reduction needs additions only. The reduction words and the result are
// those of the word-serial reduction.
#pragma once

#include <cstdint>

// The full product t[0..16) of x[0..8) and y[0..8) (x may be y).
using Mont8ProductFn = void (*)(const std::uint32_t *x, const std::uint32_t *y, std::uint32_t *t);

// Portable: column sums of 32 x 32-bit products in a wide accumulator; a
// square sums each cross product once and doubles it.
void mont8_product_portable(const std::uint32_t *x, const std::uint32_t *y, std::uint32_t *t);
// SSE2: two 32 x 32-bit products per instruction (pmuludq), the low and high
// halves summed apart in 64-bit lanes, for the 32-bit target where a column
// sum does not fit the general registers.
void mont8_product_sse2(const std::uint32_t *x, const std::uint32_t *y, std::uint32_t *t);

// The engine for this CPU and word size, chosen once from the CPU facts.
Mont8ProductFn mont8_product_engine();

// Words of the SM2 prime, least significant first.
inline constexpr std::uint32_t mont8_sm2_p[8] = {
    0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu};

// r = t / 2^256 mod p for the SM2 prime, t[0..16) below p^2; t is consumed
// (left wiped of nothing: the caller wipes it). r is below p.
void mont8_reduce_sm2(const std::uint32_t *t, std::uint32_t *r);
