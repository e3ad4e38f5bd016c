// DES tables (FIPS 46-3) and the lookup tables derived from them at compile
// time. Bit 1 of every table is the most significant bit of the first byte.
#pragma once

#include <array>
#include <cstdint>

// Initial permutation IP and its inverse (FIPS 46-3).
inline constexpr std::array<std::uint8_t, 64> des_ip = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
inline constexpr std::array<std::uint8_t, 64> des_fp = {
    40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
    62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
    51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25};

// Expansion E (FIPS 46-3): which bit of R feeds each of the 48 bits.
inline constexpr std::array<std::uint8_t, 48> des_e = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

// Permutation P of the S-box outputs (FIPS 46-3).
inline constexpr std::array<std::uint8_t, 32> des_p = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                                       26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                                       3,  9, 19, 13, 30, 6,  22, 11, 4,  25};

// The eight S-boxes (FIPS 46-3), four rows of sixteen each.
inline constexpr std::uint8_t des_sbox[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Permuted choice 1 (C then D) and 2 of the key schedule (FIPS 46-3).
inline constexpr std::array<std::uint8_t, 56> des_pc1 = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
inline constexpr std::array<std::uint8_t, 48> des_pc2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left rotations of C and D before each of the sixteen rounds (FIPS 46-3).
inline constexpr std::array<std::uint8_t, 16> des_rotations = {1, 1, 2, 2, 2, 2, 2, 2,
                                                               1, 2, 2, 2, 2, 2, 2, 1};

// ---------------------------------------------------------------------------
// Derived tables. The round function works on the halves rotated right by
// one bit: then the expansion E is two words, h (S-box inputs 1, 3, 5, 7 at
// bits 31..26, 23..18, 15..10, 7..2) and rotl(h, 4) (inputs 2, 4, 6, 8 at
// the same places), and the subkey is laid out the same way as two words.

// IP and IP^-1 both send input byte i, column c (bit 7 - c of the byte) to
// an output byte that depends only on c, at a column that depends only on
// i. So each is eight lookups in one 256-entry table: the entry spreads the
// columns of a byte to the low bit of their output bytes, and input byte i
// is shifted into its column.
struct DesSpread {
  std::array<std::uint64_t, 256> table{};
  std::array<std::uint8_t, 8> shift{};
};

constexpr bool des_spread_holds(const std::array<std::uint8_t, 64> &perm) {
  int row_of_column[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int column_of_byte[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  for (int p = 0; p < 64; ++p) {
    const int n = perm[p] - 1, i = n / 8, c = n % 8, r = p / 8, k = p % 8;
    if (row_of_column[c] >= 0 && row_of_column[c] != r) return false;
    if (column_of_byte[i] >= 0 && column_of_byte[i] != k) return false;
    row_of_column[c] = r;
    column_of_byte[i] = k;
  }
  return true;
}

constexpr DesSpread des_make_spread(const std::array<std::uint8_t, 64> &perm) {
  DesSpread s;
  int row_of_column[8] = {};
  for (int p = 0; p < 64; ++p) {
    const int n = perm[p] - 1;
    row_of_column[n % 8] = p / 8;
    s.shift[n / 8] = static_cast<std::uint8_t>(7 - p % 8);
  }
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 8; ++c)
      if (v >> (7 - c) & 1) s.table[v] |= std::uint64_t{1} << (8 * (7 - row_of_column[c]));
  return s;
}

static_assert(des_spread_holds(des_ip) && des_spread_holds(des_fp));
inline constexpr DesSpread des_ip_spread = des_make_spread(des_ip);
inline constexpr DesSpread des_fp_spread = des_make_spread(des_fp);

// The expansion E as the two words described above: checks the layout the
// round function relies on.
constexpr bool des_expansion_layout_holds() {
  for (int j = 0; j < 8; ++j) {
    for (int b = 0; b < 6; ++b) {
      // Position of E output bit 6j + b in the right-rotated half h (1-based,
      // MSB first): odd groups read h directly, even groups rotl(h, 4).
      const int shift = 26 - 8 * (j / 2);
      const int word_bit = shift + 5 - b;                        // bit of h or rotl(h, 4)
      int pos_in_word = 32 - word_bit;                           // 1-based position
      if (j % 2 == 1) pos_in_word = (pos_in_word + 3) % 32 + 1;  // rotl 4
      const int r_pos = (pos_in_word + 30) % 32 + 1;             // h = rotr(R, 1)
      if (des_e[6 * j + b] != r_pos) return false;
    }
  }
  return true;
}
static_assert(des_expansion_layout_holds());

// S-box j followed by P, for each 6-bit input, as a word rotated right by
// one bit (the layout of the halves).
constexpr std::array<std::array<std::uint32_t, 64>, 8> des_make_sp() {
  std::array<std::array<std::uint32_t, 64>, 8> sp{};
  for (int j = 0; j < 8; ++j) {
    for (int v = 0; v < 64; ++v) {
      const int row = (v >> 4 & 2) | (v & 1), col = v >> 1 & 15;
      const std::uint32_t s = static_cast<std::uint32_t>(des_sbox[j][row][col]) << (28 - 4 * j);
      std::uint32_t out = 0;
      for (int p = 0; p < 32; ++p)
        if (s >> (32 - des_p[p]) & 1) out |= std::uint32_t{1} << (31 - p);
      sp[j][v] = out >> 1 | out << 31;
    }
  }
  return sp;
}
inline constexpr auto des_sp = des_make_sp();

// PC-1 per key byte: entry (byte >> 1) gives its seven key bits in C (bits
// 55..28) and D (bits 27..0), first bit of each half most significant. The
// parity bit, the low bit of the byte, is not an input.
constexpr std::array<std::array<std::uint64_t, 128>, 8> des_make_pc1() {
  std::array<std::array<std::uint64_t, 128>, 8> t{};
  for (int q = 0; q < 56; ++q) {
    const int n = des_pc1[q] - 1, i = n / 8, c = n % 8;
    for (int v = 0; v < 128; ++v)
      if ((v << 1) >> (7 - c) & 1) t[i][v] |= std::uint64_t{1} << (55 - q);
  }
  return t;
}
inline constexpr auto des_pc1_bytes = des_make_pc1();

// PC-2 per seven bits of C (tables 0..3, from its first bit on) and of D
// (tables 4..7): the subkey bits they select, as the two subkey words of
// the round function (first word in the high half).
constexpr std::array<std::array<std::uint64_t, 128>, 8> des_make_pc2() {
  std::array<std::array<std::uint64_t, 128>, 8> t{};
  for (int q = 0; q < 48; ++q) {
    const int s = des_pc2[q] - 1;  // 0..55 over C then D
    const int m = s / 7, b = s % 7;
    const int j = q / 6, bit = 5 - q % 6;
    const int word_bit = 26 - 8 * (j / 2) + bit + (j % 2 == 0 ? 32 : 0);
    for (int v = 0; v < 128; ++v)
      if (v >> (6 - b) & 1) t[m][v] |= std::uint64_t{1} << word_bit;
  }
  return t;
}
inline constexpr auto des_pc2_chunks = des_make_pc2();
