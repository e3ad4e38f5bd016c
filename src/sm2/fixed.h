// Fixed-width arithmetic for the secret side of SM2: numbers of exactly
// eight 32-bit words (least significant first) modulo p or n, in Montgomery
// form with R = 2^256 (the same form as the field layer's, so values pass
// between the two unchanged). Every operation takes the same steps for every
// value: no branch and no memory address depends on a word of an operand,
// and a choice between two values is made with a mask. Exponents of
// fixed_pow are public (they are constants of the curve).
#pragma once

#include <cstdint>

using FixedWords = std::uint32_t[8];

struct FixedModulus {
  const std::uint32_t *m;   // eight words
  std::uint32_t ndash;      // -m^-1 mod 2^32
  const std::uint32_t *rr;  // 2^512 mod m
};

extern const FixedModulus fixed_p;
extern const FixedModulus fixed_n;

// All ones when x is not zero, else zero; all ones when a == b, else zero.
inline std::uint32_t fixed_mask_nonzero(std::uint32_t x) { return 0u - ((x | (0u - x)) >> 31); }
inline std::uint32_t fixed_mask_equal(std::uint32_t a, std::uint32_t b) {
  return ~fixed_mask_nonzero(a ^ b);
}
// All ones when the eight words are all zero.
std::uint32_t fixed_mask_zero(const std::uint32_t *a);
// r = mask ? a : b, word by word (r may be a or b).
inline void fixed_select(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
                         std::uint32_t mask, int words = 8) {
  for (int i = 0; i < words; ++i) r[i] = (a[i] & mask) | (b[i] & ~mask);
}

// Operands below m; results below m. r may be any operand.
// fixed_mul chooses between the two products below, which give the same
// words: the row-by-row Montgomery product for any modulus, and for p the
// full product from the field layer's engines (mont8_engines.h) followed by
// the reduction that uses p's shape. The second is taken on the 32-bit
// target, where the row loop keeps its carries in memory.
void fixed_mul_rows(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
                    const FixedModulus &M);
void fixed_mul_sm2p(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b);
inline constexpr bool fixed_sm2p_by_engine = sizeof(void *) == 4;
void fixed_mul(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
               const FixedModulus &M);
void fixed_add(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
               const FixedModulus &M);
void fixed_sub(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
               const FixedModulus &M);
// a below 2m (any eight words when m > 2^255): a mod m.
void fixed_reduce_once(std::uint32_t *a, const FixedModulus &M);
// Into and out of Montgomery form.
void fixed_enter(std::uint32_t *r, const std::uint32_t *a, const FixedModulus &M);
void fixed_leave(std::uint32_t *r, const std::uint32_t *a, const FixedModulus &M);
// r = a^-1 in Montgomery form, by Fermat's little theorem (a^(m-2)); 0 for
// a = 0.
void fixed_invert(std::uint32_t *r, const std::uint32_t *a, const FixedModulus &M);

// 32 big-endian bytes to eight words and back.
void fixed_from_bytes(std::uint32_t *r, const std::uint8_t *bytes);
void fixed_to_bytes(const std::uint32_t *a, std::uint8_t *bytes);

// The secret scalar multiplications, constant time in the scalar k (any
// eight words; used modulo n). The result is affine in Montgomery form; the
// returned mask is all ones when it is the point at infinity (k = 0 mod n),
// and then x and y are zero.
// k G with the tables of sm2_base_table.h: one addition per 4-bit digit.
std::uint32_t fixed_mul_base(const std::uint32_t *k, std::uint32_t *x, std::uint32_t *y);
// k P for an affine P (Montgomery form) of order n: a fixed window of four
// bits, four doublings and one addition per digit.
std::uint32_t fixed_mul_point(const std::uint32_t *k, const std::uint32_t *px,
                              const std::uint32_t *py, std::uint32_t *x, std::uint32_t *y);

// 2 (x, y, z) in place for Jacobian coordinates over p in Montgomery form
// (a = -3, operands below p): the same numbers as the field layer's
// doubling (ec.h), which takes this path for the SM2 prime. A Z of 0 stays 0.
void fixed_double_point(std::uint32_t *x, std::uint32_t *y, std::uint32_t *z);

// Signing modulo n, plain (not Montgomery) values below n. inv = (1 + d)^-1
// for d below n; the returned mask is all ones when 1 + d = 0 (no inverse).
std::uint32_t fixed_sign_inverse(const std::uint32_t *d, std::uint32_t *inv);
// s = inv (k - r d) mod n.
void fixed_sign_s(const std::uint32_t *inv, const std::uint32_t *d, const std::uint32_t *k,
                  const std::uint32_t *r, std::uint32_t *s);
