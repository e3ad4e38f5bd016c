// SHA-512 with the message schedule made in YMM registers with AVX-512VL's
// rotates (VPRORQ) and three-way XOR (VPTERNLOGQ) (sha512_vec.h): the
// avx512vl engine, the schedule of the avx512vl_i386 engine, whose steps
// are in sha512_avx512vl_i386.cpp, and the avx512vl_steps engine, whose
// steps are in vector registers too. Chosen at run time from the CPU facts.
#include <cstddef>
#include <cstdint>

#include "digest/digest_engine.h"
#include "digest/sha2.h"
#define HB_SHA2_BLOCK_BESIDE
#include "digest/sha2_block.h"
#include "digest/sha512_words.h"
#include "frame/scratch.h"
#include "platform/target.h"
#include "platform/vector_intrinsics.h"

namespace {

#define HB_SHA512_VEC_TARGET HB_TARGET_AVX512VL_BMI2

struct Sha512VecOps {
  HB_SHA512_VEC_TARGET static __m256i sigma0(__m256i x) {
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 1), _mm256_ror_epi64(x, 8),
                                     _mm256_srli_epi64(x, 7), 0x96);
  }
  HB_SHA512_VEC_TARGET static __m256i sigma1(__m256i x) {
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 19), _mm256_ror_epi64(x, 61),
                                     _mm256_srli_epi64(x, 6), 0x96);
  }
};

#include "digest/sha512_vec.h"

// The avx512vl_steps engine: the steps too in vector registers, a word in
// the low lane of each of eight XMM registers, so that Ch and Maj are one
// VPTERNLOGQ each and each big Sigma three rotates and one VPTERNLOGQ. The
// sums are taken in the order their terms are ready and pinned there (the
// compiler reassociates vector additions into a longer chain otherwise):
// h + W[t] + K[t] + d and Ch before Sigma1, so that the chain from e to the
// next e is Sigma1 and one addition, and the new a is the new e plus
// Sigma0(a) + Maj(a, b, c) - d.
template <class T>
[[gnu::always_inline]] HB_SHA512_VEC_TARGET inline void sha512_xmm_settle(T &x) {
  __asm__("" : "+v"(x));
}

#define HB_SHA512_XMM_STEP(i, wk, a, b, c, d, e, f, g, h) /* i unused */                      \
  do {                                                                                        \
    __m128i hd =                                                                              \
        _mm_add_epi64(_mm_add_epi64(h, _mm_set1_epi64x(static_cast<long long>(*(wk)))), d);   \
    sha512_xmm_settle(hd);                                                                    \
    hd = _mm_add_epi64(hd, _mm_ternarylogic_epi64(e, f, g, 0xca));                            \
    sha512_xmm_settle(hd);                                                                    \
    const __m128i s1 = _mm_ternarylogic_epi64(_mm_ror_epi64(e, 14), _mm_ror_epi64(e, 18),     \
                                              _mm_ror_epi64(e, 41), 0x96);                    \
    __m128i t2 = _mm_sub_epi64(_mm_ternarylogic_epi64(a, b, c, 0xe8), d);                     \
    sha512_xmm_settle(t2);                                                                    \
    t2 = _mm_add_epi64(t2, _mm_ternarylogic_epi64(_mm_ror_epi64(a, 28), _mm_ror_epi64(a, 34), \
                                                  _mm_ror_epi64(a, 39), 0x96));               \
    sha512_xmm_settle(t2);                                                                    \
    d = _mm_add_epi64(hd, s1);                                                                \
    h = _mm_add_epi64(d, t2);                                                                 \
  } while (0)
#define HB_SHA512_XMM_SIXTEEN(W) HB_SHA2_SIXTEEN_STEPS(HB_SHA512_XMM_STEP, W)

// No side work.
struct Sha512Alone {
  [[gnu::always_inline]] void operator()(int, int, int) {}
};

// The schedule of the next two blocks, two words of each to a lane (as
// Sha512AheadTwo), spread over both blocks of the current pair: one of its
// 32 steps every fourth step of the first 64 of each block, where the
// vector ports have room beside the steps. base is 0 while the first block
// of the pair takes its steps and 16 for the second.
struct Sha512SpreadTwo {
  Sha512AheadTwo two;
  int base;
  [[gnu::always_inline]] HB_SHA512_VEC_TARGET void operator()(int t, int i, int half) {
    if (i % 4) return;
    const int m = base + t / 16 * 4 + i / 4;
    two.next(half * 4 + i / 4, 16 + 2 * m);
  }
};

// The state's word j in the low lane, and the state's word j plus x's.
[[gnu::always_inline]] HB_SHA512_VEC_TARGET inline __m128i sha512_xmm_word(
    const std::uint64_t *state, int j) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(state + j));
}
[[gnu::always_inline]] HB_SHA512_VEC_TARGET inline void sha512_xmm_finish(std::uint64_t *state,
                                                                          int j, __m128i x) {
  _mm_storel_epi64(reinterpret_cast<__m128i *>(state + j),
                   _mm_add_epi64(sha512_xmm_word(state, j), x));
}

// One block over its stored schedule (W[t] + K[t] at schedule[2 t - t % 2], as
// Sha512AheadTwo stores the pairs),
// side(t, i, half) before step t + i of the first 64 steps, half the 16-step
// group's place in a 32-step body (so that a side window of eight registers
// has constant indices).
template <class Side>
[[gnu::always_inline]] HB_SHA512_VEC_TARGET inline void sha512_xmm_block(
    std::uint64_t state[8], const std::uint64_t *schedule, Side &side) {
  __m128i a = sha512_xmm_word(state, 0), b = sha512_xmm_word(state, 1);
  __m128i c = sha512_xmm_word(state, 2), d = sha512_xmm_word(state, 3);
  __m128i e = sha512_xmm_word(state, 4), f = sha512_xmm_word(state, 5);
  __m128i g = sha512_xmm_word(state, 6), h = sha512_xmm_word(state, 7);
  int t = 0;
#define HB_SHA512_XMM_LAST(i) (schedule + 2 * (t + (i)) - (i) % 2)
#define HB_SHA512_XMM_EVEN(i) (side(t, i, 0), HB_SHA512_XMM_LAST(i))
#define HB_SHA512_XMM_ODD(i) (side(t, i, 1), HB_SHA512_XMM_LAST(i))
#pragma GCC unroll 1
  for (; t < 64; t += 16) {
    HB_SHA512_XMM_SIXTEEN(HB_SHA512_XMM_EVEN);
    t += 16;
    HB_SHA512_XMM_SIXTEEN(HB_SHA512_XMM_ODD);
    // Two rounds of 32 steps: kept a loop, for the decoded-op cache.
    __asm__("" : "+r"(t));
  }
  HB_SHA512_XMM_SIXTEEN(HB_SHA512_XMM_LAST);
#undef HB_SHA512_XMM_ODD
#undef HB_SHA512_XMM_EVEN
#undef HB_SHA512_XMM_LAST
  sha512_xmm_finish(state, 0, a);
  sha512_xmm_finish(state, 1, b);
  sha512_xmm_finish(state, 2, c);
  sha512_xmm_finish(state, 3, d);
  sha512_xmm_finish(state, 4, e);
  sha512_xmm_finish(state, 5, f);
  sha512_xmm_finish(state, 6, g);
  sha512_xmm_finish(state, 7, h);
}

#undef HB_SHA512_XMM_SIXTEEN
#undef HB_SHA512_XMM_STEP

#undef HB_SHA512_VEC_TARGET

}  // namespace

HB_TARGET_AVX512VL_BMI2 void sha512_avx512vl_blocks(std::uint64_t state[8],
                                                    const std::uint8_t *blocks, std::size_t count) {
  sha512_vec_bmi2_blocks(state, blocks, count);
}

HB_TARGET_AVX512VL_BMI2 void sha512_avx512vl_i386_blocks(std::uint64_t state[8],
                                                         const std::uint8_t *blocks,
                                                         std::size_t count) {
  sha512_vec_i386_blocks<sha512_avx512vl_i386_scheduled>(state, blocks, count);
}

// GCC's scheduling pass after register allocation moves the steps'
// instructions into an order that runs slower (the steps alone 4 % slower).
#if defined(__GNUC__) && !defined(__clang__)
#define HB_SHA512_XMM_ORDER __attribute__((optimize("no-schedule-insns2")))
#else
#define HB_SHA512_XMM_ORDER
#endif

HB_TARGET_AVX512VL_BMI2 HB_SHA512_XMM_ORDER void sha512_avx512vl_steps_blocks(
    std::uint64_t state[8], const std::uint8_t *blocks, std::size_t count) {
  // Up to eight blocks (short updates, the final block) take the avx512vl
  // engine: its steps in general registers leave the vector ports to the
  // making of the schedule, which has no earlier blocks to hide behind
  // there, and a 1 KiB update measured faster through it.
  if (count < 9) return sha512_avx512vl_blocks(state, blocks, count);
  alignas(32) std::uint64_t schedules[2][2 * 80];
  WipeOnExit<std::uint64_t[2][2 * 80]> wipe{schedules};
  // The first pair's schedule before its steps; each later pair's beside
  // the steps of the pair before it.
  Sha512SpreadTwo spread;
  spread.two.pairs = schedules[0];
  spread.two.load(blocks, blocks + 128);
#pragma GCC unroll 1
  for (int t = 0; t < 64; t += 16) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) spread.two(t, i);
  }
  int cur = 0;
  std::size_t p = 0;
  for (; p + 2 < count; p += 2, cur ^= 1) {
    spread.two.pairs = schedules[cur ^ 1];
    spread.two.load(blocks + 128 * (p + 2), blocks + 128 * (p + 3 < count ? p + 3 : p + 2));
#pragma GCC unroll 1
    for (int j = 0; j < 2; ++j) {
      spread.base = 16 * j;
      sha512_xmm_block(state, schedules[cur] + 2 * j, spread);
      __asm__("" : "+r"(j));
    }
  }
  // The last pair, or the last block.
  Sha512Alone alone;
#pragma GCC unroll 1
  for (std::size_t j = p; j < count; ++j) {
    sha512_xmm_block(state, schedules[cur] + 2 * (j - p), alone);
    __asm__("" : "+r"(j));
  }
}
