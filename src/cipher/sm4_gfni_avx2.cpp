// SM4 with the S-box through GFNI (cipher/sm4_affine.h): GF2P8AFFINEQB
// into AES's field, GF2P8AFFINEINVQB for the inversion and the map back,
// two instructions on every byte of a register, with no table and no
// address that depends on the key or the data. YMM registers with AVX2:
// sixteen blocks a group; the key schedule and CBC encryption one block at
// a time in XMM registers, for both GFNI engines. Chosen at run time from
// the CPU facts.
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "cipher/sm4_affine.h"
#include "cipher/sm4_engine.h"
#include "frame/scratch.h"
#include "platform/target.h"

namespace word {
namespace {

#define HB_SM4_VEC_TARGET HB_TARGET_GFNI_AVX2

struct Sm4Word {
  static constexpr bool rotates = false;
  struct Consts {
    __m128i m1, m2;
  };
  HB_SM4_VEC_TARGET static Consts consts() {
    return {_mm_set1_epi64x(static_cast<long long>(sm4_gfni.m1)),
            _mm_set1_epi64x(static_cast<long long>(sm4_gfni.m2))};
  }
  HB_SM4_VEC_TARGET static __m128i sbox(const Consts &m, __m128i a) {
    return _mm_gf2p8affineinv_epi64_epi8(_mm_gf2p8affine_epi64_epi8(a, m.m1, Sm4GfniB1::value),
                                         m.m2, Sm4GfniB2::value);
  }
};

#include "cipher/sm4_word_rounds.h"

#undef HB_SM4_VEC_TARGET

}  // namespace
}  // namespace word

namespace ymm {
namespace {

#define HB_SM4_VEC_TARGET HB_TARGET_GFNI_AVX2

#include "cipher/sm4_vec_ymm.h"

using Sm4Vec = Sm4VecYmm<true>;

#include "cipher/sm4_vec_rounds.h"

#undef HB_SM4_VEC_TARGET

}  // namespace
}  // namespace ymm

HB_TARGET_GFNI_AVX2 void sm4_gfni_expand_key(std::uint32_t round_keys[32],
                                             const std::uint8_t key[16]) {
  word::sm4_word_expand_key(round_keys, key);
}

HB_TARGET_GFNI_AVX2 void sm4_gfni_word_ecb(const std::uint32_t *rk, std::uint8_t *out,
                                           const std::uint8_t *in, std::size_t blocks) {
  word::sm4_word_ecb(rk, out, in, blocks);
}

HB_TARGET_GFNI_AVX2 void sm4_gfni_cbc_encrypt(const std::uint32_t *rk, std::uint8_t *out,
                                              const std::uint8_t *in, std::size_t blocks,
                                              const std::uint8_t *iv) {
  word::sm4_word_cbc_encrypt(rk, out, in, blocks, iv);
}

HB_TARGET_GFNI_AVX2 void sm4_gfni_avx2_ecb(const std::uint32_t *rk, std::uint8_t *out,
                                           const std::uint8_t *in, std::size_t blocks) {
  ymm::sm4_vec_ecb(rk, out, in, blocks);
}

HB_TARGET_GFNI_AVX2 void sm4_gfni_avx2_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out,
                                                   const std::uint8_t *in, std::size_t blocks,
                                                   const std::uint8_t *iv) {
  ymm::sm4_vec_cbc_decrypt(rk, out, in, blocks, iv);
}
