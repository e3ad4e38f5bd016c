// The row loop of the Montgomery product with thirty-two 16 x 16-bit
// products per instruction, for CPUs with AVX-512BW, and the check that the
// CPU has it. The sums are those of the AVX2 loop; a block holds sixteen
// positions (thirty-two columns) instead of eight.
#include <immintrin.h>

#include "platform/cpu.h"
#include "rsa/num.h"
#include "rsa/num_mont.h"

#define HB_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace {

using u32 = std::uint32_t;
using Mask32 = __mmask32;
using Mask16 = __mmask16;
typedef u32 Lanes __attribute__((vector_size(64)));  // the sixteen 32-bit lanes of a ZMM register

// One product vector into the two accumulators, in the order written: the
// empty asm keeps the compiler from regrouping the sums, which would want
// more registers than 32-bit code has and spill them.
HB_AVX512 __attribute__((always_inline)) inline void add_terms(__m512i *sum, __m512i *up,
                                                               __m512i t) {
  *sum = _mm512_add_epi32(*sum, t);
  // the shift as a vector expression: the intrinsic's unused merge operand
  // trips this compiler's uninitialised-use warning
  *up = _mm512_add_epi32(*up, reinterpret_cast<__m512i>(reinterpret_cast<Lanes>(t) >> 16));
  __asm__("" : "+v"(*sum), "+v"(*up));
}

// Sixteen positions (thirty-two columns) of one factor, p pointing at the
// halves of the block's first position (the factor's 32-bit digits read as
// 16-bit halves), of which the halves in `halves` are read and the others
// taken as zero: the lanes of a load are pairs of halves (even, odd column),
// so a product vector adds its pairs into sums[] as they are and its odd
// halves, shifted down, into odd[].
HB_AVX512 __attribute__((always_inline)) inline void wide_terms(__m512i *sum, __m512i *up,
                                                                const unsigned char *p, __m512i s0,
                                                                __m512i s1, Mask32 halves) {
  const __m512i x1 = _mm512_maskz_loadu_epi16(halves, p - 2);
  __m512i t = _mm512_mullo_epi16(s0, _mm512_maskz_loadu_epi16(halves, p));
  add_terms(sum, up, t);
  t = _mm512_mulhi_epu16(s0, x1);
  add_terms(sum, up, t);
  t = _mm512_mullo_epi16(s1, x1);
  add_terms(sum, up, t);
  t = _mm512_mulhi_epu16(s1, _mm512_maskz_loadu_epi16(halves, p - 4));
  add_terms(sum, up, t);
}

// The four factor halves of a step, each in every 16-bit lane.
struct Spread {
  __m512i b0, b1, n0, n1;
};

// Both rows of one block into sum and up. 64-bit code has thirty-two vector
// registers: the u1 N row then gathers in a pair of its own, added at the
// end, so that the two chains of adds run side by side. 32-bit code has
// eight, and one pair for both rows is what fits without spilling.
HB_AVX512 __attribute__((always_inline)) inline void block_terms(__m512i *sum, __m512i *up,
                                                                 const unsigned char *pb,
                                                                 const unsigned char *pn,
                                                                 const Spread &s, Mask32 halves) {
  if constexpr (sizeof(void *) == 8) {
    __m512i sum_n = _mm512_setzero_si512(), up_n = _mm512_setzero_si512();
    wide_terms(sum, up, pb, s.b0, s.b1, halves);
    wide_terms(&sum_n, &up_n, pn, s.n0, s.n1, halves);
    *sum = _mm512_add_epi32(*sum, sum_n);
    *up = _mm512_add_epi32(*up, up_n);
  } else {
    wide_terms(sum, up, pb, s.b0, s.b1, halves);
    wide_terms(sum, up, pn, s.n0, s.n1, halves);
  }
}

// One block at position k whose positions in `held` add to the columns held
// (the others start from zero) and whose positions in `kept` are written
// (the others are neither read nor written).
HB_AVX512 __attribute__((always_inline)) inline void masked_block(u32 *sums, u32 *odd, u32 k,
                                                                  const unsigned char *pb,
                                                                  const unsigned char *pn,
                                                                  const Spread &s, Mask16 held,
                                                                  Mask16 kept) {
  // two halves per position
  const Mask32 halves = kept == 0xFFFFu ? ~Mask32{0} : Mask32{0xFFFFu};
  __m512i sum = _mm512_maskz_loadu_epi32(held, sums + k);
  __m512i up = _mm512_maskz_loadu_epi32(held, odd + k);
  block_terms(&sum, &up, pb, pn, s, halves);
  _mm512_mask_storeu_epi32(sums + k, kept, sum);
  _mm512_mask_storeu_epi32(odd + k, kept, up);
}

// The rows of one step, as the AVX2 loop has them: the blocks of eight
// positions from a multiple of eight on, those from position fresh on
// starting from zero instead of the columns held. Two such blocks go into
// one vector wherever the pair starts at a multiple of sixteen, so that each
// load of sums[] and odd[] meets the store of the same vector in the step
// before; a lone block of eight at either end is a vector with its upper
// half masked off, and so reads and writes no position the AVX2 loop does
// not.
HB_AVX512 __attribute__((always_inline)) inline void wide_rows(u32 *sums, u32 *odd, const u32 *b,
                                                               const u32 *nd, u32 first,
                                                               u32 positions, u32 u0, u32 u1,
                                                               u32 fresh) {
  const Spread s{_mm512_set1_epi16(static_cast<short>(u0 & 0xFFFFu)),
                 _mm512_set1_epi16(static_cast<short>(u0 >> 16)),
                 _mm512_set1_epi16(static_cast<short>(u1 & 0xFFFFu)),
                 _mm512_set1_epi16(static_cast<short>(u1 >> 16))};
  const u32 end = first + positions;
  // the digits of relative position k are at 4 k bytes, k from -7 on
  const unsigned char *pb = reinterpret_cast<const unsigned char *>(b) - 4 * (first % 8);
  const unsigned char *pn = reinterpret_cast<const unsigned char *>(nd) - 4 * (first % 8);
  // Whether the block of eight at position k adds to the columns held, as
  // the lanes of its positions.
  auto held = [fresh](u32 k) -> Mask16 { return k < fresh ? 0xFFu : 0u; };
  u32 k = first - first % 8;
  if (k % 16 != 0) {
    masked_block(sums, odd, k, pb, pn, s, held(k), 0xFFu);
    k += 8, pb += 32, pn += 32;
  }
  // Whole pairs that add to the columns held: no masks to form.
  const u32 held_end = fresh < end ? fresh : end;
  for (; k + 8 < held_end; k += 16, pb += 64, pn += 64) {
    __m512i sum = _mm512_loadu_si512(sums + k);
    __m512i up = _mm512_loadu_si512(odd + k);
    block_terms(&sum, &up, pb, pn, s, ~Mask32{0});
    _mm512_storeu_si512(sums + k, sum);
    _mm512_storeu_si512(odd + k, up);
  }
  // The rest: pairs from zero, or with either half fresh or past the end.
  for (; k < end; k += 16, pb += 64, pn += 64) {
    const bool pair = k + 8 < end;
    const Mask16 kept = pair ? 0xFFFFu : 0xFFu;
    const Mask16 hold = static_cast<Mask16>((held(k) | (held(k + 8) << 8)) & kept);
    masked_block(sums, odd, k, pb, pn, s, hold, kept);
  }
}

// The product's steps: the wide rows from position i.
struct StepRows {
  u32 *sums, *odd;
  const u32 *b, *nd;
  u32 n;
  HB_AVX512 void operator()(u32 i, u32 u0, u32 u1) const {
    wide_rows(sums, odd, b, nd, i, n + 1, u0, u1, i == 0 ? 0 : i + n);
  }
};

}  // namespace

HB_AVX512 u32 rsa_num_mont_steps_avx512(u32 *sums, u32 *odd, const u32 *a, const u32 *b,
                                        const u32 *nd, u32 b0, u32 mm, u32 n) {
  return rsa_num_mont_steps_with(sums, odd, a, b0, mm, n, StepRows{sums, odd, b, nd, n});
}

// The same sums with thirty-two 16 x 16-bit products per instruction, for
// CPUs with AVX-512BW.
HB_AVX512 void rsa_num_column_rows_avx512(u32 *sums, u32 *odd, const u32 *b, const u32 *nd,
                                          u32 first, u32 positions, u32 u0, u32 u1) {
  wide_rows(sums, odd, b, nd, first, positions, u0, u1, ~0u);
}

bool rsa_num_avx512_rows_usable() { return cpu_facts().avx512bw; }
