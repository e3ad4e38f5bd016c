// SM4 with the S-box computed by the processor's AES instructions
// (cipher/sm4_affine.h): an affine map by two nibble lookups in registers
// (PSHUFB), AES's SubBytes (AESENCLAST with a zero round key, its ShiftRows
// undone beforehand) and an affine map back. No step reads memory at an
// address that depends on the data or the key. XMM registers with SSSE3;
// the key schedule and CBC encryption of every AES-instruction engine.
// Chosen at run time from the CPU facts.
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "cipher/sm4_affine.h"
#include "cipher/sm4_engine.h"
#include "frame/scratch.h"
#include "platform/cpu.h"
#include "platform/target.h"

namespace xmm {
namespace {

#define HB_SM4_VEC_TARGET HB_TARGET_AESNI_SSSE3

// Four register sets side by side: the rounds of one set are a chain as long
// as the S-box step's latency, so throughput needs several chains at once,
// even where the registers do not hold them all.
struct Sm4Vec {
  using Reg = __m128i;
  static constexpr int lanes = 1;
  static constexpr int sets = 4;
  static constexpr bool gfni = false, rotates = false;
  HB_SM4_VEC_TARGET static Reg table(const std::array<std::uint8_t, 16> &b) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(b.data()));
  }
  HB_SM4_VEC_TARGET static Reg broadcast(std::uint32_t w) {
    return _mm_set1_epi32(static_cast<int>(w));
  }
  HB_SM4_VEC_TARGET static Reg load(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  }
  // The chain block (the lane before p has none in memory to read).
  HB_SM4_VEC_TARGET static Reg load_after(__m128i chain, const std::uint8_t *) { return chain; }
  HB_SM4_VEC_TARGET static void store(std::uint8_t *p, Reg v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
  }
  HB_SM4_VEC_TARGET static Reg xor_(Reg a, Reg b) { return _mm_xor_si128(a, b); }
  HB_SM4_VEC_TARGET static Reg xor3(Reg a, Reg b, Reg c) { return xor_(xor_(a, b), c); }
  HB_SM4_VEC_TARGET static Reg and_(Reg a, Reg b) { return _mm_and_si128(a, b); }
  HB_SM4_VEC_TARGET static Reg shuffle(Reg a, Reg idx) { return _mm_shuffle_epi8(a, idx); }
  HB_SM4_VEC_TARGET static Reg shr16_4(Reg a) { return _mm_srli_epi16(a, 4); }
  HB_SM4_VEC_TARGET static Reg rotl32_2(Reg a) {
    return _mm_or_si128(_mm_slli_epi32(a, 2), _mm_srli_epi32(a, 30));
  }
  HB_SM4_VEC_TARGET static Reg aes_sub_bytes(Reg a) {
    return _mm_aesenclast_si128(a, _mm_setzero_si128());
  }
  HB_SM4_VEC_TARGET static Reg unpacklo32(Reg a, Reg b) { return _mm_unpacklo_epi32(a, b); }
  HB_SM4_VEC_TARGET static Reg unpackhi32(Reg a, Reg b) { return _mm_unpackhi_epi32(a, b); }
  HB_SM4_VEC_TARGET static Reg unpacklo64(Reg a, Reg b) { return _mm_unpacklo_epi64(a, b); }
  HB_SM4_VEC_TARGET static Reg unpackhi64(Reg a, Reg b) { return _mm_unpackhi_epi64(a, b); }
};

#include "cipher/sm4_vec_rounds.h"

#undef HB_SM4_VEC_TARGET

}  // namespace
}  // namespace xmm

namespace word {
namespace {

#define HB_SM4_VEC_TARGET HB_TARGET_AESNI_SSSE3

// The S-box of one word held in every lane: the nibble maps and AESENCLAST
// with a zero round key (with four copies of one word ShiftRows moves each
// byte onto a byte of equal value, so no shuffle is needed).
struct Sm4Word {
  static constexpr bool rotates = false;
  struct Consts {
    __m128i pre_lo, pre_hi, post_lo, post_hi, nibble;
  };
  HB_SM4_VEC_TARGET static __m128i table(const std::array<std::uint8_t, 16> &t) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.data()));
  }
  HB_SM4_VEC_TARGET static Consts consts() {
    return {table(sm4_maps.pre_lo), table(sm4_maps.pre_hi), table(sm4_maps.post_lo),
            table(sm4_maps.post_hi), _mm_set1_epi8(15)};
  }
  HB_SM4_VEC_TARGET static __m128i nibble_map(const Consts &m, __m128i lo, __m128i hi, __m128i x) {
    const __m128i l = _mm_and_si128(x, m.nibble);
    const __m128i h = _mm_and_si128(_mm_srli_epi16(x, 4), m.nibble);
    return _mm_xor_si128(_mm_shuffle_epi8(lo, l), _mm_shuffle_epi8(hi, h));
  }
  HB_SM4_VEC_TARGET static __m128i sbox(const Consts &m, __m128i a) {
    const __m128i b =
        _mm_aesenclast_si128(nibble_map(m, m.pre_lo, m.pre_hi, a), _mm_setzero_si128());
    return nibble_map(m, m.post_lo, m.post_hi, b);
  }
};

#include "cipher/sm4_word_rounds.h"

#undef HB_SM4_VEC_TARGET

}  // namespace
}  // namespace word

HB_TARGET_AESNI_SSSE3 void sm4_aesni_expand_key(std::uint32_t round_keys[32],
                                                const std::uint8_t key[16]) {
  word::sm4_word_expand_key(round_keys, key);
}

HB_TARGET_AESNI_SSSE3 void sm4_aesni_word_ecb(const std::uint32_t *rk, std::uint8_t *out,
                                              const std::uint8_t *in, std::size_t blocks) {
  word::sm4_word_ecb(rk, out, in, blocks);
}

HB_TARGET_AESNI_SSSE3 void sm4_aesni_cbc_encrypt(const std::uint32_t *rk, std::uint8_t *out,
                                                 const std::uint8_t *in, std::size_t blocks,
                                                 const std::uint8_t *iv) {
  word::sm4_word_cbc_encrypt(rk, out, in, blocks, iv);
}

HB_TARGET_AESNI_SSSE3 void sm4_aesni_ecb(const std::uint32_t *rk, std::uint8_t *out,
                                         const std::uint8_t *in, std::size_t blocks) {
  xmm::sm4_vec_ecb(rk, out, in, blocks);
}

HB_TARGET_AESNI_SSSE3 void sm4_aesni_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out,
                                                 const std::uint8_t *in, std::size_t blocks,
                                                 const std::uint8_t *iv) {
  xmm::sm4_vec_cbc_decrypt(rk, out, in, blocks, iv);
}
