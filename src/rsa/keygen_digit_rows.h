// The digit products of one row, q x d[j] for every j, as low and high
// digits: the part of key generation's products and divisions that has no
// carry chain, on the RSA engines (portable, or AVX2 where the CPU has it).
// Each product is formed from its four 16 x 16-bit products, as
// dig_pair_product forms it.
#pragma once

#include <cstdint>

#include "rsa/engine.h"

// x x y from its 16-bit halves: the low digit, and the high one in *hi.
inline std::uint32_t dig_pair_product(std::uint32_t x, std::uint32_t y, std::uint32_t *hi) {
  const std::uint32_t xl = x & 0xFFFFu, xh = x >> 16, yl = y & 0xFFFFu, yh = y >> 16;
  const std::uint32_t ll = xl * yl, lh = xl * yh, hl = xh * yl, hh = xh * yh;
  const std::uint32_t column = (ll >> 16) + (lh & 0xFFFFu) + (hl & 0xFFFFu);
  *hi = hh + (lh >> 16) + (hl >> 16) + (column >> 16);
  return (column << 16) | (ll & 0xFFFFu);
}

// low[j] and high[j] = the digits of q x d[j], j below n, on the engine
// (which must be available).
void dig_row_products(RsaEngine engine, std::uint32_t q, const std::uint32_t *d, std::uint32_t n,
                      std::uint32_t *low, std::uint32_t *high);
void dig_row_products_portable(std::uint32_t q, const std::uint32_t *d, std::uint32_t n,
                               std::uint32_t *low, std::uint32_t *high);
// Eight digits per step in 32-bit lanes (vpmulld of 16-bit halves).
void dig_row_products_avx2(std::uint32_t q, const std::uint32_t *d, std::uint32_t n,
                           std::uint32_t *low, std::uint32_t *high);
