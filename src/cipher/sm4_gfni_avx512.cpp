// SM4 with the S-box through GFNI, as in sm4_gfni_avx2.cpp, on ZMM
// registers with AVX-512 (BW for the byte shuffles, VPROLD and VPTERNLOGD
// for L and the XORs): sixteen blocks a set, four sets side by side (two
// sets reach 0.7 of four's rate; six, 1.1 of it, for groups of 96 blocks).
// Fewer than sixteen blocks left over go to the AVX2 engine. Chosen at run time
// from the CPU facts.
#include <array>
#include <cstdint>
#include <cstring>

#include "cipher/sm4_affine.h"
#include "cipher/sm4_engine.h"
#include "frame/scratch.h"
#include "platform/target.h"
#include "platform/vector_intrinsics.h"

namespace word {
namespace {

#define HB_SM4_VEC_TARGET HB_TARGET_GFNI_AVX512

// As in sm4_gfni_avx2.cpp, with AVX-512VL's VPROLD and VPTERNLOGD for L and
// L': a shorter chain for the key schedule and CBC encryption.
struct Sm4Word {
  static constexpr bool rotates = true;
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
  template <int N>
  HB_SM4_VEC_TARGET static __m128i rotl(__m128i a) {
    return _mm_rol_epi32(a, N);
  }
  HB_SM4_VEC_TARGET static __m128i xor3(__m128i a, __m128i b, __m128i c) {
    return _mm_ternarylogic_epi32(a, b, c, 0x96);
  }
};

#include "cipher/sm4_word_rounds.h"

#undef HB_SM4_VEC_TARGET

}  // namespace
}  // namespace word

namespace zmm {
namespace {

#define HB_SM4_VEC_TARGET HB_TARGET_GFNI_AVX512

// Lane l of a row is the block 4 l on from lane 0's.
struct Sm4Vec {
  using Reg = __m512i;
  static constexpr int lanes = 4;
  static constexpr int sets = 4;
  static constexpr bool gfni = true, rotates = true;
  HB_SM4_VEC_TARGET static __m128i load128(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  }
  HB_SM4_VEC_TARGET static Reg table(const std::array<std::uint8_t, 16> &b) {
    return _mm512_broadcast_i32x4(load128(b.data()));
  }
  HB_SM4_VEC_TARGET static Reg broadcast(std::uint32_t w) {
    return _mm512_set1_epi32(static_cast<int>(w));
  }
  HB_SM4_VEC_TARGET static Reg load(const std::uint8_t *p) {
    Reg v = _mm512_castsi128_si512(load128(p));
    v = _mm512_inserti32x4(v, load128(p + 64), 1);
    v = _mm512_inserti32x4(v, load128(p + 128), 2);
    return _mm512_inserti32x4(v, load128(p + 192), 3);
  }
  // The chain block in lane 0, in lane l the block before p + 64 l.
  HB_SM4_VEC_TARGET static Reg load_after(__m128i chain, const std::uint8_t *p) {
    Reg v = _mm512_castsi128_si512(chain);
    v = _mm512_inserti32x4(v, load128(p + 48), 1);
    v = _mm512_inserti32x4(v, load128(p + 112), 2);
    return _mm512_inserti32x4(v, load128(p + 176), 3);
  }
  HB_SM4_VEC_TARGET static void store(std::uint8_t *p, Reg v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm512_castsi512_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 64), _mm512_extracti32x4_epi32(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 128), _mm512_extracti32x4_epi32(v, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 192), _mm512_extracti32x4_epi32(v, 3));
  }
  HB_SM4_VEC_TARGET static Reg xor_(Reg a, Reg b) { return _mm512_xor_si512(a, b); }
  HB_SM4_VEC_TARGET static Reg xor3(Reg a, Reg b, Reg c) {
    return _mm512_ternarylogic_epi32(a, b, c, 0x96);
  }
  HB_SM4_VEC_TARGET static Reg and_(Reg a, Reg b) { return _mm512_and_si512(a, b); }
  HB_SM4_VEC_TARGET static Reg shuffle(Reg a, Reg idx) { return _mm512_shuffle_epi8(a, idx); }
  HB_SM4_VEC_TARGET static Reg shr16_4(Reg a) { return _mm512_srli_epi16(a, 4); }
  template <int N>
  HB_SM4_VEC_TARGET static Reg rotl32(Reg a) {
    return _mm512_rol_epi32(a, N);
  }
  HB_SM4_VEC_TARGET static Reg rotl32_2(Reg a) { return rotl32<2>(a); }
  HB_SM4_VEC_TARGET static Reg gfni_sbox(Reg a) {
    const Reg m1 = _mm512_set1_epi64(static_cast<long long>(sm4_gfni.m1));
    const Reg m2 = _mm512_set1_epi64(static_cast<long long>(sm4_gfni.m2));
    return _mm512_gf2p8affineinv_epi64_epi8(_mm512_gf2p8affine_epi64_epi8(a, m1, Sm4GfniB1::value),
                                            m2, Sm4GfniB2::value);
  }
  HB_SM4_VEC_TARGET static Reg unpacklo32(Reg a, Reg b) { return _mm512_unpacklo_epi32(a, b); }
  HB_SM4_VEC_TARGET static Reg unpackhi32(Reg a, Reg b) { return _mm512_unpackhi_epi32(a, b); }
  HB_SM4_VEC_TARGET static Reg unpacklo64(Reg a, Reg b) { return _mm512_unpacklo_epi64(a, b); }
  HB_SM4_VEC_TARGET static Reg unpackhi64(Reg a, Reg b) { return _mm512_unpackhi_epi64(a, b); }
};

#include "cipher/sm4_vec_rounds.h"

#undef HB_SM4_VEC_TARGET

}  // namespace
}  // namespace zmm

HB_TARGET_GFNI_AVX512 void sm4_gfni_avx512_expand_key(std::uint32_t round_keys[32],
                                                      const std::uint8_t key[16]) {
  word::sm4_word_expand_key(round_keys, key);
}

HB_TARGET_GFNI_AVX512 void sm4_gfni_avx512_word_ecb(const std::uint32_t *rk, std::uint8_t *out,
                                                    const std::uint8_t *in, std::size_t blocks) {
  word::sm4_word_ecb(rk, out, in, blocks);
}

HB_TARGET_GFNI_AVX512 void sm4_gfni_avx512_cbc_encrypt(const std::uint32_t *rk, std::uint8_t *out,
                                                       const std::uint8_t *in, std::size_t blocks,
                                                       const std::uint8_t *iv) {
  word::sm4_word_cbc_encrypt(rk, out, in, blocks, iv);
}

HB_TARGET_GFNI_AVX512 void sm4_gfni_avx512_ecb(const std::uint32_t *rk, std::uint8_t *out,
                                               const std::uint8_t *in, std::size_t blocks) {
  const std::size_t whole = blocks - blocks % zmm::sm4_vec_set_blocks;
  if (whole != 0) zmm::sm4_vec_ecb(rk, out, in, whole);
  if (whole != blocks) sm4_gfni_avx2_ecb(rk, out + 16 * whole, in + 16 * whole, blocks - whole);
}

HB_TARGET_GFNI_AVX512 void sm4_gfni_avx512_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out,
                                                       const std::uint8_t *in, std::size_t blocks,
                                                       const std::uint8_t *iv) {
  const std::size_t whole = blocks - blocks % zmm::sm4_vec_set_blocks;
  // The chain of the rest: the last ciphertext block of the whole sets, kept
  // before (in place) their plaintext overwrites it.
  std::uint8_t chain[16];
  std::memcpy(chain, whole != 0 ? in + 16 * (whole - 1) : iv, 16);
  if (whole != 0) zmm::sm4_vec_cbc_decrypt(rk, out, in, whole, iv);
  if (whole != blocks)
    sm4_gfni_avx2_cbc_decrypt(rk, out + 16 * whole, in + 16 * whole, blocks - whole, chain);
}
