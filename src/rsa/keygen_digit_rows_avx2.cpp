// The row products of key generation's digits with AVX2: eight digits at a
// time in 32-bit lanes (RsaEngine::avx2).
#include <immintrin.h>

#include "platform/target.h"
#include "rsa/keygen_digit_rows.h"

namespace {
using u32 = std::uint32_t;
}  // namespace

HB_TARGET_AVX2 void dig_row_products_avx2(u32 q, const u32 *d, u32 n, u32 *low, u32 *high) {
  const __m256i low_half = _mm256_set1_epi32(0xFFFF);
  const __m256i ql = _mm256_set1_epi32(static_cast<int>(q & 0xFFFFu));
  const __m256i qh = _mm256_set1_epi32(static_cast<int>(q >> 16));
  u32 j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + j));
    const __m256i vl = _mm256_and_si256(v, low_half), vh = _mm256_srli_epi32(v, 16);
    const __m256i ll = _mm256_mullo_epi32(ql, vl), lh = _mm256_mullo_epi32(ql, vh);
    const __m256i hl = _mm256_mullo_epi32(qh, vl), hh = _mm256_mullo_epi32(qh, vh);
    const __m256i column = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_srli_epi32(ll, 16), _mm256_and_si256(lh, low_half)),
        _mm256_and_si256(hl, low_half));
    const __m256i hi = _mm256_add_epi32(
        _mm256_add_epi32(hh, _mm256_srli_epi32(lh, 16)),
        _mm256_add_epi32(_mm256_srli_epi32(hl, 16), _mm256_srli_epi32(column, 16)));
    const __m256i lo =
        _mm256_or_si256(_mm256_slli_epi32(column, 16), _mm256_and_si256(ll, low_half));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(low + j), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(high + j), hi);
  }
  for (; j < n; ++j) low[j] = dig_pair_product(q, d[j], &high[j]);
}
