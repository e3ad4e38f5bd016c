// What the Montgomery product and its row loops share: the column
// layout of the scratch, and the steps of one product.
#pragma once

#include <cstdint>
#include <cstring>

#include "rsa/num.h"

// Columns: every 16 x 16-bit partial product is split into its halves,
// added into the 16-bit columns they belong to; carries are resolved only
// for the digit that sets u1 in each step and for the result. Bound: a
// column gathers less than 2^19 per step over at most n + 2 steps, so it
// stays below 2^32 for n < 5000 digits. u0, u1 and the final subtraction
// are the digit-serial method's.
//
// Layout: odd[k] = column 2k + 1, sums[k] = column 2k + 2^16 column 2k + 1
// (mod 2^32); column 2k = sums[k] - 2^16 odd[k]. Factors are read as 16-bit
// halves from padded slots: rsa_num_row_padding zero digits, the n digits,
// twice the padding of zeros. Invariant: a step starts the positions no
// earlier step reached from zero, so no product clears the columns.
struct RsaMontModulus {
  const std::uint32_t *n;  // the modulus' n significant digits, in a padded slot
  std::uint32_t count;
  std::uint32_t mm;
  std::uint32_t *sums;   // scratch, rsa_num_mont_positions(n) positions
  std::uint32_t *odd;    // scratch, the same
  std::uint32_t *dummy;  // scratch, n digits, for the subtraction whose result is discarded
  RsaEngine engine;      // the row loop of the steps
  // Squarings through the squaring's columns (else through the product),
  // which need N x 2^32 (n + 1 digits) in a padded slot and four copies of
  // the operand doubled, n + 2 digits each, with at least
  // rsa_num_row_padding + 1 zero digits in front and twice the padding
  // behind.
  bool square;
  const std::uint32_t *n_up;
  std::uint32_t *twice[4];
};

// Positions 0 to 2 n + 1, rounded up to whole blocks of eight and one block
// more: the avx2 loop works on whole blocks.
inline std::uint32_t rsa_num_mont_positions(std::uint32_t n) { return (2 * n + 2 + 7) / 8 * 8 + 8; }
inline std::uint32_t rsa_num_mont_scratch_words(std::uint32_t n) {
  return 2 * rsa_num_mont_positions(n) + n;
}
// One padded factor slot; its digits start at rsa_num_row_padding.
inline std::uint32_t rsa_num_mont_slot_digits(std::uint32_t n) {
  return n + 3 * rsa_num_row_padding;
}

// Column 2k of position k.
inline std::uint32_t rsa_num_mont_even_column(const std::uint32_t *sums, const std::uint32_t *odd,
                                              std::uint32_t k) {
  return sums[k] - (odd[k] << 16);
}

// The n steps of the Montgomery product over the columns, one copy per row
// loop (each rsa_num_mont_steps_with over its own rows) so that the loop is
// inlined. a has n digits; b and nd (N) sit in padded slots. Positions from
// n up hold the product's upper half, less the carry out of position n - 1,
// which is returned. The positions are read only where a step before
// reached them, so the columns need no clearing.
std::uint32_t rsa_num_mont_steps_portable(std::uint32_t *sums, std::uint32_t *odd,
                                          const std::uint32_t *a, const std::uint32_t *b,
                                          const std::uint32_t *nd, std::uint32_t b0,
                                          std::uint32_t mm, std::uint32_t n);
std::uint32_t rsa_num_mont_steps_avx2(std::uint32_t *sums, std::uint32_t *odd,
                                      const std::uint32_t *a, const std::uint32_t *b,
                                      const std::uint32_t *nd, std::uint32_t b0, std::uint32_t mm,
                                      std::uint32_t n);

// The squaring's columns: as the product's steps leave them for a x a, the
// positions from n up holding the upper half less the carry out of
// position n - 1, which is returned. a has n digits, below R.
std::uint32_t rsa_num_mont_square_steps_portable(const RsaMontModulus &m, const std::uint32_t *a);
std::uint32_t rsa_num_mont_square_steps_avx2(const RsaMontModulus &m, const std::uint32_t *a);

// The least modulus length, in digits, from which the exponentiations square
// by the squaring rather than by the product, per engine (chosen by
// measure; docs/performance.md). The length is public.
inline std::uint32_t rsa_num_mont_square_digits(RsaEngine engine) {
  return engine == RsaEngine::avx2 ? 64 : 24;
}

// The digit of position i modulo 2^32, with the carry into it, the digit
// u1 is set from.
inline std::uint32_t rsa_num_mont_step_u1(std::uint32_t sum, std::uint32_t carry, std::uint32_t u0,
                                          std::uint32_t b0, std::uint32_t mm) {
  return (sum + carry + u0 * b0) * mm;
}

// After the rows of its step, position i (sum and odd column as held, and
// the carry into it) is a multiple of 2^32: the carry into position i + 1.
inline std::uint32_t rsa_num_mont_carry_up(std::uint32_t sum, std::uint32_t up,
                                           std::uint32_t carry) {
  const std::uint32_t even = sum - (up << 16) + carry;
  return (up + (even >> 16)) >> 16;
}

// The steps of the product over a row loop: rows(i, u0, u1) adds u0 x b
// and u1 x N into the columns from position i; step 0 starts every position
// of its row from zero, each later step only what lies past the row before.
template <class Rows>
__attribute__((always_inline)) inline std::uint32_t rsa_num_mont_steps_with(
    const std::uint32_t *sums, const std::uint32_t *odd, const std::uint32_t *a, std::uint32_t b0,
    std::uint32_t mm, std::uint32_t n, Rows rows) {
  std::uint32_t carry = 0;  // into position i, kept out of the columns
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t u0 = a[i];
    const std::uint32_t sum = i == 0 ? 0 : sums[i];
    rows(i, u0, rsa_num_mont_step_u1(sum, carry, u0, b0, mm));
    carry = rsa_num_mont_carry_up(sums[i], odd[i], carry);
  }
  return carry;
}

// The halves of s x h that fall into the two columns of one digit position:
// d is the factor's digit at the position, c the digit below it, s0 and s1
// the halves of s. Each term is the low or the high half of one 16 x 16-bit
// product; even gathers column 2k, up column 2k + 1.
__attribute__((always_inline)) inline void rsa_num_mont_position_terms(
    std::uint32_t *even, std::uint32_t *up, std::uint32_t c, std::uint32_t d, std::uint32_t s0,
    std::uint32_t s1) {
  const std::uint32_t d0 = d & 0xFFFFu, d1 = d >> 16, c0 = c & 0xFFFFu, c1 = c >> 16;
  const std::uint32_t a = s0 * d0, b = s0 * c1, e = s1 * c1, f = s1 * c0;
  const std::uint32_t g = s0 * d1, h = s1 * d0;
  *even += (a & 0xFFFFu) + (b >> 16) + (e & 0xFFFFu) + (f >> 16);
  *up += (g & 0xFFFFu) + (a >> 16) + (h & 0xFFFFu) + (e >> 16);
}

// The high digit of the 64-bit product x y, from four 16 x 16-bit products.
inline std::uint32_t rsa_num_mont_high_product(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t x0 = x & 0xFFFFu, x1 = x >> 16, y0 = y & 0xFFFFu, y1 = y >> 16;
  const std::uint32_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
  const std::uint32_t mid = (p00 >> 16) + (p01 & 0xFFFFu) + (p10 & 0xFFFFu);
  return p11 + (p01 >> 16) + (p10 >> 16) + (mid >> 16);
}

// How much more than x y's low digit the rows put into the position of that
// digit: its halves there, lo(x0 y0) + 2^16 (lo(x0 y1) + hi(x0 y0) +
// lo(x1 y0)), come to the low digit plus 2^32 times this (0 to 2); the
// position above gets as much less.
inline std::uint32_t rsa_num_mont_low_excess(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t x0 = x & 0xFFFFu, x1 = x >> 16, y0 = y & 0xFFFFu, y1 = y >> 16;
  return (((x0 * y1) & 0xFFFFu) + ((x0 * y0) >> 16) + ((x1 * y0) & 0xFFFFu)) >> 16;
}

// Steps i and i + 1 of the reduction from the columns of positions i and
// i + 1 as held before their rows (at sums, odd) and the carry into
// position i: u1 of both steps, and the carry into position i + 2 (into
// i + 1 with one step) as the columns will have it, worked out beside the
// rows, so that the next steps wait for no row. With E the exact value of
// position i and the carry, E + u1 N[0] is a multiple of 2^32: it carries
// E's high part, one more unless E's digit is zero, and u1 N[0]'s high digit
// into position i + 1, which also gains the low digits of u1 N[1] and
// u1' N[0] and whose sum is again a multiple of 2^32. The columns hold each
// product's halves, not its digits: the carries they pass on differ from
// those of the digits by the low excesses of the products at the position
// left.
struct RsaMontPairSteps {
  std::uint32_t u, next, carry;
};
inline RsaMontPairSteps rsa_num_mont_pair_steps(const std::uint32_t *sums, const std::uint32_t *odd,
                                                std::uint32_t carry, const std::uint32_t *nd,
                                                std::uint32_t mm, bool pair) {
  const std::uint32_t e = sums[0] + carry;
  const std::uint32_t u = e * mm;
  const std::uint32_t c = rsa_num_mont_carry_up(sums[0], odd[0], carry) + (e != 0);
  if (!pair) return {u, 0, c + rsa_num_mont_low_excess(u, nd[0])};
  const std::uint32_t f = sums[1] + c, f_high = rsa_num_mont_carry_up(sums[1], odd[1], c);
  const std::uint32_t h = rsa_num_mont_high_product(u, nd[0]), l = u * nd[1];
  const std::uint32_t t1 = f + h, t2 = t1 + l;
  const std::uint32_t next = t2 * mm, low = next * nd[0];
  const std::uint32_t t3 = t2 + low;  // zero
  const std::uint32_t digit_carry = f_high + (t1 < h) + (t2 < l) + (t3 < low);
  return {u, next,
          digit_carry + rsa_num_mont_low_excess(u, nd[1]) + rsa_num_mont_low_excess(next, nd[0])};
}

// The factors of the squaring's pass from position 2 to (rows to and to + 1,
// see below) in the copies even and odd of 2a, set up for the pass from
// position 2 from before it or, with from 0, from 2a as it is.
inline void rsa_num_mont_square_factors(std::uint32_t *even, std::uint32_t *odd,
                                        const std::uint32_t *a, std::uint32_t from,
                                        std::uint32_t to) {
  for (std::uint32_t k = from; k < to; ++k) even[k] = 0;
  for (std::uint32_t k = from; k <= to; ++k) odd[k] = 0;
  even[to] = a[to];
  even[to + 1] = a[to + 1] << 1;
  odd[to + 1] = a[to + 1];
  odd[to + 2] = a[to + 2] << 1;
}

// The Montgomery squaring over a row loop: rows(first, positions, b, u0, nd,
// u1) adds the rows u0 x b and u1 x nd at positions first on, as the
// product's loops do; a sits in a padded slot.
//
// a x a = sum over j of a[j] x G_j from position 2 j, G_j = a[j] + 2^33 x
// (a[j + 1] + 2^32 a[j + 2] + ...). Rows j and j + 1 go in one pass over
// two copies of 2a with G's first digits set and every digit below them
// cleared; two pairs of copies take turns. Each pass of rows i and i + 1
// precedes reduction steps i and i + 1, which make one pass of u1 x N and
// u1' x N (from n_up), u1, u1' and the carry found beforehand
// (rsa_num_mont_pair_steps).
//
// Invariant: the digits u1 are the product's for b = a, so the result and
// the final subtraction are the product's. Bound: a column meets at most
// n / 2 + 2 rows of a x a and n + 2 reduction rows, each adding below 2^18,
// so it stays below (3 n / 2 + 4) 2^18 < 2^31 for n < 5000.
template <class Rows>
__attribute__((always_inline)) inline std::uint32_t rsa_num_mont_square_with(
    const RsaMontModulus &m, const std::uint32_t *a, Rows rows) {
  const std::uint32_t n = m.count;
  std::uint32_t *sums = m.sums, *odd = m.odd;
  std::uint32_t *const *twice = m.twice;  // even rows in 0 and 1, odd rows in 2 and 3
  std::memset(sums, 0, rsa_num_mont_positions(n) * sizeof(std::uint32_t));
  std::memset(odd, 0, rsa_num_mont_positions(n) * sizeof(std::uint32_t));
  const std::uint32_t *below = a - 1;  // a[-1] and a[n + 1] are zero
  for (std::uint32_t k = 0; k <= n + 1; ++k) {
    const std::uint32_t digit = (a[k] << 1) | (below[k] >> 31);
    for (int c = 0; c < 4; ++c) twice[c][k] = digit;
  }
  rsa_num_mont_square_factors(twice[0], twice[2], a, 0, 0);
  if (n > 2) rsa_num_mont_square_factors(twice[1], twice[3], a, 0, 2);
  std::uint32_t carry = 0;  // into position i
  for (std::uint32_t i = 0; i < n; i += 2) {
    // rows i and i + 1 of a x a, the last to reach position i + 1
    const std::uint32_t c = (i / 2) % 2;
    rows(2 * i, n - i + 3, twice[2 + c] + i - 1, a[i + 1], twice[c] + i, a[i]);
    if (i + 4 < n) rsa_num_mont_square_factors(twice[c], twice[2 + c], a, i, i + 4);
    // reduction steps i and i + 1
    const RsaMontPairSteps step =
        rsa_num_mont_pair_steps(sums + i, odd + i, carry, m.n, m.mm, i + 1 < n);
    rows(i, n + 2, m.n_up, step.next, m.n, step.u);
    carry = step.carry;
  }
  return carry;
}
