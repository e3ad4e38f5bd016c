// The YMM register operations of the SM4 rounds (cipher/sm4_vec_rounds.h),
// shared by the AES-instruction and the GFNI engines on AVX2. Included, like
// the rounds, inside the includer's anonymous namespace after it has named
// its instruction set as HB_SM4_VEC_TARGET. No include guard.

// Eight blocks a set, four sets side by side on both targets: where only
// eight vector registers exist most of the words live on the stack, but
// the chains still need the company (docs/performance.md, SM4).
template <bool Gfni>
struct Sm4VecYmm {
  using Reg = __m256i;
  static constexpr int lanes = 2;
  static constexpr int sets = 4;
  static constexpr bool gfni = Gfni, rotates = false;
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
  HB_SM4_VEC_TARGET static Reg xor3(Reg a, Reg b, Reg c) { return xor_(xor_(a, b), c); }
  HB_SM4_VEC_TARGET static Reg and_(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  HB_SM4_VEC_TARGET static Reg shuffle(Reg a, Reg idx) { return _mm256_shuffle_epi8(a, idx); }
  HB_SM4_VEC_TARGET static Reg shr16_4(Reg a) { return _mm256_srli_epi16(a, 4); }
  HB_SM4_VEC_TARGET static Reg rotl32_2(Reg a) {
    return _mm256_or_si256(_mm256_slli_epi32(a, 2), _mm256_srli_epi32(a, 30));
  }
  // Each S-box is a template, compiled only where used: AES's SubBytes on
  // the two halves, or GFNI's maps on the whole register.
  template <class = void>
  HB_SM4_VEC_TARGET static Reg aes_sub_bytes(Reg a) {
    const __m128i lo = _mm_aesenclast_si128(_mm256_castsi256_si128(a), _mm_setzero_si128());
    const __m128i hi = _mm_aesenclast_si128(_mm256_extracti128_si256(a, 1), _mm_setzero_si128());
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  template <class = void>
  HB_SM4_VEC_TARGET static Reg gfni_sbox(Reg a) {
    const Reg m1 = _mm256_set1_epi64x(static_cast<long long>(sm4_gfni.m1));
    const Reg m2 = _mm256_set1_epi64x(static_cast<long long>(sm4_gfni.m2));
    return _mm256_gf2p8affineinv_epi64_epi8(_mm256_gf2p8affine_epi64_epi8(a, m1, Sm4GfniB1::value),
                                            m2, Sm4GfniB2::value);
  }
  HB_SM4_VEC_TARGET static Reg unpacklo32(Reg a, Reg b) { return _mm256_unpacklo_epi32(a, b); }
  HB_SM4_VEC_TARGET static Reg unpackhi32(Reg a, Reg b) { return _mm256_unpackhi_epi32(a, b); }
  HB_SM4_VEC_TARGET static Reg unpacklo64(Reg a, Reg b) { return _mm256_unpacklo_epi64(a, b); }
  HB_SM4_VEC_TARGET static Reg unpackhi64(Reg a, Reg b) { return _mm256_unpackhi_epi64(a, b); }
};
