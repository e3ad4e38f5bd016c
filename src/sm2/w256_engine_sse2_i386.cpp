// The SSE2 engine of the 32-bit target: the full product with two 32 x 32-bit products per
// instruction, and the algorithms of w256_kernels.h over it.
#if defined(__i386__)
#include <immintrin.h>

#include "platform/target.h"
#include "sm2/w256_engine.h"
#include "sm2/w256_kernels.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

}  // namespace

// Lane pair q of lo[] and hi[] holds columns 2q and 2q + 1: the sums of the
// low and of the high halves of their products, each below 2^35. Column c
// of the product is then lo(c) + hi(c - 1) plus the carry from below.
HB_TARGET_SSE2 void w256_p_product_sse2(const u32 *x, const u32 *y, u32 *t) {
  const __m128i mask = _mm_set_epi32(0, -1, 0, -1);
  // y in the low halves of 64-bit lanes, paired for rows that start at an
  // even column (ye) and at an odd one (yo, shifted by one word).
  __m128i ye[4], yo[5];
  for (int k = 0; k < 4; ++k)
    ye[k] = _mm_set_epi32(0, static_cast<int>(y[2 * k + 1]), 0, static_cast<int>(y[2 * k]));
  yo[0] = _mm_set_epi32(0, static_cast<int>(y[0]), 0, 0);
  for (int k = 1; k < 4; ++k)
    yo[k] = _mm_set_epi32(0, static_cast<int>(y[2 * k]), 0, static_cast<int>(y[2 * k - 1]));
  yo[4] = _mm_set_epi32(0, 0, 0, static_cast<int>(y[7]));
  __m128i lo[8], hi[8];
  for (int q = 0; q < 8; ++q) lo[q] = hi[q] = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int i = 0; i < 8; i += 2) {
    const __m128i a = _mm_set1_epi32(static_cast<int>(x[i]));
    const __m128i b = _mm_set1_epi32(static_cast<int>(x[i + 1]));
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const __m128i p = _mm_mul_epu32(a, ye[k]);
      lo[i / 2 + k] = _mm_add_epi64(lo[i / 2 + k], _mm_and_si128(p, mask));
      hi[i / 2 + k] = _mm_add_epi64(hi[i / 2 + k], _mm_srli_epi64(p, 32));
    }
#pragma GCC unroll 5
    for (int k = 0; k < 5; ++k) {
      const __m128i p = _mm_mul_epu32(b, yo[k]);
      lo[i / 2 + k] = _mm_add_epi64(lo[i / 2 + k], _mm_and_si128(p, mask));
      hi[i / 2 + k] = _mm_add_epi64(hi[i / 2 + k], _mm_srli_epi64(p, 32));
    }
  }
  alignas(16) u64 l[16], h[16];
  for (int q = 0; q < 8; ++q) {
    _mm_store_si128(reinterpret_cast<__m128i *>(l + 2 * q), lo[q]);
    _mm_store_si128(reinterpret_cast<__m128i *>(h + 2 * q), hi[q]);
  }
  u64 acc = l[0];
  t[0] = static_cast<u32>(acc);
  acc >>= 32;
#pragma GCC unroll 16
  for (int c = 1; c < 16; ++c) {
    acc += l[c] + h[c - 1];
    t[c] = static_cast<u32>(acc);
    acc >>= 32;
  }
}

W256_ENGINE_ENTRIES(HB_TARGET_SSE2, sse2, w256k::FieldP32<w256_p_product_sse2>,
                    w256k::FieldN32<w256_p_product_sse2>)
#endif
