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

// The same S-box by GFNI: GF2P8AFFINEQB computes M x + b, and
// GF2P8AFFINEINVQB M inv(x) + b with inv the inversion in AES's field. So
// SM4's S-box is the map into AES's field above (M1 x + b1), AES's field
// inversion, and the affine map from there to SM4's S-box output (M2, b2).
// A matrix operand holds in byte 7 - i the row of output bit i.
struct Sm4GfniMaps {
  std::uint64_t m1, m2;
  std::uint8_t b1, b2;
};

constexpr std::uint8_t sm4_aes_field_inverse(std::uint8_t x) {
  std::uint8_t acc = 1, base = x;
  for (int e = 254; e; e >>= 1) {
    if (e & 1) acc = aes_gf_mul(acc, base);
    base = aes_gf_mul(base, base);
  }
  return x == 0 ? 0 : acc;
}

// The operand of the linear map whose column j is cols[j].
constexpr std::uint64_t sm4_gfni_matrix(const std::array<std::uint8_t, 8> &cols) {
  std::uint64_t m = 0;
  for (int i = 0; i < 8; ++i) {
    std::uint64_t row = 0;
    for (int j = 0; j < 8; ++j) row |= static_cast<std::uint64_t>((cols[j] >> i) & 1) << j;
    m |= row << (8 * (7 - i));
  }
  return m;
}

constexpr Sm4GfniMaps sm4_make_gfni_maps() {
  std::array<std::uint8_t, 256> post{};
  for (int x = 0; x < 256; ++x)
    post[sm4_aes_field_inverse(sm4_pre_map(static_cast<std::uint8_t>(x)))] = sm4_sbox[x];
  Sm4GfniMaps g{};
  g.b1 = sm4_pre_map(0);
  g.b2 = post[0];
  std::array<std::uint8_t, 8> c1{}, c2{};
  for (int j = 0; j < 8; ++j) {
    c1[j] = static_cast<std::uint8_t>(sm4_pre_map(static_cast<std::uint8_t>(1 << j)) ^ g.b1);
    c2[j] = static_cast<std::uint8_t>(post[1 << j] ^ g.b2);
  }
  g.m1 = sm4_gfni_matrix(c1);
  g.m2 = sm4_gfni_matrix(c2);
  return g;
}

inline constexpr Sm4GfniMaps sm4_gfni = sm4_make_gfni_maps();
// The constants as template arguments: the instructions take them as
// immediates, which unoptimised builds accept only in that form.
template <int B>
struct Sm4GfniImm {
  static constexpr int value = B;
};
using Sm4GfniB1 = Sm4GfniImm<sm4_gfni.b1>;
using Sm4GfniB2 = Sm4GfniImm<sm4_gfni.b2>;

// The instruction's arithmetic, for the check below.
constexpr std::uint8_t sm4_gfni_affine(std::uint64_t m, std::uint8_t x, std::uint8_t b) {
  std::uint8_t y = 0;
  for (int i = 0; i < 8; ++i) {
    const auto row = static_cast<unsigned>(m >> (8 * (7 - i)) & 0xFF);
    y |= static_cast<std::uint8_t>((std::popcount(row & x) & 1) << i);
  }
  return static_cast<std::uint8_t>(y ^ b);
}

constexpr bool sm4_gfni_maps_give_sbox() {
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t a = sm4_gfni_affine(sm4_gfni.m1, static_cast<std::uint8_t>(x), sm4_gfni.b1);
    if (sm4_gfni_affine(sm4_gfni.m2, sm4_aes_field_inverse(a), sm4_gfni.b2) != sm4_sbox[x])
      return false;
  }
  return true;
}
static_assert(sm4_gfni_maps_give_sbox(), "the GFNI maps around AES's inversion make SM4's S-box");
