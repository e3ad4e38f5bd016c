// The AVX2 engine of the 32-bit target: the full product with four 32 x 32-bit products per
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

// Quad q of lo[] and hi[] holds columns 4q .. 4q + 3, summed apart in their
// low and high halves as in the SSE2 form. Row i = 4a + s meets y through
// the copy shifted down by s words: lane l of its k-th vector is
// y[4k - s + l], so the product lands in column 4(a + k) + l, quad a + k.
// Quad by quad, six of the eight vector registers of the 32-bit target
// carry the work.
HB_TARGET_AVX2 void w256_p_product_avx2(const u32 *x, const u32 *y, u32 *t) {
  // y with four zero words below and four above: each shifted copy is one
  // load of four words, widened to the low halves of 64-bit lanes.
  alignas(32) u32 padded[16] = {0};
  for (int j = 0; j < 8; ++j) padded[4 + j] = y[j];
  alignas(32) __m256i ys[4][3];
#pragma GCC unroll 4
  for (int s = 0; s < 4; ++s) {
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
      ys[s][k] = _mm256_cvtepu32_epi64(
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(padded + 4 + 4 * k - s)));
  }
  const __m256i mask = _mm256_set1_epi64x(0xFFFFFFFF);
  // Column c is lo(c) + hi(c - 1), below 2^37: formed in the lanes (the
  // high sums move up one column), then carried word by word.
  alignas(32) u32 col[32];
  __m256i below = _mm256_setzero_si256();  // the quad before, rotated
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
#pragma GCC unroll 2
    for (int a = 0; a < 2; ++a) {
      const int k = q - a;
      if (k < 0 || k > 2) continue;
#pragma GCC unroll 4
      for (int s = 0; s < 4; ++s) {
        if (s == 0 && k == 2) continue;  // y[8..11]: zero
        const __m256i p =
            _mm256_mul_epu32(_mm256_set1_epi32(static_cast<int>(x[4 * a + s])), ys[s][k]);
        lo = _mm256_add_epi64(lo, _mm256_and_si256(p, mask));
        hi = _mm256_add_epi64(hi, _mm256_srli_epi64(p, 32));
      }
    }
    // Lanes 3, 0, 1, 2 of hi; lane 0 then takes lane 3 of the quad below.
    const __m256i rotated = _mm256_permute4x64_epi64(hi, 0x93);
    const __m256i up = _mm256_blend_epi32(rotated, below, 0x03);
    below = rotated;
    _mm256_store_si256(reinterpret_cast<__m256i *>(col + 8 * q), _mm256_add_epi64(lo, up));
  }
  // The product is below 2^512: nothing is left above column 15.
  u32 carry = 0;
#pragma GCC unroll 16
  for (int c = 0; c < 16; ++c) {
    const unsigned char cf = _addcarry_u32(0, col[2 * c], carry, &t[c]);
    carry = col[2 * c + 1] + cf;
  }
}

W256_ENGINE_ENTRIES(HB_TARGET_AVX2, avx2, w256k::FieldP32<w256_p_product_avx2>,
                    w256k::FieldN32<w256_p_product_avx2>)
#endif
