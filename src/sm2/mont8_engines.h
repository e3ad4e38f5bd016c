// The engines of the eight-word Montgomery product over the SM2 prime
// p = 2^256 - 2^224 - 2^96 + 2^64 - 1. The full 512-bit product of the two
// operands comes from one of the product engines; the reduction then uses
// the shape of p: with p = -1 mod 2^32 each reduction word is the running
// low word, and m*p is m placed at five word positions with signs, so the
// reduction needs additions only. The reduction words and the result are
// those of the word-serial reduction.
#pragma once

#include <cstdint>

// A column sum: up to sixteen 64-bit products and the carry of the column
// before, below 2^69.
#if defined(__SIZEOF_INT128__)
struct Mont8Column {
  unsigned __int128 v = 0;
  void add(std::uint64_t t) { v += t; }
  void add(const Mont8Column &o) { v += o.v; }
  void twice() { v <<= 1; }
  std::uint32_t low() const { return static_cast<std::uint32_t>(v); }
  void next() { v >>= 32; }
};
#else
struct Mont8Column {
  std::uint64_t lo = 0;
  std::uint32_t hi = 0;  // carries out of lo
  void add(std::uint64_t t) {
    lo += t;
    hi += lo < t ? 1u : 0u;
  }
  void add(const Mont8Column &o) {
    add(o.lo);
    hi += o.hi;
  }
  void twice() {
    hi = (hi << 1) | static_cast<std::uint32_t>(lo >> 63);
    lo <<= 1;
  }
  std::uint32_t low() const { return static_cast<std::uint32_t>(lo); }
  void next() {
    lo = (lo >> 32) | (static_cast<std::uint64_t>(hi) << 32);
    hi = 0;
  }
};
#endif

// The full product t[0..16) of x[0..8) and y[0..8) (x may be y).
using Mont8ProductFn = void (*)(const std::uint32_t *x, const std::uint32_t *y, std::uint32_t *t);

// Portable: column sums of 32 x 32-bit products in a wide accumulator; a
// square sums each cross product once and doubles it.
void mont8_product_portable(const std::uint32_t *x, const std::uint32_t *y, std::uint32_t *t);
// SSE2: two 32 x 32-bit products per instruction (pmuludq), the low and high
// halves summed apart in 64-bit lanes, for the 32-bit target where a column
// sum does not fit the general registers.
void mont8_product_sse2(const std::uint32_t *x, const std::uint32_t *y, std::uint32_t *t);

// AVX2: four products per instruction, the columns summed four at a time.
void mont8_product_avx2(const std::uint32_t *x, const std::uint32_t *y, std::uint32_t *t);

// The engine for this CPU and word size, chosen once from the CPU facts.
Mont8ProductFn mont8_product_engine();

// Words of the SM2 prime, least significant first.
inline constexpr std::uint32_t mont8_sm2_p[8] = {
    0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu};

// r = t / 2^256 mod p for the SM2 prime, t[0..16) below p^2 (the caller
// wipes t). r is below p. The portable form in C++; on the 32-bit target
// the same column steps in the general registers (mont8_reduce_sm2_i386),
// which mont8_reduce_sm2 takes there.
void mont8_reduce_sm2(const std::uint32_t *t, std::uint32_t *r);
void mont8_reduce_sm2_portable(const std::uint32_t *t, std::uint32_t *r);
#if defined(__i386__)
void mont8_reduce_sm2_i386(const std::uint32_t *t, std::uint32_t *r);
#endif
