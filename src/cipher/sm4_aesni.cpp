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
// even where the registers do not hold them all (measured: one set 0.4 and
// two sets 0.7 of four sets' rate).
struct Sm4Vec {
  using Reg = __m128i;
  static constexpr int lanes = 1;
  static constexpr int sets = 4;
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

namespace {

// The key schedule's words in every 32-bit lane of an XMM register: with
// four copies of one word, AESENCLAST's ShiftRows moves each byte onto a
// byte of equal value, so its SubBytes lands in place without a shuffle.
struct Sm4KeyMaps {
  __m128i pre_lo, pre_hi, post_lo, post_hi, nibble;
};

HB_TARGET_AESNI_SSSE3 inline __m128i sm4_key_nibble_map(const Sm4KeyMaps &m, __m128i lo, __m128i hi,
                                                        __m128i x) {
  const __m128i l = _mm_and_si128(x, m.nibble);
  const __m128i h = _mm_and_si128(_mm_srli_epi16(x, 4), m.nibble);
  return _mm_xor_si128(_mm_shuffle_epi8(lo, l), _mm_shuffle_epi8(hi, h));
}

HB_TARGET_AESNI_SSSE3 inline __m128i sm4_key_rotl(__m128i x, int n) {
  return _mm_or_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n));
}

HB_TARGET_AESNI_SSSE3 inline __m128i sm4_word_sbox(const Sm4KeyMaps &m, __m128i a) {
  const __m128i b =
      _mm_aesenclast_si128(sm4_key_nibble_map(m, m.pre_lo, m.pre_hi, a), _mm_setzero_si128());
  return sm4_key_nibble_map(m, m.post_lo, m.post_hi, b);
}

// k[r] ^= T'(k[r + 1] ^ k[r + 2] ^ k[r + 3] ^ CK(i)), indices mod 4.
HB_TARGET_AESNI_SSSE3 inline void sm4_key_round(const Sm4KeyMaps &m, __m128i (&k)[4], int r, int i,
                                                std::uint32_t *round_keys) {
  const __m128i ck = _mm_set1_epi32(static_cast<int>(sm4_ck[static_cast<std::size_t>(i)]));
  const __m128i a = _mm_xor_si128(_mm_xor_si128(k[(r + 1) & 3], k[(r + 2) & 3]),
                                  _mm_xor_si128(k[(r + 3) & 3], ck));
  const __m128i b = sm4_word_sbox(m, a);
  k[r] = _mm_xor_si128(k[r],
                       _mm_xor_si128(_mm_xor_si128(b, sm4_key_rotl(b, 13)), sm4_key_rotl(b, 23)));
  round_keys[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(k[r]));
}

// x[r] ^= T(x[r + 1] ^ x[r + 2] ^ x[r + 3] ^ rk), indices mod 4.
HB_TARGET_AESNI_SSSE3 inline void sm4_word_round(const Sm4KeyMaps &m, __m128i (&x)[4], int r,
                                                 std::uint32_t rk) {
  const __m128i a =
      _mm_xor_si128(_mm_xor_si128(x[(r + 1) & 3], x[(r + 2) & 3]),
                    _mm_xor_si128(x[(r + 3) & 3], _mm_set1_epi32(static_cast<int>(rk))));
  const __m128i b = sm4_word_sbox(m, a);
  const __m128i l = _mm_xor_si128(_mm_xor_si128(sm4_key_rotl(b, 2), sm4_key_rotl(b, 10)),
                                  _mm_xor_si128(sm4_key_rotl(b, 18), sm4_key_rotl(b, 24)));
  x[r] = _mm_xor_si128(x[r], _mm_xor_si128(b, l));
}

HB_TARGET_AESNI_SSSE3 inline __m128i sm4_key_table(const std::array<std::uint8_t, 16> &t) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.data()));
}

HB_TARGET_AESNI_SSSE3 inline Sm4KeyMaps sm4_key_maps() {
  Sm4KeyMaps m;
  m.pre_lo = sm4_key_table(sm4_maps.pre_lo);
  m.pre_hi = sm4_key_table(sm4_maps.pre_hi);
  m.post_lo = sm4_key_table(sm4_maps.post_lo);
  m.post_hi = sm4_key_table(sm4_maps.post_hi);
  m.nibble = _mm_set1_epi8(15);
  return m;
}

// One block whose four words are held one to a register: the chain of a
// single block (CBC encryption) at the latency of the S-box, with no table.
// in and out may be the same block; chain (16 bytes) is XORed in first.
HB_TARGET_AESNI_SSSE3 inline void sm4_word_block(const Sm4KeyMaps &m, const std::uint32_t *rk,
                                                 const std::uint8_t *in, const std::uint8_t *chain,
                                                 std::uint8_t *out) {
  __m128i x[4];
  for (int j = 0; j < 4; ++j)
    x[j] =
        _mm_set1_epi32(static_cast<int>(sm4_load_be32(in + 4 * j) ^ sm4_load_be32(chain + 4 * j)));
  for (int i = 0; i < 32; i += 4) {
    sm4_word_round(m, x, 0, rk[i]);
    sm4_word_round(m, x, 1, rk[i + 1]);
    sm4_word_round(m, x, 2, rk[i + 2]);
    sm4_word_round(m, x, 3, rk[i + 3]);
  }
  for (int j = 0; j < 4; ++j)
    sm4_store_be32(out + 4 * j, static_cast<std::uint32_t>(_mm_cvtsi128_si32(x[3 - j])));
}

}  // namespace

HB_TARGET_AESNI_SSSE3 void sm4_aesni_expand_key(std::uint32_t round_keys[32],
                                                const std::uint8_t key[16]) {
  const Sm4KeyMaps m = sm4_key_maps();
  __m128i k[4];
  for (int j = 0; j < 4; ++j)
    k[j] = _mm_set1_epi32(
        static_cast<int>(sm4_load_be32(key + 4 * j) ^ sm4_fk[static_cast<std::size_t>(j)]));
  for (int i = 0; i < 32; i += 4) {
    sm4_key_round(m, k, 0, i, round_keys);
    sm4_key_round(m, k, 1, i + 1, round_keys);
    sm4_key_round(m, k, 2, i + 2, round_keys);
    sm4_key_round(m, k, 3, i + 3, round_keys);
  }
  secure_wipe(k, sizeof k);
}

HB_TARGET_AESNI_SSSE3 void sm4_aesni_cbc_encrypt(const std::uint32_t *rk, std::uint8_t *out,
                                                 const std::uint8_t *in, std::size_t blocks,
                                                 const std::uint8_t *iv) {
  const Sm4KeyMaps m = sm4_key_maps();
  const std::uint8_t *chain = iv;
  for (std::size_t b = 0; b < blocks; ++b) {
    sm4_word_block(m, rk, in + 16 * b, chain, out + 16 * b);
    chain = out + 16 * b;
  }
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
