// The digit products of one row, q x d[j] for every j, as low and high
// digits: the part of key generation's products and divisions that has no
// carry chain, with a wide engine where the CPU has AVX2. Each product is
// formed from its four 16 x 16-bit products, as pair_product forms it.
#pragma once

#include <cstdint>

using DigRowProductsFn = void (*)(std::uint32_t q, const std::uint32_t *d, std::uint32_t n,
                                  std::uint32_t *low, std::uint32_t *high);

void dig_row_products_portable(std::uint32_t q, const std::uint32_t *d, std::uint32_t n,
                               std::uint32_t *low, std::uint32_t *high);
// Eight digits per step in 32-bit lanes (vpmulld of 16-bit halves).
void dig_row_products_avx2(std::uint32_t q, const std::uint32_t *d, std::uint32_t n,
                           std::uint32_t *low, std::uint32_t *high);
// The engine for this CPU, chosen once from the CPU facts.
DigRowProductsFn dig_row_products_engine();
