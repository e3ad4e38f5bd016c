// SHA-512 steps for 32-bit targets: the eight working words in four XMM
// registers, two to a register ([a e] [b f] [c g] [d h], a in the low
// lane), so that the eight registers of the target hold the state and the
// temporaries without spilling, and each step's two halves share most of
// their instructions: Maj(a, b, c) = Ch(a ^ b, c, b) lets one Ch take both
// choices, and the additions run on both lanes. The steps run over a
// schedule made beforehand (sha512_vec.h). Written once for AVX2
// (sha512_avx2_i386.cpp) and AVX-512VL (sha512_avx512vl_i386.cpp): the
// includer names its instruction set as HB_SHA512_VEC_TARGET and its Sigma
// instructions as HB_SHA512_SIGMAS, then includes this. No include guard.
namespace {

// The mask of the high lane.
alignas(16) const std::uint64_t sha512_i386_high[2] = {0, ~0ull};

HB_SHA512_VEC_TARGET inline __m128i sha512_i386_load(const std::uint64_t *low,
                                                     const std::uint64_t *high) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(low)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(high)));
}

HB_SHA512_VEC_TARGET inline void sha512_i386_add(std::uint64_t *low, std::uint64_t *high,
                                                 __m128i x) {
  const __m128i sum = _mm_add_epi64(sha512_i386_load(low, high), x);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(low), sum);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(high), _mm_unpackhi_epi64(sum, sum));
}

// One step, its four pairs named for the words they hold at its start:
//   T1 = h + Sigma1(e) + Ch(e, f, g) + W[t] + K[t]
//   T2 = Sigma0(a) + Maj(a, b, c)
//   a, e = T1 + T2, d + T1
// The new a, e go where d, h were, and the names move down one pair.
// HB_SHA512_SIGMAS(ae), the includer's, leaves Sigma0 of the low lane and
// Sigma1 of the high lane in t1 (t0, t2, t3 free to use). Four
// temporaries beside the four pairs fill the eight XMM registers of the
// 32-bit target; written as assembly because the compiler, left to itself,
// keeps values live from one step into the next and spills the chain from
// one step's a and e to the next's through memory.
// clang-format off
#define HB_SHA512_PAIR_STEP(off, ae, bf, cg, dh) \
  HB_SHA512_SIGMAS(ae) \
  /* Maj(a, b, c), Ch(e, f, g) as Ch(a ^ b, c, b), Ch(e, f, g) */ \
  "vpxor %[" bf "], %[" ae "], %[t0]\n\t" \
  "vpblendd $0xc, %[" ae "], %[t0], %[t0]\n\t" \
  "vpxor %[" cg "], %[" bf "], %[t2]\n\t" \
  "vpand %[t2], %[t0], %[t0]\n\t" \
  "vpblendd $0xc, %[" cg "], %[" bf "], %[t2]\n\t" \
  "vpxor %[t2], %[t0], %[t0]\n\t" \
  /* + (0, h + W[t] + K[t]), + the sigmas: T2, T1 */ \
  "vpbroadcastq " off "(%[wk]), %[t2]\n\t" \
  "vpaddq %[" dh "], %[t2], %[t2]\n\t" \
  "vpand %[high], %[t2], %[t2]\n\t" \
  "vpaddq %[t2], %[t0], %[t0]\n\t" \
  "vpaddq %[t1], %[t0], %[t0]\n\t" \
  /* (T1, T1) + (T2, d) */ \
  "vpunpcklqdq %[" dh "], %[" dh "], %[t1]\n\t" \
  "vpblendd $0xc, %[t1], %[t0], %[t1]\n\t" \
  "vpunpckhqdq %[t0], %[t0], %[t0]\n\t" \
  "vpaddq %[t1], %[t0], %[" dh "]\n\t"
// clang-format on

HB_SHA512_VEC_TARGET inline void sha512_i386_steps(std::uint64_t state[8],
                                                   const std::uint64_t *schedule, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    __m128i ae = sha512_i386_load(state + 0, state + 4),
            bf = sha512_i386_load(state + 1, state + 5);
    __m128i cg = sha512_i386_load(state + 2, state + 6),
            dh = sha512_i386_load(state + 3, state + 7);
    const std::uint8_t *wk = reinterpret_cast<const std::uint8_t *>(schedule + j);
    __m128i t0, t1, t2, t3;
    // Four steps at a time, after which the pairs hold their names again;
    // step t of this block is at schedule[4 t + j].
    static_assert(sha512_schedule_stride == 4);
#pragma GCC unroll 1
    for (int t = 0; t < 80; t += 4, wk += 4 * 8 * sha512_schedule_stride) {
      __asm__(HB_SHA512_PAIR_STEP("0", "ae", "bf", "cg", "dh") HB_SHA512_PAIR_STEP(
                  "32", "dh", "ae", "bf", "cg") HB_SHA512_PAIR_STEP("64", "cg", "dh", "ae", "bf")
                  HB_SHA512_PAIR_STEP("96", "bf", "cg", "dh", "ae")
              : [ae] "+x"(ae), [bf] "+x"(bf), [cg] "+x"(cg), [dh] "+x"(dh), [t0] "=&x"(t0),
                [t1] "=&x"(t1), [t2] "=&x"(t2), [t3] "=&x"(t3)
              : [wk] "r"(wk), [high] "m"(sha512_i386_high)
              : "memory");
    }
    sha512_i386_add(state + 0, state + 4, ae);
    sha512_i386_add(state + 1, state + 5, bf);
    sha512_i386_add(state + 2, state + 6, cg);
    sha512_i386_add(state + 3, state + 7, dh);
  }
}

}  // namespace

#undef HB_SHA512_PAIR_STEP
