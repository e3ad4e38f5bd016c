// AES with the processor's AES instructions, chosen at run time from the
// cached CPU facts: key expansion (below) and the rounds. The round keys are
// those of the portable code, loaded as they lie in memory. Decryption keeps the straightforward
// inverse cipher: AESDECLAST (InvShiftRows, InvSubBytes, AddRoundKey) followed by AESIMC
// (InvMixColumns) is exactly one of its rounds.
#include <emmintrin.h>
#include <tmmintrin.h>
#include <wmmintrin.h>

#include "cipher/aes_engine.h"
#include "frame/scratch.h"
#include "platform/target.h"

namespace {

// Blocks side by side: an AES instruction has a latency of four cycles and
// the processor issues two a cycle, so eight blocks keep it busy and seven
// reach about seven eighths of the rate.
//
// Encryption gives the round key to the instructions as a value, which the
// compiler loads into a register once for all blocks of a round: eight blocks
// where sixteen vector registers exist, seven beside the key where there are
// eight (the 32-bit target). The instruction's own memory operand would let
// eight blocks stay in eight registers, but one key load per instruction
// then caps the rate below that of seven.
//
// Decryption has an AESIMC, which reads no key, beside every AESDECLAST, so
// there the key is the AESDECLAST's memory operand and eight blocks fit the
// eight registers; given the key as a value, the compiler keeps two of the
// blocks on the stack in every round (docs/performance.md, AES).
constexpr std::size_t enc_lanes = sizeof(void *) == 8 ? 8 : 7;
constexpr std::size_t dec_lanes = 8;

struct AesniKeys {
  __m128i k[15];
  int rounds;
};

HB_TARGET_AESNI void aes_aesni_load_keys(const AesKeySchedule *schedule, AesniKeys *keys) {
  keys->rounds = schedule->rounds;
  for (int r = 0; r <= schedule->rounds; ++r)
    keys->k[r] =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(schedule->round_keys.get() + 16 * r));
}

HB_TARGET_AESNI inline __m128i aes_aesni_encrypt1(const AesniKeys &k, __m128i s) {
  s = _mm_xor_si128(s, k.k[0]);
  for (int r = 1; r < k.rounds; ++r) s = _mm_aesenc_si128(s, k.k[r]);
  return _mm_aesenclast_si128(s, k.k[k.rounds]);
}

HB_TARGET_AESNI inline __m128i aes_aesni_decrypt1(const AesniKeys &k, __m128i s) {
  s = _mm_xor_si128(s, k.k[k.rounds]);
  for (int r = k.rounds; r > 1; --r) s = _mm_aesimc_si128(_mm_aesdeclast_si128(s, k.k[r - 1]));
  return _mm_aesdeclast_si128(s, k.k[0]);
}

// One AESDECLAST with the round key read from memory (aligned, as the
// instruction's memory operand requires: AesniKeys holds __m128i).
HB_TARGET_AESNI inline __m128i aes_aesni_declast_m(__m128i s, const __m128i &key) {
  __asm__("aesdeclast %1, %0" : "+x"(s) : "m"(key));
  return s;
}

HB_TARGET_AESNI inline void aes_aesni_encrypt_group(const AesniKeys &k, __m128i *s) {
  for (std::size_t j = 0; j < enc_lanes; ++j) s[j] = _mm_xor_si128(s[j], k.k[0]);
  for (int r = 1; r < k.rounds; ++r)
    for (std::size_t j = 0; j < enc_lanes; ++j) s[j] = _mm_aesenc_si128(s[j], k.k[r]);
  for (std::size_t j = 0; j < enc_lanes; ++j) s[j] = _mm_aesenclast_si128(s[j], k.k[k.rounds]);
}

// All but the last step, AESDECLAST with round key 0, which the caller
// takes with what it combines the result with.
HB_TARGET_AESNI inline void aes_aesni_decrypt_group(const AesniKeys &k, __m128i *s) {
  for (std::size_t j = 0; j < dec_lanes; ++j) s[j] = _mm_xor_si128(s[j], k.k[k.rounds]);
  for (int r = k.rounds; r > 1; --r)
    for (std::size_t j = 0; j < dec_lanes; ++j)
      s[j] = _mm_aesimc_si128(aes_aesni_declast_m(s[j], k.k[r - 1]));
}

// Key expansion (FIPS 197 5.2) with the AES round instruction: SubWord of
// one word (RotWord by the same byte shuffle) comes from AESENCLAST on a
// register holding four copies of the word, on which ShiftRows moves every
// byte onto a byte of equal value, with Rcon as the round key. No table, no
// branch and no address depends on the key. (AESKEYGENASSIST gives the same
// words, but the expansion is one chain of steps and that instruction's
// latency is several times AESENCLAST's on recent cores.)
//
// The words of a round key are a running XOR: word j of the next is the
// XOR of words 0..j of this one and the new word t, so two shifted XORs and
// one with t in every word make it.
HB_TARGET_AESNI_SSSE3 inline __m128i aes_aesni_prefix_xor(__m128i x) {
  x = _mm_xor_si128(x, _mm_slli_si128(x, 4));
  return _mm_xor_si128(x, _mm_slli_si128(x, 8));
}

// SubWord(RotWord(word W of x)) ^ Rcon, or SubWord(word W) where !Rot, in
// every word.
template <int W, bool Rot, int Rcon>
HB_TARGET_AESNI_SSSE3 inline __m128i aes_aesni_sub_word(__m128i x) {
  constexpr char b0 = 4 * W + (Rot ? 1 : 0), b1 = 4 * W + (Rot ? 2 : 1), b2 = 4 * W + (Rot ? 3 : 2),
                 b3 = 4 * W + (Rot ? 0 : 3);
  const __m128i spread =
      _mm_setr_epi8(b0, b1, b2, b3, b0, b1, b2, b3, b0, b1, b2, b3, b0, b1, b2, b3);
  return _mm_aesenclast_si128(_mm_shuffle_epi8(x, spread), _mm_set1_epi32(Rcon));
}

HB_TARGET_AESNI_SSSE3 inline void aes_aesni_store_key(std::uint8_t *rk, int word, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(rk + 4 * word), v);
}

template <int Rcon>
HB_TARGET_AESNI_SSSE3 inline void aes_aesni_step128(__m128i &k) {
  k = _mm_xor_si128(aes_aesni_prefix_xor(k), aes_aesni_sub_word<3, true, Rcon>(k));
}

HB_TARGET_AESNI_SSSE3 void aes_aesni_expand128(const std::uint8_t *key, std::uint8_t *rk) {
  __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key));
  aes_aesni_store_key(rk, 0, k);
#define HB_AES128_STEP(i, rcon) \
  aes_aesni_step128<rcon>(k);   \
  aes_aesni_store_key(rk, 4 * (i), k)
  HB_AES128_STEP(1, 0x01);
  HB_AES128_STEP(2, 0x02);
  HB_AES128_STEP(3, 0x04);
  HB_AES128_STEP(4, 0x08);
  HB_AES128_STEP(5, 0x10);
  HB_AES128_STEP(6, 0x20);
  HB_AES128_STEP(7, 0x40);
  HB_AES128_STEP(8, 0x80);
  HB_AES128_STEP(9, 0x1B);
  HB_AES128_STEP(10, 0x36);
#undef HB_AES128_STEP
}

// Six words a step: a holds words i..i+3, b words i+4, i+5 in its low half.
// t comes from word 5 (word 1 of b); the last two words continue the running
// XOR from word 3 of the new a.
template <int Rcon>
HB_TARGET_AESNI_SSSE3 inline void aes_aesni_step192(__m128i &a, __m128i &b) {
  a = _mm_xor_si128(aes_aesni_prefix_xor(a), aes_aesni_sub_word<1, true, Rcon>(b));
  b = _mm_xor_si128(_mm_xor_si128(b, _mm_slli_si128(b, 4)), _mm_shuffle_epi32(a, 0xFF));
}

HB_TARGET_AESNI_SSSE3 void aes_aesni_expand192(const std::uint8_t *key, std::uint8_t *rk) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key));
  __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(key + 16));
  // 52 words: the key's six, seven steps of six, and a last step's four.
  aes_aesni_store_key(rk, 0, a);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(rk + 16), b);
#define HB_AES192_STEP(i, rcon)        \
  aes_aesni_step192<rcon>(a, b);       \
  aes_aesni_store_key(rk, 6 * (i), a); \
  if ((i) < 8) _mm_storel_epi64(reinterpret_cast<__m128i *>(rk + 24 * (i) + 16), b)
  HB_AES192_STEP(1, 0x01);
  HB_AES192_STEP(2, 0x02);
  HB_AES192_STEP(3, 0x04);
  HB_AES192_STEP(4, 0x08);
  HB_AES192_STEP(5, 0x10);
  HB_AES192_STEP(6, 0x20);
  HB_AES192_STEP(7, 0x40);
  HB_AES192_STEP(8, 0x80);
#undef HB_AES192_STEP
}

// Eight words a step: a from SubWord(RotWord(word 7)) ^ Rcon, then b from
// SubWord(word 11), word 3 of the new a.
template <int Rcon>
HB_TARGET_AESNI_SSSE3 inline void aes_aesni_step256_a(__m128i &a, __m128i b) {
  a = _mm_xor_si128(aes_aesni_prefix_xor(a), aes_aesni_sub_word<3, true, Rcon>(b));
}

HB_TARGET_AESNI_SSSE3 inline void aes_aesni_step256_b(__m128i a, __m128i &b) {
  b = _mm_xor_si128(aes_aesni_prefix_xor(b), aes_aesni_sub_word<3, false, 0>(a));
}

HB_TARGET_AESNI_SSSE3 void aes_aesni_expand256(const std::uint8_t *key, std::uint8_t *rk) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key + 16));
  aes_aesni_store_key(rk, 0, a);
  aes_aesni_store_key(rk, 4, b);
#define HB_AES256_STEP(i, rcon)        \
  aes_aesni_step256_a<rcon>(a, b);     \
  aes_aesni_store_key(rk, 8 * (i), a); \
  aes_aesni_step256_b(a, b);           \
  aes_aesni_store_key(rk, 8 * (i) + 4, b)
  HB_AES256_STEP(1, 0x01);
  HB_AES256_STEP(2, 0x02);
  HB_AES256_STEP(3, 0x04);
  HB_AES256_STEP(4, 0x08);
  HB_AES256_STEP(5, 0x10);
  HB_AES256_STEP(6, 0x20);
#undef HB_AES256_STEP
  aes_aesni_step256_a<0x40>(a, b);
  aes_aesni_store_key(rk, 56, a);
}

HB_TARGET_AESNI inline __m128i aes_aesni_load(const std::uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

HB_TARGET_AESNI inline void aes_aesni_store(std::uint8_t *p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

}  // namespace

HB_TARGET_AESNI_SSSE3 void aes_aesni_expand_key(const std::uint8_t *key, int keylen,
                                                std::uint8_t *round_keys) {
  if (keylen == 16)
    aes_aesni_expand128(key, round_keys);
  else if (keylen == 24)
    aes_aesni_expand192(key, round_keys);
  else
    aes_aesni_expand256(key, round_keys);
}

namespace {

// One block with the round keys read where they lie: a short call saves the
// copy of the schedule (and its wipe) that the groups of blocks want.
HB_TARGET_AESNI void aes_aesni_one_block(const AesKeySchedule *schedule, std::uint8_t *out,
                                         const std::uint8_t *in, bool encrypt) {
  const std::uint8_t *rk = schedule->round_keys.get();
  const int nr = schedule->rounds;
  __m128i s = aes_aesni_load(in);
  if (encrypt) {
    s = _mm_xor_si128(s, aes_aesni_load(rk));
    for (int r = 1; r < nr; ++r) s = _mm_aesenc_si128(s, aes_aesni_load(rk + 16 * r));
    s = _mm_aesenclast_si128(s, aes_aesni_load(rk + 16 * nr));
  } else {
    s = _mm_xor_si128(s, aes_aesni_load(rk + 16 * nr));
    for (int r = nr; r > 1; --r)
      s = _mm_aesimc_si128(_mm_aesdeclast_si128(s, aes_aesni_load(rk + 16 * (r - 1))));
    s = _mm_aesdeclast_si128(s, aes_aesni_load(rk));
  }
  aes_aesni_store(out, s);
}

}  // namespace

HB_TARGET_AESNI void aes_aesni_ecb(const AesKeySchedule *schedule, std::uint8_t *out,
                                   const std::uint8_t *in, std::size_t blocks, bool encrypt) {
  if (blocks == 1) return aes_aesni_one_block(schedule, out, in, encrypt);
  AesniKeys keys;
  WipeOnExit<AesniKeys> wipe{keys};
  aes_aesni_load_keys(schedule, &keys);
  std::size_t i = 0;
  if (encrypt) {
    for (; i + enc_lanes <= blocks; i += enc_lanes) {
      __m128i s[enc_lanes];
      for (std::size_t j = 0; j < enc_lanes; ++j) s[j] = aes_aesni_load(in + 16 * (i + j));
      aes_aesni_encrypt_group(keys, s);
      for (std::size_t j = 0; j < enc_lanes; ++j) aes_aesni_store(out + 16 * (i + j), s[j]);
    }
  } else {
    for (; i + dec_lanes <= blocks; i += dec_lanes) {
      __m128i s[dec_lanes];
      for (std::size_t j = 0; j < dec_lanes; ++j) s[j] = aes_aesni_load(in + 16 * (i + j));
      aes_aesni_decrypt_group(keys, s);
      for (std::size_t j = 0; j < dec_lanes; ++j)
        aes_aesni_store(out + 16 * (i + j), aes_aesni_declast_m(s[j], keys.k[0]));
    }
  }
  for (; i < blocks; ++i) {
    __m128i s = aes_aesni_load(in + 16 * i);
    aes_aesni_store(out + 16 * i,
                    encrypt ? aes_aesni_encrypt1(keys, s) : aes_aesni_decrypt1(keys, s));
  }
}

HB_TARGET_AESNI void aes_aesni_cbc_encrypt(const AesKeySchedule *schedule, std::uint8_t *out,
                                           const std::uint8_t *in, std::size_t blocks,
                                           const std::uint8_t *iv) {
  AesniKeys keys;
  WipeOnExit<AesniKeys> wipe{keys};
  aes_aesni_load_keys(schedule, &keys);
  __m128i chain = aes_aesni_load(iv);
  for (std::size_t i = 0; i < blocks; ++i) {
    chain = aes_aesni_encrypt1(keys, _mm_xor_si128(aes_aesni_load(in + 16 * i), chain));
    aes_aesni_store(out + 16 * i, chain);
  }
}

HB_TARGET_AESNI void aes_aesni_cbc_decrypt(const AesKeySchedule *schedule, std::uint8_t *out,
                                           const std::uint8_t *in, std::size_t blocks,
                                           const std::uint8_t *iv) {
  AesniKeys keys;
  WipeOnExit<AesniKeys> wipe{keys};
  aes_aesni_load_keys(schedule, &keys);
  // From the last block to the first: in place, the ciphertext before each
  // group is still intact when the group is finished.
  std::size_t end = blocks;
  while (end >= dec_lanes + 1) {
    const std::size_t first = end - dec_lanes;
    __m128i s[dec_lanes];
    for (std::size_t j = 0; j < dec_lanes; ++j) s[j] = aes_aesni_load(in + 16 * (first + j));
    aes_aesni_decrypt_group(keys, s);
    // Last block first: each block's predecessor is read before it is
    // overwritten in place.
    for (std::size_t j = dec_lanes; j-- > 0;) {
      const __m128i prev = aes_aesni_load(in + 16 * (first - 1 + j));
      aes_aesni_store(out + 16 * (first + j),
                      _mm_xor_si128(aes_aesni_declast_m(s[j], keys.k[0]), prev));
    }
    end = first;
  }
  while (end > 0) {
    const std::size_t i = end - 1;
    const __m128i prev = i ? aes_aesni_load(in + 16 * (i - 1)) : aes_aesni_load(iv);
    aes_aesni_store(out + 16 * i,
                    _mm_xor_si128(aes_aesni_decrypt1(keys, aes_aesni_load(in + 16 * i)), prev));
    end = i;
  }
}
