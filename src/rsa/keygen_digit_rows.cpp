// The row products of key generation's digits: the portable engine and the
// choice between the engines.
#include "rsa/keygen_digit_rows.h"

namespace {
using u32 = std::uint32_t;
}  // namespace

void dig_row_products_portable(u32 q, const u32 *d, u32 n, u32 *low, u32 *high) {
  for (u32 j = 0; j < n; ++j) low[j] = dig_pair_product(q, d[j], &high[j]);
}

void dig_row_products(RsaEngine engine, u32 q, const u32 *d, u32 n, u32 *low, u32 *high) {
  if (engine == RsaEngine::avx2)
    dig_row_products_avx2(q, d, n, low, high);
  else
    dig_row_products_portable(q, d, n, low, high);
}
