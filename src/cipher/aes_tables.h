// AES constant tables, computed at compile time from the field arithmetic of
// FIPS 197 (GF(2^8) modulo x^8 + x^4 + x^3 + x + 1).
#pragma once

#include <array>
#include <cstdint>

constexpr std::uint8_t aes_xtime(std::uint8_t a) {
  return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

constexpr std::uint8_t aes_gf_mul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t p = 0;
  while (b) {
    if (b & 1) p ^= a;
    a = aes_xtime(a);
    b >>= 1;
  }
  return p;
}

// FIPS 197 5.1.1: multiplicative inverse (x^254), then the affine map.
constexpr std::array<std::uint8_t, 256> aes_make_sbox() {
  std::array<std::uint8_t, 256> s{};
  for (int x = 0; x < 256; ++x) {
    std::uint8_t inv = 0;
    if (x != 0) {
      std::uint8_t base = static_cast<std::uint8_t>(x), acc = 1;
      for (int e = 254; e; e >>= 1) {
        if (e & 1) acc = aes_gf_mul(acc, base);
        base = aes_gf_mul(base, base);
      }
      inv = acc;
    }
    auto rotl8 = [](std::uint8_t v, int k) {
      return static_cast<std::uint8_t>((v << k) | (v >> (8 - k)));
    };
    s[x] = static_cast<std::uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^
                                     rotl8(inv, 4) ^ 0x63);
  }
  return s;
}

constexpr std::array<std::uint8_t, 256> aes_make_inv_sbox(const std::array<std::uint8_t, 256> &s) {
  std::array<std::uint8_t, 256> inv{};
  for (int x = 0; x < 256; ++x) inv[s[x]] = static_cast<std::uint8_t>(x);
  return inv;
}

inline constexpr std::array<std::uint8_t, 256> aes_sbox = aes_make_sbox();
inline constexpr std::array<std::uint8_t, 256> aes_inv_sbox = aes_make_inv_sbox(aes_sbox);

static_assert(aes_sbox[0] == 0x63 && aes_sbox[1] == 0x7C && aes_sbox[7] == 0xC5);
static_assert(aes_inv_sbox[0] == 0x52 && aes_inv_sbox[1] == 0x09 && aes_inv_sbox[7] == 0x38);

// A column as a little-endian word: row 0 in the low byte.
constexpr std::uint32_t aes_column(std::uint8_t r0, std::uint8_t r1, std::uint8_t r2,
                                   std::uint8_t r3) {
  return std::uint32_t{r0} | std::uint32_t{r1} << 8 | std::uint32_t{r2} << 16 |
         std::uint32_t{r3} << 24;
}

constexpr std::uint32_t aes_rotl(std::uint32_t v, int k) { return (v << k) | (v >> (32 - k)); }

// Encryption tables: SubBytes then the MixColumns column of a byte in row k.
constexpr std::array<std::array<std::uint32_t, 256>, 4> aes_make_te() {
  std::array<std::array<std::uint32_t, 256>, 4> t{};
  for (int x = 0; x < 256; ++x) {
    std::uint8_t s = aes_sbox[x];
    std::uint32_t w = aes_column(aes_gf_mul(s, 2), s, s, aes_gf_mul(s, 3));
    for (int k = 0; k < 4; ++k) t[k][x] = k ? aes_rotl(w, 8 * k) : w;
  }
  return t;
}

// InvMixColumns tables (no S-box): the column of a byte in row k.
constexpr std::array<std::array<std::uint32_t, 256>, 4> aes_make_imc() {
  std::array<std::array<std::uint32_t, 256>, 4> t{};
  for (int x = 0; x < 256; ++x) {
    auto b = static_cast<std::uint8_t>(x);
    std::uint32_t w =
        aes_column(aes_gf_mul(b, 14), aes_gf_mul(b, 9), aes_gf_mul(b, 13), aes_gf_mul(b, 11));
    for (int k = 0; k < 4; ++k) t[k][x] = k ? aes_rotl(w, 8 * k) : w;
  }
  return t;
}

inline constexpr auto aes_te = aes_make_te();
inline constexpr auto aes_imc = aes_make_imc();
