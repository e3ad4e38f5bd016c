// SM4 with the S-box through the processor's AES instructions, as in
// sm4_aesni.cpp, on YMM registers with AVX2 for all but the AES step,
// which runs on the two halves. Chosen at run time from the CPU facts.
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "cipher/sm4_affine.h"
#include "cipher/sm4_engine.h"
#include "frame/scratch.h"
#include "platform/target.h"

namespace ymm {
namespace {

#define HB_SM4_VEC_TARGET HB_TARGET_AESNI_AVX2

// Eight blocks a set, four sets side by side on both targets: where only
// eight vector registers exist most of the words live on the stack, but
// the chains still need the company (measured under Wine: two sets give 0.8
// of four sets' rate, six or eight no more than four).
struct Sm4Vec {
  using Reg = __m256i;
  static constexpr int lanes = 2;
  static constexpr int sets = 4;
  HB_SM4_VEC_TARGET static Reg table(const std::array<std::uint8_t, 16> &b) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(b.data())));
  }
  HB_SM4_VEC_TARGET static Reg broadcast(std::uint32_t w) {
    return _mm256_set1_epi32(static_cast<int>(w));
  }
  // Lane 1 is the block four on from lane 0's.
  HB_SM4_VEC_TARGET static Reg load(const std::uint8_t *p) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(p + 64),
                               reinterpret_cast<const __m128i *>(p));
  }
  // The chain block in lane 0, the block before p + 64 in lane 1.
  HB_SM4_VEC_TARGET static Reg load_after(__m128i chain, const std::uint8_t *p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(chain),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48)), 1);
  }
  HB_SM4_VEC_TARGET static void store(std::uint8_t *p, Reg v) {
    _mm256_storeu2_m128i(reinterpret_cast<__m128i *>(p + 64), reinterpret_cast<__m128i *>(p), v);
  }
  HB_SM4_VEC_TARGET static Reg xor_(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
  HB_SM4_VEC_TARGET static Reg and_(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  HB_SM4_VEC_TARGET static Reg shuffle(Reg a, Reg idx) { return _mm256_shuffle_epi8(a, idx); }
  HB_SM4_VEC_TARGET static Reg shr16_4(Reg a) { return _mm256_srli_epi16(a, 4); }
  HB_SM4_VEC_TARGET static Reg rotl32_2(Reg a) {
    return _mm256_or_si256(_mm256_slli_epi32(a, 2), _mm256_srli_epi32(a, 30));
  }
  HB_SM4_VEC_TARGET static Reg aes_sub_bytes(Reg a) {
    const __m128i lo = _mm_aesenclast_si128(_mm256_castsi256_si128(a), _mm_setzero_si128());
    const __m128i hi = _mm_aesenclast_si128(_mm256_extracti128_si256(a, 1), _mm_setzero_si128());
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  HB_SM4_VEC_TARGET static Reg unpacklo32(Reg a, Reg b) { return _mm256_unpacklo_epi32(a, b); }
  HB_SM4_VEC_TARGET static Reg unpackhi32(Reg a, Reg b) { return _mm256_unpackhi_epi32(a, b); }
  HB_SM4_VEC_TARGET static Reg unpacklo64(Reg a, Reg b) { return _mm256_unpacklo_epi64(a, b); }
  HB_SM4_VEC_TARGET static Reg unpackhi64(Reg a, Reg b) { return _mm256_unpackhi_epi64(a, b); }
};

#include "cipher/sm4_vec_rounds.h"

#undef HB_SM4_VEC_TARGET

}  // namespace
}  // namespace ymm

HB_TARGET_AESNI_AVX2 void sm4_aesni_avx2_ecb(const std::uint32_t *rk, std::uint8_t *out,
                                             const std::uint8_t *in, std::size_t blocks) {
  ymm::sm4_vec_ecb(rk, out, in, blocks);
}

HB_TARGET_AESNI_AVX2 void sm4_aesni_avx2_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out,
                                                     const std::uint8_t *in, std::size_t blocks,
                                                     const std::uint8_t *iv) {
  ymm::sm4_vec_cbc_decrypt(rk, out, in, blocks, iv);
}
