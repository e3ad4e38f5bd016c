// The row loop of the Montgomery product with sixteen 16 x 16-bit products
// per instruction, for CPUs with AVX2 (RsaEngine::avx2).
#include <immintrin.h>

#include <cstddef>

#include "platform/target.h"
#include "rsa/num.h"
#include "rsa/num_mont.h"

namespace {

using u32 = std::uint32_t;

// One product vector into the two accumulators, in the order written: the
// empty asm keeps the compiler from regrouping the sums, which would want
// more registers than there are and spill them.
HB_TARGET_AVX2 __attribute__((always_inline)) inline void add_terms(__m256i *sum, __m256i *up,
                                                                    __m256i t) {
  *sum = _mm256_add_epi32(*sum, t);
  *up = _mm256_add_epi32(*up, _mm256_srli_epi32(t, 16));
  __asm__("" : "+x"(*sum), "+x"(*up));
}

// Eight positions (sixteen columns) of one factor, p pointing at the halves
// of the block's first position (the factor's 32-bit digits read as 16-bit
// halves): the lanes of a load are pairs of halves (even, odd column), so a
// product vector adds its pairs into sums[] as they are and its odd halves,
// shifted down, into odd[].
HB_TARGET_AVX2 __attribute__((always_inline)) inline void avx2_terms(__m256i *sum, __m256i *up,
                                                                     const unsigned char *p,
                                                                     __m256i s0, __m256i s1) {
  const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p - 2));
  __m256i t = _mm256_mullo_epi16(s0, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
  add_terms(sum, up, t);
  t = _mm256_mulhi_epu16(s0, x1);
  add_terms(sum, up, t);
  t = _mm256_mullo_epi16(s1, x1);
  add_terms(sum, up, t);
  t = _mm256_mulhi_epu16(s1, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p - 4)));
  add_terms(sum, up, t);
}

// Both rows of one block into sum and up. 64-bit code has sixteen vector
// registers: the u1 N row then gathers in a pair of its own, added at the
// end, so that the two chains of adds run side by side. 32-bit code has
// eight, and one pair for both rows is what fits without spilling.
HB_TARGET_AVX2 __attribute__((always_inline)) inline void block_terms(__m256i *sum, __m256i *up,
                                                                      const unsigned char *pb,
                                                                      const unsigned char *pn,
                                                                      __m256i b0, __m256i b1,
                                                                      __m256i n0, __m256i n1) {
  if constexpr (sizeof(void *) == 8) {
    __m256i sum_n = _mm256_setzero_si256(), up_n = _mm256_setzero_si256();
    avx2_terms(sum, up, pb, b0, b1);
    avx2_terms(&sum_n, &up_n, pn, n0, n1);
    *sum = _mm256_add_epi32(*sum, sum_n);
    *up = _mm256_add_epi32(*up, up_n);
  } else {
    avx2_terms(sum, up, pb, b0, b1);
    avx2_terms(sum, up, pn, n0, n1);
  }
}

// The rows of one step, eight positions (sixteen columns) per block. The
// blocks sit at multiples of eight positions whatever the step, so that each
// load of sums[] and odd[] meets the store of the same block in the step
// before; the positions of a block outside the row receive products with the
// zero digits around the factors. Blocks from position fresh on start from
// zero instead of the columns held.
HB_TARGET_AVX2 __attribute__((always_inline)) inline void avx2_rows(u32 *sums, u32 *odd,
                                                                    const u32 *b, const u32 *nd,
                                                                    u32 first, u32 positions,
                                                                    u32 u0, u32 u1, u32 fresh) {
  const __m256i b0 = _mm256_set1_epi16(static_cast<short>(u0 & 0xFFFFu));
  const __m256i b1 = _mm256_set1_epi16(static_cast<short>(u0 >> 16));
  const __m256i n0 = _mm256_set1_epi16(static_cast<short>(u1 & 0xFFFFu));
  const __m256i n1 = _mm256_set1_epi16(static_cast<short>(u1 >> 16));
  const u32 end = first + positions;
  // the digits of relative position k are at 4 k bytes, k from -7 on
  const unsigned char *pb = reinterpret_cast<const unsigned char *>(b) - 4 * (first % 8);
  const unsigned char *pn = reinterpret_cast<const unsigned char *>(nd) - 4 * (first % 8);
  // The blocks below fresh add to the columns held, the others start from
  // zero: two loops, so that no block spends an instruction on the choice.
  const u32 held_end = fresh < end ? fresh : end;
  u32 k = first - first % 8;
  for (; k < held_end; k += 8, pb += 32, pn += 32) {
    __m256i sum = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sums + k));
    __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(odd + k));
    block_terms(&sum, &up, pb, pn, b0, b1, n0, n1);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + k), sum);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(odd + k), up);
  }
  for (; k < end; k += 8, pb += 32, pn += 32) {
    __m256i sum = _mm256_setzero_si256(), up = _mm256_setzero_si256();
    block_terms(&sum, &up, pb, pn, b0, b1, n0, n1);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + k), sum);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(odd + k), up);
  }
}

// The product's steps: the avx2 rows from position i.
struct StepRows {
  u32 *sums, *odd;
  const u32 *b, *nd;
  u32 n;
  HB_TARGET_AVX2 void operator()(u32 i, u32 u0, u32 u1) const {
    avx2_rows(sums, odd, b, nd, i, n + 1, u0, u1, i == 0 ? 0 : i + n);
  }
};

}  // namespace

HB_TARGET_AVX2 u32 rsa_num_mont_steps_avx2(u32 *sums, u32 *odd, const u32 *a, const u32 *b,
                                           const u32 *nd, u32 b0, u32 mm, u32 n) {
  return rsa_num_mont_steps_with(sums, odd, a, b0, mm, n, StepRows{sums, odd, b, nd, n});
}

namespace {

// The squaring's passes: the avx2 rows over the columns held.
struct SquareRowsAvx2 {
  const RsaMontModulus *m;
  HB_TARGET_AVX2 void operator()(u32 first, u32 positions, const u32 *b, u32 u0, const u32 *nd,
                                 u32 u1) const {
    avx2_rows(m->sums, m->odd, b, nd, first, positions, u0, u1, ~0u);
  }
};

}  // namespace

HB_TARGET_AVX2 u32 rsa_num_mont_square_steps_avx2(const RsaMontModulus &m, const u32 *a) {
  return rsa_num_mont_square_with(m, a, SquareRowsAvx2{&m});
}

// The same sums with sixteen 16 x 16-bit products per instruction, for CPUs
// with AVX2.
HB_TARGET_AVX2 void rsa_num_rows_avx2(u32 *sums, u32 *odd, const u32 *b, const u32 *nd, u32 first,
                                      u32 positions, u32 u0, u32 u1) {
  avx2_rows(sums, odd, b, nd, first, positions, u0, u1, ~0u);
}
