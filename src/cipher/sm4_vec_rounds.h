// The SM4 rounds over vector registers, written once for every register
// width: each engine's file (sm4_aesni.cpp, sm4_aesni_avx2.cpp, ...) names
// its instruction set as HB_SM4_VEC_TARGET, one of the HB_TARGET_* macros,
// defines the record Sm4Vec of its register operations, then includes this
// inside its anonymous namespace. No include guard: each includer compiles
// it for its own instructions.
//
// A register holds, in each 128-bit lane, one word of each of four blocks;
// lane l of a row belongs to the block 4 l further on. Sm4Vec::lanes lanes
// make a set of 4 * lanes blocks, and several sets run side by side.

using Sm4Reg = Sm4Vec::Reg;

struct Sm4VecConsts {
  Sm4Reg pre_lo, pre_hi, post_lo, post_hi, inv_shift_rows, nibble, swap32, rot8, rot16, rot24;
};

struct Sm4VecKeys {
  Sm4Reg k[32];  // each round key in every word
};

// Byte j of each 32-bit word from byte (j - step) mod 4: a rotation left by
// 8 * step bits; step -1 is the byte swap.
constexpr std::array<std::uint8_t, 16> sm4_vec_word_shuffle(int step) {
  std::array<std::uint8_t, 16> m{};
  for (int i = 0; i < 16; ++i)
    m[i] =
        static_cast<std::uint8_t>(step < 0 ? (i & ~3) + 3 - (i & 3) : (i & ~3) + ((i - step) & 3));
  return m;
}

HB_SM4_VEC_TARGET inline Sm4VecConsts sm4_vec_consts() {
  Sm4VecConsts c;
  c.pre_lo = Sm4Vec::table(sm4_maps.pre_lo);
  c.pre_hi = Sm4Vec::table(sm4_maps.pre_hi);
  c.post_lo = Sm4Vec::table(sm4_maps.post_lo);
  c.post_hi = Sm4Vec::table(sm4_maps.post_hi);
  c.inv_shift_rows = Sm4Vec::table(sm4_inv_shift_rows);
  c.nibble = Sm4Vec::table(
      std::array<std::uint8_t, 16>{15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15});
  c.swap32 = Sm4Vec::table(sm4_vec_word_shuffle(-1));
  c.rot8 = Sm4Vec::table(sm4_vec_word_shuffle(1));
  c.rot16 = Sm4Vec::table(sm4_vec_word_shuffle(2));
  c.rot24 = Sm4Vec::table(sm4_vec_word_shuffle(3));
  return c;
}

HB_SM4_VEC_TARGET inline void sm4_vec_load_keys(const std::uint32_t *rk, Sm4VecKeys *k) {
  for (int i = 0; i < 32; ++i) k->k[i] = Sm4Vec::broadcast(rk[i]);
}

HB_SM4_VEC_TARGET inline Sm4Reg sm4_vec_nibble_map(const Sm4VecConsts &c, Sm4Reg lo, Sm4Reg hi,
                                                   Sm4Reg x) {
  const Sm4Reg l = Sm4Vec::and_(x, c.nibble);
  const Sm4Reg h = Sm4Vec::and_(Sm4Vec::shr16_4(x), c.nibble);
  return Sm4Vec::xor_(Sm4Vec::shuffle(lo, l), Sm4Vec::shuffle(hi, h));
}

// T of the rounds on every word: the S-box on every byte (through AES's
// SubBytes, or GFNI's affine maps around the field inversion where
// Sm4Vec::gfni), then L (by rotates where Sm4Vec::rotates, else by byte
// shuffles and one shifted pair).
template <class V = Sm4Vec>
HB_SM4_VEC_TARGET inline Sm4Reg sm4_vec_t(const Sm4VecConsts &c, Sm4Reg x) {
  Sm4Reg b;
  if constexpr (V::gfni) {
    b = V::gfni_sbox(x);
  } else {
    x = sm4_vec_nibble_map(c, c.pre_lo, c.pre_hi, x);
    x = V::aes_sub_bytes(V::shuffle(x, c.inv_shift_rows));
    b = sm4_vec_nibble_map(c, c.post_lo, c.post_hi, x);
  }
  // L(B) = B ^ (B <<< 2) ^ (B <<< 10) ^ (B <<< 18) ^ (B <<< 24)
  if constexpr (V::rotates) {
    return V::xor3(V::xor3(b, V::template rotl32<2>(b), V::template rotl32<10>(b)),
                   V::template rotl32<18>(b), V::template rotl32<24>(b));
  } else {
    // = B ^ (B <<< 24) ^ ((B ^ (B <<< 8) ^ (B <<< 16)) <<< 2)
    const Sm4Reg m = V::xor3(b, V::shuffle(b, c.rot8), V::shuffle(b, c.rot16));
    return V::xor3(b, V::shuffle(b, c.rot24), V::rotl32_2(m));
  }
}

// Four rows (one block per lane) into four registers of one word per block,
// and back: the same exchange.
HB_SM4_VEC_TARGET inline void sm4_vec_transpose(Sm4Reg &r0, Sm4Reg &r1, Sm4Reg &r2, Sm4Reg &r3) {
  const Sm4Reg t0 = Sm4Vec::unpacklo32(r0, r1), t1 = Sm4Vec::unpacklo32(r2, r3);
  const Sm4Reg t2 = Sm4Vec::unpackhi32(r0, r1), t3 = Sm4Vec::unpackhi32(r2, r3);
  r0 = Sm4Vec::unpacklo64(t0, t1);
  r1 = Sm4Vec::unpackhi64(t0, t1);
  r2 = Sm4Vec::unpacklo64(t2, t3);
  r3 = Sm4Vec::unpackhi64(t2, t3);
}

// Round r of a step of four: word r of every set from the other three.
template <int Sets>
HB_SM4_VEC_TARGET inline void sm4_vec_round(const Sm4VecConsts &c, const Sm4Reg &key,
                                            Sm4Reg (&x)[Sets][4], int r) {
  for (int s = 0; s < Sets; ++s) {
    const Sm4Reg a =
        Sm4Vec::xor_(Sm4Vec::xor3(x[s][(r + 1) & 3], x[s][(r + 2) & 3], x[s][(r + 3) & 3]), key);
    x[s][r] = Sm4Vec::xor_(x[s][r], sm4_vec_t(c, a));
  }
}

// x[s][w]: row w of set s, rows of blocks in, rows of blocks out.
template <int Sets>
HB_SM4_VEC_TARGET inline void sm4_vec_crypt(const Sm4VecConsts &c, const Sm4VecKeys &k,
                                            Sm4Reg (&x)[Sets][4]) {
  for (int s = 0; s < Sets; ++s) {
    for (int w = 0; w < 4; ++w) x[s][w] = Sm4Vec::shuffle(x[s][w], c.swap32);
    sm4_vec_transpose(x[s][0], x[s][1], x[s][2], x[s][3]);
  }
#pragma GCC unroll 1
  for (int i = 0; i < 32; i += 4) {
    // The four rounds unrolled, so that the rotating word indices are
    // constants and no index arithmetic takes the vector ports' company
    // (docs/performance.md, SM4).
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) sm4_vec_round<Sets>(c, k.k[i + r], x, r);
  }
  // The output of a block is its last four words in reverse order.
  for (int s = 0; s < Sets; ++s) {
    Sm4Reg o0 = x[s][3], o1 = x[s][2], o2 = x[s][1], o3 = x[s][0];
    sm4_vec_transpose(o0, o1, o2, o3);
    x[s][0] = Sm4Vec::shuffle(o0, c.swap32);
    x[s][1] = Sm4Vec::shuffle(o1, c.swap32);
    x[s][2] = Sm4Vec::shuffle(o2, c.swap32);
    x[s][3] = Sm4Vec::shuffle(o3, c.swap32);
  }
}

constexpr std::size_t sm4_vec_set_blocks = 4 * Sm4Vec::lanes;
constexpr std::size_t sm4_vec_group = sm4_vec_set_blocks * Sm4Vec::sets;

// Whole sets of blocks from in to out; blocks is a multiple of a set.
template <int Sets>
HB_SM4_VEC_TARGET inline void sm4_vec_ecb_group(const Sm4VecConsts &c, const Sm4VecKeys &k,
                                                std::uint8_t *out, const std::uint8_t *in) {
  Sm4Reg x[Sets][4];
  for (int s = 0; s < Sets; ++s)
    for (int w = 0; w < 4; ++w) x[s][w] = Sm4Vec::load(in + 16 * (sm4_vec_set_blocks * s + w));
  sm4_vec_crypt<Sets>(c, k, x);
  for (int s = 0; s < Sets; ++s)
    for (int w = 0; w < 4; ++w) Sm4Vec::store(out + 16 * (sm4_vec_set_blocks * s + w), x[s][w]);
}

// A short tail: through one set in a zero-padded copy, wiped afterwards.
HB_SM4_VEC_TARGET inline void sm4_vec_ecb_tail(const Sm4VecConsts &c, const Sm4VecKeys &k,
                                               std::uint8_t *out, const std::uint8_t *in,
                                               std::size_t blocks) {
  std::uint8_t pad[16 * sm4_vec_set_blocks] = {};
  WipeOnExit<std::uint8_t[16 * sm4_vec_set_blocks]> wipe{pad};
  std::memcpy(pad, in, 16 * blocks);
  sm4_vec_ecb_group<1>(c, k, pad, pad);
  std::memcpy(out, pad, 16 * blocks);
}

HB_SM4_VEC_TARGET inline void sm4_vec_ecb(const std::uint32_t *rk, std::uint8_t *out,
                                          const std::uint8_t *in, std::size_t blocks) {
  const Sm4VecConsts c = sm4_vec_consts();
  Sm4VecKeys k;
  WipeOnExit<Sm4VecKeys> wipe{k};
  sm4_vec_load_keys(rk, &k);
  std::size_t b = 0;
  for (; b + sm4_vec_group <= blocks; b += sm4_vec_group)
    sm4_vec_ecb_group<Sm4Vec::sets>(c, k, out + 16 * b, in + 16 * b);
  for (; b + sm4_vec_set_blocks <= blocks; b += sm4_vec_set_blocks)
    sm4_vec_ecb_group<1>(c, k, out + 16 * b, in + 16 * b);
  if (b < blocks) sm4_vec_ecb_tail(c, k, out + 16 * b, in + 16 * b, blocks - b);
}

// CBC decryption of whole sets. Every ciphertext block the group needs is
// read before any of its plaintext is written, so out may be in; chain is
// the ciphertext block before the group, and becomes its last.
template <int Sets>
HB_SM4_VEC_TARGET inline void sm4_vec_cbc_group(const Sm4VecConsts &c, const Sm4VecKeys &k,
                                                std::uint8_t *out, const std::uint8_t *in,
                                                __m128i &chain) {
  Sm4Reg x[Sets][4];
  for (int s = 0; s < Sets; ++s)
    for (int w = 0; w < 4; ++w) x[s][w] = Sm4Vec::load(in + 16 * (sm4_vec_set_blocks * s + w));
  sm4_vec_crypt<Sets>(c, k, x);
  Sm4Reg prev[Sets][4];
  for (int s = 0; s < Sets; ++s)
    for (int w = 0; w < 4; ++w) {
      const std::uint8_t *p = in + 16 * (sm4_vec_set_blocks * s + w);
      prev[s][w] = s == 0 && w == 0 ? Sm4Vec::load_after(chain, p) : Sm4Vec::load(p - 16);
    }
  chain =
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * (4 * Sm4Vec::lanes * Sets - 1)));
  for (int s = 0; s < Sets; ++s)
    for (int w = 0; w < 4; ++w)
      Sm4Vec::store(out + 16 * (sm4_vec_set_blocks * s + w), Sm4Vec::xor_(x[s][w], prev[s][w]));
}

HB_SM4_VEC_TARGET inline void sm4_vec_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out,
                                                  const std::uint8_t *in, std::size_t blocks,
                                                  const std::uint8_t *iv) {
  const Sm4VecConsts c = sm4_vec_consts();
  Sm4VecKeys k;
  WipeOnExit<Sm4VecKeys> wipe{k};
  sm4_vec_load_keys(rk, &k);
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i *>(iv));
  std::size_t b = 0;
  for (; b + sm4_vec_group <= blocks; b += sm4_vec_group)
    sm4_vec_cbc_group<Sm4Vec::sets>(c, k, out + 16 * b, in + 16 * b, chain);
  for (; b + sm4_vec_set_blocks <= blocks; b += sm4_vec_set_blocks)
    sm4_vec_cbc_group<1>(c, k, out + 16 * b, in + 16 * b, chain);
  if (b == blocks) return;
  // The tail: its ciphertext kept, deciphered as ECB, then chained.
  const std::size_t n = blocks - b;
  std::uint8_t cipher[16 * sm4_vec_set_blocks], plain[16 * sm4_vec_set_blocks];
  WipeOnExit<std::uint8_t[16 * sm4_vec_set_blocks]> wipe_plain{plain};
  std::memcpy(cipher, in + 16 * b, 16 * n);
  sm4_vec_ecb_tail(c, k, plain, cipher, n);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * b),
                   _mm_xor_si128(chain, _mm_loadu_si128(reinterpret_cast<const __m128i *>(plain))));
  for (std::size_t j = 1; j < n; ++j)
    for (int i = 0; i < 16; ++i)
      out[16 * (b + j) + i] = plain[16 * j + i] ^ cipher[16 * (j - 1) + i];
}
