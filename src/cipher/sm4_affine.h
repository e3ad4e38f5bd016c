// The SM4 S-box through AES's: SM4's S-box is an inversion in GF(2^8)
// between two affine maps, as is the AES S-box in an isomorphic field, so
// SM4's S-box is an affine map into AES's field, AES's SubBytes and an
// affine map back. The maps are derived here at compile time from the
// S-box's structure and checked against the table, as nibble tables for
// 16-entry register lookups (PSHUFB).
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "cipher/aes_tables.h"
#include "cipher/sm4_tables.h"

// GF(2^8) product modulo x^8 + poly.
constexpr std::uint8_t sm4_gf_mul(std::uint8_t a, std::uint8_t b, std::uint8_t poly) {
  std::uint8_t r = 0;
  for (; b != 0; b = static_cast<std::uint8_t>(b >> 1)) {
    if (b & 1) r ^= a;
    a = static_cast<std::uint8_t>(a << 1 ^ ((a & 0x80) ? poly : 0));
  }
  return r;
}

// The S-box is A(inv(A x + c)) + c, inv taken modulo x^8 + x^7 + x^6 + x^5
// + x^4 + x^2 + 1, A the circulant matrix whose row i (most significant bit
// first) is 0xD3 rotated right by i, and c = 0xD3 (the S-box's published
// algebraic structure; the check below holds it to the table).
constexpr std::uint8_t sm4_matrix_a(std::uint8_t x) {
  std::uint8_t y = 0;
  for (int i = 0; i < 8; ++i) {
    const auto row = static_cast<std::uint8_t>(0xD3u >> i | 0xD3u << (8 - i));
    y |= static_cast<std::uint8_t>((std::popcount(static_cast<unsigned>(row & x)) & 1) << (7 - i));
  }
  return y;
}

// A root in AES's field (x^8 + x^4 + x^3 + x + 1) of SM4's polynomial; the
// powers of it carry SM4's field onto AES's.
constexpr std::uint8_t sm4_root_in_aes_field() {
  constexpr unsigned sm4_poly = 0x1F5;
  for (unsigned beta = 2; beta < 256; ++beta) {
    std::uint8_t sum = 0, power = 1;
    for (int k = 0; k <= 8; ++k) {
      if (sm4_poly >> k & 1) sum ^= power;
      power = sm4_gf_mul(power, static_cast<std::uint8_t>(beta), 0x1B);
    }
    if (sum == 0) return static_cast<std::uint8_t>(beta);
  }
  return 0;
}

// Found once, at namespace scope, so that the maps below do not search again
// for every byte (a compiler's step limit for constant evaluation).
inline constexpr std::uint8_t sm4_aes_root = sm4_root_in_aes_field();

constexpr std::uint8_t sm4_to_aes_field(std::uint8_t u) {
  const std::uint8_t beta = sm4_aes_root;
  std::uint8_t r = 0, power = 1;
  for (int j = 0; j < 8; ++j) {
    if (u >> j & 1) r ^= power;
    power = sm4_gf_mul(power, beta, 0x1B);
  }
  return r;
}

// Into AES's field: x -> T(A x + c).
constexpr std::uint8_t sm4_pre_map(std::uint8_t x) {
  return sm4_to_aes_field(static_cast<std::uint8_t>(sm4_matrix_a(x) ^ 0xD3));
}

// Nibble tables of the two affine maps: map(x) = lo[x & 15] ^ hi[x >> 4].
struct Sm4NibbleMaps {
  std::array<std::uint8_t, 16> pre_lo, pre_hi, post_lo, post_hi;
};

constexpr Sm4NibbleMaps sm4_make_nibble_maps() {
  // The map back is whatever takes AES's S-box output to SM4's: affine by
  // the structure above, which the check below confirms.
  std::array<std::uint8_t, 256> post{};
  for (int x = 0; x < 256; ++x)
    post[aes_sbox[sm4_pre_map(static_cast<std::uint8_t>(x))]] = sm4_sbox[x];
  Sm4NibbleMaps m{};
  for (int n = 0; n < 16; ++n) {
    m.pre_lo[n] = sm4_pre_map(static_cast<std::uint8_t>(n));
    m.pre_hi[n] =
        static_cast<std::uint8_t>(sm4_pre_map(static_cast<std::uint8_t>(n << 4)) ^ sm4_pre_map(0));
    m.post_lo[n] = post[n];
    m.post_hi[n] = static_cast<std::uint8_t>(post[n << 4] ^ post[0]);
  }
  return m;
}

inline constexpr Sm4NibbleMaps sm4_maps = sm4_make_nibble_maps();

constexpr bool sm4_maps_give_sbox() {
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t a = sm4_maps.pre_lo[x & 15] ^ sm4_maps.pre_hi[x >> 4];
    const std::uint8_t s = aes_sbox[a];
    if ((sm4_maps.post_lo[s & 15] ^ sm4_maps.post_hi[s >> 4]) != sm4_sbox[x]) return false;
  }
  return true;
}
static_assert(sm4_maps_give_sbox(), "the affine maps and AES's S-box make SM4's S-box");

// AESENCLAST applies ShiftRows (byte i from byte 5i mod 16) before SubBytes;
// this shuffle undoes it beforehand, so the S-box lands in place.
constexpr std::array<std::uint8_t, 16> sm4_make_inv_shift_rows() {
  std::array<std::uint8_t, 16> inv{};
  for (int i = 0; i < 16; ++i) inv[(5 * i) % 16] = static_cast<std::uint8_t>(i);
  return inv;
}
inline constexpr auto sm4_inv_shift_rows = sm4_make_inv_shift_rows();
