// SHA-512 on 32-bit targets: there the 64-bit words do not fit a general
// register, but they do fit a lane of an SSE2 register, so the shared SHA-2
// block function runs over a word type held in one. Chosen at run time
// where the processor has SSE2 and general registers are narrower than
// the words.
#include <emmintrin.h>

#include "digest/digest.h"
#include "digest/digest_engine.h"
#include "digest/sha2.h"
#include "digest/sha2_block.h"
#include "platform/target.h"

namespace {

// One 64-bit word in the low lane of an SSE2 register.
struct LaneWord {
  __m128i v;
};

HB_TARGET_SSE2 inline LaneWord operator+(LaneWord a, LaneWord b) {
  return {_mm_add_epi64(a.v, b.v)};
}
HB_TARGET_SSE2 inline LaneWord operator^(LaneWord a, LaneWord b) {
  return {_mm_xor_si128(a.v, b.v)};
}
HB_TARGET_SSE2 inline LaneWord operator&(LaneWord a, LaneWord b) {
  return {_mm_and_si128(a.v, b.v)};
}
HB_TARGET_SSE2 inline LaneWord &operator+=(LaneWord &a, LaneWord b) {
  a.v = _mm_add_epi64(a.v, b.v);
  return a;
}

template <int n>
HB_TARGET_SSE2 inline LaneWord sha512_rotr(LaneWord x) {
  return {_mm_or_si128(_mm_srli_epi64(x.v, n), _mm_slli_epi64(x.v, 64 - n))};
}

template <int n>
HB_TARGET_SSE2 inline LaneWord sha512_shr(LaneWord x) {
  return {_mm_srli_epi64(x.v, n)};
}

HB_TARGET_SSE2 inline LaneWord sha512_lane(const std::uint64_t *p) {
  return {_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))};
}

struct Sha512LaneWords {
  using Word = LaneWord;
  static constexpr int steps = 80;
  static constexpr std::size_t word_bytes = 8;
  HB_TARGET_SSE2 static Word k(int t) { return sha512_lane(sha512_constants + t); }
  HB_TARGET_SSE2 static Word scheduled(const std::uint64_t *p) { return sha512_lane(p); }
  HB_TARGET_SSE2 static Word load(const std::uint8_t *p) {
    const std::uint64_t v = digest_load_be64(p);
    return sha512_lane(&v);
  }
  HB_TARGET_SSE2 static Word big_sigma0(Word x) {
    return sha512_rotr<28>(x) ^ sha512_rotr<34>(x) ^ sha512_rotr<39>(x);
  }
  HB_TARGET_SSE2 static Word big_sigma1(Word x) {
    return sha512_rotr<14>(x) ^ sha512_rotr<18>(x) ^ sha512_rotr<41>(x);
  }
  HB_TARGET_SSE2 static Word small_sigma0(Word x) {
    return sha512_rotr<1>(x) ^ sha512_rotr<8>(x) ^ sha512_shr<7>(x);
  }
  HB_TARGET_SSE2 static Word small_sigma1(Word x) {
    return sha512_rotr<19>(x) ^ sha512_rotr<61>(x) ^ sha512_shr<6>(x);
  }
};

}  // namespace

HB_TARGET_SSE2 void sha512_sse2_blocks(std::uint64_t state[8], const std::uint8_t *blocks,
                                       std::size_t count) {
  LaneWord s[8];
  for (int j = 0; j < 8; ++j) s[j] = sha512_lane(state + j);
  for (std::size_t n = 0; n < count; ++n) sha2_block<Sha512LaneWords>(s, blocks + 128 * n);
  for (int j = 0; j < 8; ++j) _mm_storel_epi64(reinterpret_cast<__m128i *>(state + j), s[j].v);
}
