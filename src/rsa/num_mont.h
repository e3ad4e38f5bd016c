// What the Montgomery product and its row loops share: the column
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
//
// The factors of a product are read as 16-bit halves straight from their
// 32-bit digits (digit j holds halves 2 j and 2 j + 1), so each factor lives
// in a padded slot: rsa_num_row_padding zero digits in front, its n digits,
// then twice that padding of zeros (the top digit of an n + 1-digit number
// at index n is zero whenever it is a factor). No product clears the
// columns: each step starts the positions that no step before it reached
// from zero instead of adding to them.
struct RsaMontModulus {
  const std::uint32_t *n;  // the modulus' n significant digits, in a padded slot
  std::uint32_t count;
  std::uint32_t mm;
  std::uint32_t *sums;   // scratch, rsa_num_mont_positions(n) positions
  std::uint32_t *odd;    // scratch, the same
  std::uint32_t *dummy;  // scratch, n digits, for the subtraction whose result is discarded
  // the steps over the columns, with the row loop for this CPU
  std::uint32_t (*steps)(std::uint32_t *, std::uint32_t *, const std::uint32_t *,
                         const std::uint32_t *, const std::uint32_t *, std::uint32_t, std::uint32_t,
                         std::uint32_t);
};

// Positions 0 to 2 n + 1, rounded up to whole blocks of eight and one block
// more: the wide loop works on whole blocks.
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
// loop so that the loop is inlined. a has n digits; b and nd (N) sit in
// padded slots. Positions from n up hold the product's upper half, less the
// carry out of position n - 1, which is returned. The positions are read
// only where a step before reached them, so the columns need no clearing.
std::uint32_t rsa_num_mont_steps(std::uint32_t *sums, std::uint32_t *odd, const std::uint32_t *a,
                                 const std::uint32_t *b, const std::uint32_t *nd, std::uint32_t b0,
                                 std::uint32_t mm, std::uint32_t n);
std::uint32_t rsa_num_mont_steps_wide(std::uint32_t *sums, std::uint32_t *odd,
                                      const std::uint32_t *a, const std::uint32_t *b,
                                      const std::uint32_t *nd, std::uint32_t b0, std::uint32_t mm,
                                      std::uint32_t n);
std::uint32_t rsa_num_mont_steps_avx512(std::uint32_t *sums, std::uint32_t *odd,
                                        const std::uint32_t *a, const std::uint32_t *b,
                                        const std::uint32_t *nd, std::uint32_t b0, std::uint32_t mm,
                                        std::uint32_t n);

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
