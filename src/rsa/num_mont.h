// What the Montgomery product and its two row loops share: the column
// layout of the scratch, and the steps of one product.
#pragma once

#include <cstdint>

#include "rsa/num.h"

// The Montgomery product works on 16-bit columns: every 16 x 16-bit partial
// product is split into its two halves, which are added into the columns
// they belong to. Carries between columns are resolved only where a digit
// must be exact: the digit that sets u1 in each step, and the result. A
// column gathers less than 2^19 per step and is touched by at most n + 2
// steps, so no column overflows 32 bits for any modulus this layer accepts
// (n stays below 5000 digits). The digit products, u0, u1 and the final
// subtraction are those of the digit-serial method; only the bookkeeping of
// carries differs, which keeps the loops free of carry chains.
//
// The two columns of digit position k are held as odd[k] = column 2k + 1 and
// sums[k] = column 2k + 2^16 x column 2k + 1 modulo 2^32. Column 2k is then
// sums[k] - 2^16 x odd[k] modulo 2^32, exact because it stays below 2^32;
// the vector loop adds whole pairs of product halves into sums[] without
// separating them.
struct RsaMontModulus {
  const std::uint32_t *n;  // the modulus' n significant digits
  std::uint32_t count;
  std::uint32_t mm;
  std::uint32_t *sums;      // scratch, 2 n + 2 positions
  std::uint32_t *odd;       // scratch, 2 n + 2 positions
  std::uint32_t *dummy;     // scratch, n digits, for the subtraction whose result is discarded
  std::uint16_t *halves_n;  // N as 2 n halves, padded with zero halves (rsa_num_mont_factor_halves)
  std::uint16_t *halves_b;  // scratch for the other factor, laid out the same way
  // the steps over the columns, with the row loop for this CPU
  void (*steps)(std::uint32_t *, std::uint32_t *, const std::uint32_t *, const std::uint16_t *,
                const std::uint16_t *, std::uint32_t, std::uint32_t, std::uint32_t);
};

// Positions 0 to 2 n + 1, rounded up to whole blocks of eight and one block
// more: the wide loop works on whole blocks.
inline std::uint32_t rsa_num_mont_positions(std::uint32_t n) { return (2 * n + 2 + 7) / 8 * 8 + 8; }
inline std::uint32_t rsa_num_mont_scratch_words(std::uint32_t n) {
  return 2 * rsa_num_mont_positions(n) + n;
}
// The halves of one factor: rsa_num_row_padding zero halves in front, 2 n
// halves, then twice that padding of zeros.
inline std::uint32_t rsa_num_mont_factor_halves(std::uint32_t n) {
  return 2 * n + 3 * rsa_num_row_padding;
}
inline std::uint32_t rsa_num_mont_scratch_halves(std::uint32_t n) {
  return 2 * rsa_num_mont_factor_halves(n);
}

// Column 2k of position k.
inline std::uint32_t rsa_num_mont_even_column(const std::uint32_t *sums, const std::uint32_t *odd,
                                              std::uint32_t k) {
  return sums[k] - (odd[k] << 16);
}

// Position i holds every carry from below, so sums[i] is its digit modulo
// 2^32, the digit u1 is set from.
inline std::uint32_t rsa_num_mont_step_u1(const std::uint32_t *sums, std::uint32_t i,
                                          std::uint32_t u0, std::uint32_t b0, std::uint32_t mm) {
  return (sums[i] + u0 * b0) * mm;
}

// After the rows of step i, position i's value is a multiple of 2^32: its
// carry moves up.
inline void rsa_num_mont_retire_position(std::uint32_t *sums, const std::uint32_t *odd,
                                         std::uint32_t i) {
  const std::uint32_t up = odd[i] + (rsa_num_mont_even_column(sums, odd, i) >> 16);
  sums[i + 1] += up >> 16;
}

// The n steps of the Montgomery product over the columns, one copy per row
// loop so that the loop is inlined.
void rsa_num_mont_steps(std::uint32_t *sums, std::uint32_t *odd, const std::uint32_t *a,
                        const std::uint16_t *hb, const std::uint16_t *hn, std::uint32_t b0,
                        std::uint32_t mm, std::uint32_t n);
void rsa_num_mont_steps_wide(std::uint32_t *sums, std::uint32_t *odd, const std::uint32_t *a,
                             const std::uint16_t *hb, const std::uint16_t *hn, std::uint32_t b0,
                             std::uint32_t mm, std::uint32_t n);
