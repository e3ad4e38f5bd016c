// Signed integers of variable length for the RSA private and public
// operations: bytes, comparison, sums, products, remainders and modular
// exponentiation by Montgomery products with a sliding window.
//
// The arithmetic uses no integer type wider than 32 bits: a digit product is
// put together from four 16 x 16-bit products, and a two-digit by one-digit
// quotient from 16-bit half-digit steps, so that the same code is exact and
// portable on every target.
//
// num_storage.cpp holds growing, copying, bytes and shifts; num_arith.cpp
// comparison, sums and products; num_division.cpp the remainder and the
// powers of two modulo N that RR starts from;
// num_rows.cpp and num_rows_avx2.cpp the row loops of the Montgomery
// product (one per RsaEngine); num_exp_mod.cpp the product and the windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rsa/engine.h"

// Value = sign x sum of digits[i] x 2^(32 i). High digits may be zero; every
// operation that needs the significant length scans down from the top.
struct RsaNumber {
  std::int32_t sign = 1;            // +1 or -1; zero normally carries +1
  std::uint32_t count = 0;          // digits allocated
  std::uint32_t *digits = nullptr;  // least significant first; null while count is 0
};

inline constexpr std::uint32_t rsa_num_max_digits = 10000;

// Result codes of this layer; 0 is success. A lack of memory and a number
// longer than the limit are two causes with one code: callers see -16 for
// both.
inline constexpr int rsa_num_bad_input = -4;         // modulus negative, zero or even
inline constexpr int rsa_num_too_small = -8;         // byte buffer too small
inline constexpr int rsa_num_negative = -10;         // negative result or modulus
inline constexpr int rsa_num_divide_zero = -12;      // division by zero
inline constexpr int rsa_num_no_memory = -16;        // an allocation failed
inline constexpr int rsa_num_too_many_digits = -16;  // over rsa_num_max_digits digits needed

// Wipes the digits, frees them and leaves x as a new number; a number on
// the stack is released on every path by ReleaseOnExit<rsa_num_free>.
void rsa_num_free(RsaNumber *x);

// Destination first; a destination may be the same object as an operand.
// Replaced and released digit arrays are overwritten with zeros first.
[[nodiscard]] int rsa_num_grow(RsaNumber *x, std::uint32_t n);
[[nodiscard]] int rsa_num_copy(RsaNumber *x, const RsaNumber *y);
[[nodiscard]] int rsa_num_set_int(RsaNumber *x, std::int32_t z);
std::uint32_t rsa_num_bit_length(const RsaNumber *x);

// x = the non-negative big-endian integer in buf[0..len).
[[nodiscard]] int rsa_num_read_bytes(RsaNumber *x, const std::uint8_t *buf, std::size_t len);
// x = the big-endian integer in buf[0..len) held in ceil(len / 4) digits
// whatever its leading zeros, for a new x (or one of no more digits): the
// bytes' values decide no branch and no length, so a secret exponent read
// this way keeps the length of its field.
[[nodiscard]] int rsa_num_read_bytes_fixed(RsaNumber *x, const std::uint8_t *buf, std::size_t len);
// abs(x) big-endian in exactly len bytes, zero-padded on the left; -8 and
// buf untouched when the value needs more than len bytes.
[[nodiscard]] int rsa_num_write_bytes(const RsaNumber *x, std::uint8_t *buf, std::size_t len);

[[nodiscard]] int rsa_num_shift_left(RsaNumber *x, std::uint32_t k);
[[nodiscard]] int rsa_num_shift_right(RsaNumber *x, std::uint32_t k);

int rsa_num_cmp_abs(const RsaNumber *a, const RsaNumber *b);  // 1, 0, -1
int rsa_num_cmp(const RsaNumber *a, const RsaNumber *b);      // signed; zeros are equal

[[nodiscard]] int rsa_num_add_abs(RsaNumber *x, const RsaNumber *a, const RsaNumber *b);
[[nodiscard]] int rsa_num_sub_abs(RsaNumber *x, const RsaNumber *a, const RsaNumber *b);
[[nodiscard]] int rsa_num_add(RsaNumber *x, const RsaNumber *a, const RsaNumber *b);
[[nodiscard]] int rsa_num_sub(RsaNumber *x, const RsaNumber *a, const RsaNumber *b);
[[nodiscard]] int rsa_num_mul(RsaNumber *x, const RsaNumber *a, const RsaNumber *b);
// r = a - b x trunc(a / b), with a's sign.
[[nodiscard]] int rsa_num_rem(RsaNumber *r, const RsaNumber *a, const RsaNumber *b);
// r = a mod b in [0, b); -10 for a negative b.
[[nodiscard]] int rsa_num_mod(RsaNumber *r, const RsaNumber *a, const RsaNumber *b);
// x = a^e mod n for an odd n > 0 and e >= 0.
[[nodiscard]] int rsa_num_exp_mod(RsaNumber *x, const RsaNumber *a, const RsaNumber *e,
                                  const RsaNumber *n);

// x = a^e mod n as rsa_num_exp_mod gives it, for a secret e: a fixed window
// over e's digits as held (32 x e's digit count bits; the width by the rule
// below), every table entry read and the wanted one kept by a mask, w
// squarings and one product per window whatever the bits are.
[[nodiscard]] int rsa_num_exp_mod_secret(RsaNumber *x, const RsaNumber *a, const RsaNumber *e,
                                         const RsaNumber *n);

// The window size the exponentiation uses for an exponent of b bits.
[[nodiscard]] std::uint32_t rsa_num_window_size(std::uint32_t b);

// x[0..n) = 2^e mod nd[0..n) for an odd nd whose top digit nd[n - 1] is
// not zero, x[n] = 0 (x has room for n + 1 digits; norm for n, as scratch):
// the power below nd's bit length as it is, then one row of long division
// (one quotient digit) for every 32 bits of e beyond it.
void rsa_num_pow2_mod(std::uint32_t *x, std::uint32_t *norm, const std::uint32_t *nd,
                      std::uint32_t n, std::uint32_t e);

// The digit routines under the inner loops. d[0..n) += s x b[0..n), then the
// carry runs up through d until it is absorbed (d must have room for it).
void rsa_num_mul_add(std::uint32_t *d, const std::uint32_t *b, std::uint32_t n, std::uint32_t s);
// d[0..n) -= s[0..n), then the borrow runs up through d until absorbed.
void rsa_num_sub_in_place(std::uint32_t *d, const std::uint32_t *s, std::uint32_t n);

// The rows of one step of the Montgomery product. Digit position k stands
// for the 16-bit columns 2k and 2k + 1, held as odd[k] = column 2k + 1 and
// sums[k] = column 2k + 2^16 x column 2k + 1 (modulo 2^32). For k from first
// to first + positions - 1, both columns receive the 16-bit halves of the
// products u0 x (half j of b) and u1 x (half j of nd) that fall into them
// (half j at column first x 2 + j), where b and nd hold positions - 1 digits
// with rsa_num_row_padding zero digits in front and twice that behind. The
// avx2 loop works on whole blocks of eight positions from a multiple of
// eight, so sums and odd must reach to the end of the last block; the other
// positions of the blocks are left as they were. A loop for another engine
// has the same form, and joins RsaEngine once it is measured faster.
inline constexpr std::uint32_t rsa_num_row_padding = 8;
void rsa_num_rows(RsaEngine engine, std::uint32_t *sums, std::uint32_t *odd, const std::uint32_t *b,
                  const std::uint32_t *nd, std::uint32_t first, std::uint32_t positions,
                  std::uint32_t u0, std::uint32_t u1);
void rsa_num_rows_portable(std::uint32_t *sums, std::uint32_t *odd, const std::uint32_t *b,
                           const std::uint32_t *nd, std::uint32_t first, std::uint32_t positions,
                           std::uint32_t u0, std::uint32_t u1);
void rsa_num_rows_avx2(std::uint32_t *sums, std::uint32_t *odd, const std::uint32_t *b,
                       const std::uint32_t *nd, std::uint32_t first, std::uint32_t positions,
                       std::uint32_t u0, std::uint32_t u1);

// rsa_num_exp_mod and rsa_num_exp_mod_secret on the given engine (which
// must be available); rsa_num_exp_mod and rsa_num_exp_mod_secret take
// rsa_engine_best().
[[nodiscard]] int rsa_num_exp_mod_engine(RsaNumber *x, const RsaNumber *a, const RsaNumber *e,
                                         const RsaNumber *n, RsaEngine engine);
[[nodiscard]] int rsa_num_exp_mod_secret_engine(RsaNumber *x, const RsaNumber *a,
                                                const RsaNumber *e, const RsaNumber *n,
                                                RsaEngine engine);

// RR = 2^(64 n) mod nn (n its digit count) as the exponentiation sets it up
// on the given engine: R x 2^s0 mod nn from rows of long division, then
// the given number of Montgomery squarings (each doubling s0; one product
// more when s0 x 2^k overshoots), fewer when 2^squarings exceeds 32 n.
// The result is the same whatever the count; the exponentiation takes
// rsa_num_rr_squarings(n, engine), the cheapest by measure.
[[nodiscard]] int rsa_num_mont_rr(RsaNumber *rr, const RsaNumber *nn, RsaEngine engine,
                                  std::uint32_t squarings);
std::uint32_t rsa_num_rr_squarings(std::uint32_t n, RsaEngine engine);

// x = a x b / R mod n (R = 2^(32 k), k the significant digits of n) for
// 0 <= a, b < n and an odd n, by one Montgomery product on the given
// engine; by the squaring when a and b are the same object, so that the
// tests can hold the squaring to the product.
[[nodiscard]] int rsa_num_mont_mul_engine(RsaNumber *x, const RsaNumber *a, const RsaNumber *b,
                                          const RsaNumber *n, RsaEngine engine);

// The older names that the constant-time check still calls; they go when
// it takes the ones above.
using RsaNumRowLoop = RsaEngine;
inline constexpr RsaEngine rsa_num_column_rows = RsaEngine::portable;
inline constexpr RsaEngine rsa_num_column_rows_wide = RsaEngine::avx2;
[[nodiscard]] inline bool rsa_num_wide_rows_usable() {
  return rsa_engine_available(RsaEngine::avx2);
}
[[nodiscard]] inline int rsa_num_exp_mod_secret_rows(RsaNumber *x, const RsaNumber *a,
                                                     const RsaNumber *e, const RsaNumber *n,
                                                     RsaEngine engine) {
  return rsa_num_exp_mod_secret_engine(x, a, e, n, engine);
}
