// SHA-1 and SHA-256 block functions with the processor's SHA instructions,
// chosen at run time from the CPU facts. The instructions keep the working variables
// in a lane order of their own (A B C D with A in the top lane for SHA-1;
// A B E F and C D G H for SHA-256); the chaining values are turned into that
// order on entry and back on exit.
#include <immintrin.h>

#include "digest/digest_engine.h"
#include "platform/target.h"

namespace {

HB_TARGET_SHANI inline __m128i sha_shani_load(const std::uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Four SHA-1 rounds of one kind (F: 0 Ch, 1 Parity, 2 Maj, 3 Parity);
// e_in already holds the next message words plus E.
template <int F>
HB_TARGET_SHANI inline __m128i sha1_four(__m128i abcd, __m128i e_in) {
  return _mm_sha1rnds4_epu32(abcd, e_in, F);
}

// The next four message words from the previous sixteen.
HB_TARGET_SHANI inline __m128i sha1_next_words(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
  return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w0, w1), w2), w3);
}

HB_TARGET_SHANI inline __m128i sha256_next_words(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
  return _mm_sha256msg2_epu32(
      _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4)), w3);
}

// Four SHA-256 rounds: words w (already in lane order t .. t+3) plus their
// constants, two rounds per instruction.
HB_TARGET_SHANI inline void sha256_four(__m128i *abef, __m128i *cdgh, __m128i w, int group) {
  __m128i wk =
      _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i *>(sha256_k + 4 * group)));
  *cdgh = _mm_sha256rnds2_epu32(*cdgh, *abef, wk);
  wk = _mm_shuffle_epi32(wk, 0x0e);
  *abef = _mm_sha256rnds2_epu32(*abef, *cdgh, wk);
}

}  // namespace

HB_TARGET_SHANI void sha1_shani_blocks(std::uint32_t state[5], const std::uint8_t *blocks,
                                       std::size_t count) {
  // Whole-block byte reversal: word 0 lands in the top lane, big-endian.
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd =
      _mm_shuffle_epi32(sha_shani_load(reinterpret_cast<const std::uint8_t *>(state)), 0x1b);
  __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

  for (std::size_t n = 0; n < count; ++n, blocks += 64) {
    const __m128i abcd_saved = abcd, e_saved = e;
    __m128i w0 = _mm_shuffle_epi8(sha_shani_load(blocks), reverse);
    __m128i w1 = _mm_shuffle_epi8(sha_shani_load(blocks + 16), reverse);
    __m128i w2 = _mm_shuffle_epi8(sha_shani_load(blocks + 32), reverse);
    __m128i w3 = _mm_shuffle_epi8(sha_shani_load(blocks + 48), reverse);

    // Each group of four rounds takes E from the A of four rounds before.
    __m128i prev = abcd;
    abcd = sha1_four<0>(abcd, _mm_add_epi32(e, w0));
#define HB_SHA1_GROUP(F, w)                            \
  {                                                    \
    const __m128i e_in = _mm_sha1nexte_epu32(prev, w); \
    prev = abcd;                                       \
    abcd = sha1_four<F>(abcd, e_in);                   \
  }
#define HB_SHA1_NEXT(F)                                 \
  {                                                     \
    const __m128i w4 = sha1_next_words(w0, w1, w2, w3); \
    w0 = w1;                                            \
    w1 = w2;                                            \
    w2 = w3;                                            \
    w3 = w4;                                            \
    HB_SHA1_GROUP(F, w3);                               \
  }
    HB_SHA1_GROUP(0, w1);
    HB_SHA1_GROUP(0, w2);
    HB_SHA1_GROUP(0, w3);
    HB_SHA1_NEXT(0);  // rounds 16-19
    HB_SHA1_NEXT(1);
    HB_SHA1_NEXT(1);
    HB_SHA1_NEXT(1);
    HB_SHA1_NEXT(1);
    HB_SHA1_NEXT(1);  // rounds 36-39
    HB_SHA1_NEXT(2);
    HB_SHA1_NEXT(2);
    HB_SHA1_NEXT(2);
    HB_SHA1_NEXT(2);
    HB_SHA1_NEXT(2);  // rounds 56-59
    HB_SHA1_NEXT(3);
    HB_SHA1_NEXT(3);
    HB_SHA1_NEXT(3);
    HB_SHA1_NEXT(3);
    HB_SHA1_NEXT(3);  // rounds 76-79
#undef HB_SHA1_NEXT
#undef HB_SHA1_GROUP

    e = _mm_sha1nexte_epu32(prev, e_saved);
    abcd = _mm_add_epi32(abcd, abcd_saved);
  }

  _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_shuffle_epi32(abcd, 0x1b));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

HB_TARGET_SHANI void sha256_shani_blocks(std::uint32_t state[8], const std::uint8_t *blocks,
                                         std::size_t count) {
  // Byte reversal within each word: message words are big-endian.
  const __m128i reverse = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  const __m128i dcba =
      _mm_shuffle_epi32(sha_shani_load(reinterpret_cast<const std::uint8_t *>(state)), 0xb1);
  const __m128i hgfe =
      _mm_shuffle_epi32(sha_shani_load(reinterpret_cast<const std::uint8_t *>(state + 4)), 0x1b);
  __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xf0);

  for (std::size_t n = 0; n < count; ++n, blocks += 64) {
    const __m128i abef_saved = abef, cdgh_saved = cdgh;
    __m128i w0 = _mm_shuffle_epi8(sha_shani_load(blocks), reverse);
    __m128i w1 = _mm_shuffle_epi8(sha_shani_load(blocks + 16), reverse);
    __m128i w2 = _mm_shuffle_epi8(sha_shani_load(blocks + 32), reverse);
    __m128i w3 = _mm_shuffle_epi8(sha_shani_load(blocks + 48), reverse);
    sha256_four(&abef, &cdgh, w0, 0);
    sha256_four(&abef, &cdgh, w1, 1);
    sha256_four(&abef, &cdgh, w2, 2);
    sha256_four(&abef, &cdgh, w3, 3);
    for (int group = 4; group < 16; ++group) {
      const __m128i w4 = sha256_next_words(w0, w1, w2, w3);
      w0 = w1;
      w1 = w2;
      w2 = w3;
      w3 = w4;
      sha256_four(&abef, &cdgh, w3, group);
    }
    abef = _mm_add_epi32(abef, abef_saved);
    cdgh = _mm_add_epi32(cdgh, cdgh_saved);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
