// SM4 one block (or the key schedule) at a time, each of its four words in
// every 32-bit lane of an XMM register: the chain of a single block at the
// latency of the S-box, with no table. Written once for every S-box: the
// includer names its instruction set as HB_SM4_VEC_TARGET (one of the
// HB_TARGET_* macros) and defines the record Sm4Word (Consts, consts(),
// sbox(consts, word), and with rotates true also rotl<n> and xor3), then
// includes this inside its anonymous namespace.
// No include guard: each includer compiles it for its own instructions.

HB_SM4_VEC_TARGET inline __m128i sm4_word_rotl(__m128i x, int n) {
  return _mm_or_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n));
}

// b ^ (b <<< m) ^ (b <<< n) ^ ...: L of the rounds (2, 10, 18, 24) and L'
// of the key schedule (13, 23), by the word's own rotates where it has them.
template <int M, int N, class W = Sm4Word>
HB_SM4_VEC_TARGET inline __m128i sm4_word_mix2(__m128i b) {
  if constexpr (W::rotates)
    return W::xor3(b, W::template rotl<M>(b), W::template rotl<N>(b));
  else
    return _mm_xor_si128(_mm_xor_si128(b, sm4_word_rotl(b, M)), sm4_word_rotl(b, N));
}

template <class W = Sm4Word>
HB_SM4_VEC_TARGET inline __m128i sm4_word_l(__m128i b) {
  if constexpr (W::rotates)
    return W::xor3(sm4_word_mix2<2, 10>(b), W::template rotl<18>(b), W::template rotl<24>(b));
  else
    return _mm_xor_si128(sm4_word_mix2<2, 10>(b),
                         _mm_xor_si128(sm4_word_rotl(b, 18), sm4_word_rotl(b, 24)));
}

// k[r] ^= T'(k[r + 1] ^ k[r + 2] ^ k[r + 3] ^ CK(i)), indices mod 4.
HB_SM4_VEC_TARGET inline void sm4_word_key_round(const Sm4Word::Consts &m, __m128i (&k)[4], int r,
                                                 int i, std::uint32_t *round_keys) {
  const __m128i ck = _mm_set1_epi32(static_cast<int>(sm4_ck[static_cast<std::size_t>(i)]));
  // The word made last, k[r + 3], joins last: one XOR after it on the chain.
  const __m128i a = _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(k[(r + 1) & 3], k[(r + 2) & 3]), ck),
                                  k[(r + 3) & 3]);
  const __m128i b = Sm4Word::sbox(m, a);
  k[r] = _mm_xor_si128(k[r], sm4_word_mix2<13, 23>(b));
  round_keys[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(k[r]));
}

// x[r] ^= T(x[r + 1] ^ x[r + 2] ^ x[r + 3] ^ rk), indices mod 4.
HB_SM4_VEC_TARGET inline void sm4_word_round(const Sm4Word::Consts &m, __m128i (&x)[4], int r,
                                             std::uint32_t rk) {
  const __m128i key = _mm_set1_epi32(static_cast<int>(rk));
  const __m128i a = _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(x[(r + 1) & 3], x[(r + 2) & 3]), key),
                                  x[(r + 3) & 3]);
  x[r] = _mm_xor_si128(x[r], sm4_word_l(Sm4Word::sbox(m, a)));
}

HB_SM4_VEC_TARGET inline void sm4_word_expand_key(std::uint32_t round_keys[32],
                                                  const std::uint8_t key[16]) {
  const Sm4Word::Consts m = Sm4Word::consts();
  __m128i k[4];
  for (int j = 0; j < 4; ++j)
    k[j] = _mm_set1_epi32(
        static_cast<int>(sm4_load_be32(key + 4 * j) ^ sm4_fk[static_cast<std::size_t>(j)]));
  for (int i = 0; i < 32; i += 4) {
    sm4_word_key_round(m, k, 0, i, round_keys);
    sm4_word_key_round(m, k, 1, i + 1, round_keys);
    sm4_word_key_round(m, k, 2, i + 2, round_keys);
    sm4_word_key_round(m, k, 3, i + 3, round_keys);
  }
  secure_wipe(k, sizeof k);
}

// One block: in and out may be the same; chain (16 bytes) is XORed in first.
HB_SM4_VEC_TARGET inline void sm4_word_block(const Sm4Word::Consts &m, const std::uint32_t *rk,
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

HB_SM4_VEC_TARGET inline void sm4_word_cbc_encrypt(const std::uint32_t *rk, std::uint8_t *out,
                                                   const std::uint8_t *in, std::size_t blocks,
                                                   const std::uint8_t *iv) {
  const Sm4Word::Consts m = Sm4Word::consts();
  const std::uint8_t *chain = iv;
  for (std::size_t b = 0; b < blocks; ++b) {
    sm4_word_block(m, rk, in + 16 * b, chain, out + 16 * b);
    chain = out + 16 * b;
  }
}

HB_SM4_VEC_TARGET inline void sm4_word_ecb(const std::uint32_t *rk, std::uint8_t *out,
                                           const std::uint8_t *in, std::size_t blocks) {
  static constexpr std::uint8_t zero[16] = {};
  const Sm4Word::Consts m = Sm4Word::consts();
  for (std::size_t b = 0; b < blocks; ++b) sm4_word_block(m, rk, in + 16 * b, zero, out + 16 * b);
}
