// The SHA-512 engines with the message schedule in YMM registers, written
// once for AVX2 (sha512_avx2.cpp) and AVX-512VL (sha512_avx512vl.cpp): the
// includer names its instruction set as HB_SHA512_VEC_TARGET (one of the
// HB_TARGET_* macros) and defines Sha512VecOps (sigma0, sigma1 over four
// lanes), then includes this inside its anonymous namespace. No include
// guard: each includer compiles it for its own instructions.
//
// The schedule depends on the message only, so that of four blocks is made
// at once, one block per 64-bit lane, and stored as W[t] + K[t]. Where
// general registers hold the words, the first block of the four takes its
// steps (BMI2) while the rest of the schedule is made, W[t] + K[t] sixteen
// steps ahead, so the vector ports work beside the integer ones; the other
// blocks then run over the stored schedule. One or two blocks make theirs
// the same way, two words of each block to a lane. Where they do not (the
// 32-bit target) the steps run over the whole stored schedule two words to
// a register (sha512_avx2_i386.cpp, sha512_avx512vl_i386.cpp).

// The includer's Sha512VecOps::sigma0 and sigma1 (shifts, or AVX-512VL's
// rotates) over four 64-bit lanes.
HB_SHA512_VEC_TARGET inline __m256i sha512_vec_sigma0(__m256i x) { return Sha512VecOps::sigma0(x); }
HB_SHA512_VEC_TARGET inline __m256i sha512_vec_sigma1(__m256i x) { return Sha512VecOps::sigma1(x); }

// W[t] + K[t] of the four lanes into schedule[4 t] to schedule[4 t + 3].
HB_SHA512_VEC_TARGET inline void sha512_vec_store(std::uint64_t *schedule, int t, __m256i w) {
  _mm256_store_si256(
      reinterpret_cast<__m256i *>(schedule + 4 * t),
      _mm256_add_epi64(w, _mm256_set1_epi64x(static_cast<long long>(sha512_constants[t]))));
}

// The message words W[0] to W[15] of n (1 to 4) blocks, block j in lane j,
// into w, and their W[t] + K[t] into the schedule; the lanes of absent
// blocks repeat the last block.
HB_SHA512_VEC_TARGET inline void sha512_vec_load(const std::uint8_t *blocks, std::size_t n,
                                                 __m256i (&w)[16], std::uint64_t *schedule) {
  const __m256i swap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                        5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  const std::uint8_t *p[4];
  for (std::size_t j = 0; j < 4; ++j) p[j] = blocks + 128 * (j < n ? j : n - 1);
  for (int t = 0; t < 16; t += 4) {
    __m256i r[4];
    for (int j = 0; j < 4; ++j)
      r[j] = _mm256_shuffle_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p[j] + 8 * t)), swap);
    const __m256i t0 = _mm256_unpacklo_epi64(r[0], r[1]), t1 = _mm256_unpackhi_epi64(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi64(r[2], r[3]), t3 = _mm256_unpackhi_epi64(r[2], r[3]);
    w[t] = _mm256_permute2x128_si256(t0, t2, 0x20);
    w[t + 1] = _mm256_permute2x128_si256(t1, t3, 0x20);
    w[t + 2] = _mm256_permute2x128_si256(t0, t2, 0x31);
    w[t + 3] = _mm256_permute2x128_si256(t1, t3, 0x31);
  }
  for (int t = 0; t < 16; ++t) sha512_vec_store(schedule, t, w[t]);
}

// Step 16 k + i of the schedule (k from 1 to 4), over the window w of the
// sixteen words before it, whose oldest, w[i], it replaces.
HB_SHA512_VEC_TARGET inline void sha512_vec_next(__m256i (&w)[16], int k16, int i,
                                                 std::uint64_t *schedule) {
  __m256i &x = w[i];
  x = _mm256_add_epi64(_mm256_add_epi64(x, sha512_vec_sigma1(w[(i + 14) & 15])),
                       _mm256_add_epi64(w[(i + 9) & 15], sha512_vec_sigma0(w[(i + 1) & 15])));
  sha512_vec_store(schedule, k16 + i, x);
}

// The whole schedule of n blocks.
HB_SHA512_VEC_TARGET void sha512_vec_schedule(const std::uint8_t *blocks, std::size_t n,
                                              std::uint64_t *schedule) {
  __m256i w[16];
  sha512_vec_load(blocks, n, w, schedule);
#pragma GCC unroll 1
  for (int k16 = 16; k16 < 80; k16 += 16) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) sha512_vec_next(w, k16, i, schedule);
  }
}

// The side work of the first block's steps: step t + 16 + i of the schedule
// before step t + i of the block.
struct Sha512Ahead {
  __m256i w[16];
  std::uint64_t *schedule;
  [[gnu::always_inline]] HB_SHA512_VEC_TARGET void operator()(int t, int i) {
    sha512_vec_next(w, t + 16, i, schedule);
  }
};

// Two blocks' schedules in one YMM register, two words of each: W[2 k] and
// W[2 k + 1] of block A in the low half of pair k of the window (k mod 8),
// those of block B in the high half. Both schedules are made beside block
// A's steps, with half the vector work there that four lanes of one word
// each take; B then runs over its own. A single block is both A and B.
struct Sha512AheadTwo {
  __m256i w[8];
  std::uint64_t *schedule_a, *schedule_b;
  // Where set, both schedules in one instead, two steps at a time: W[t] +
  // K[t] of block A at pairs[2 t - t % 2], of block B two words on.
  std::uint64_t *pairs = nullptr;
  [[gnu::always_inline]] HB_SHA512_VEC_TARGET void store(int t, __m256i x) {
    const __m256i k = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i *>(sha512_constants + t)));
    const __m256i wk = _mm256_add_epi64(x, k);
    if (pairs != nullptr) return _mm256_store_si256(reinterpret_cast<__m256i *>(pairs + 2 * t), wk);
    _mm_store_si128(reinterpret_cast<__m128i *>(schedule_a + t), _mm256_castsi256_si128(wk));
    _mm_store_si128(reinterpret_cast<__m128i *>(schedule_b + t), _mm256_extracti128_si256(wk, 1));
  }
  [[gnu::always_inline]] HB_SHA512_VEC_TARGET void load(const std::uint8_t *a,
                                                        const std::uint8_t *b) {
    const __m256i swap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7,
                                          6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    for (int k = 0; k < 8; ++k) {
      w[k] = _mm256_shuffle_epi8(
          _mm256_inserti128_si256(
              _mm256_castsi128_si256(
                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 16 * k))),
              _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16 * k)), 1),
          swap);
      store(2 * k, w[k]);
    }
  }
  // Steps t and t + 1 of both schedules, into pair k (t / 2 mod 8).
  [[gnu::always_inline]] HB_SHA512_VEC_TARGET void next(int k, int t) {
    __m256i &x = w[k];
    x = _mm256_add_epi64(
        _mm256_add_epi64(x, sha512_vec_sigma0(_mm256_alignr_epi8(w[(k + 1) & 7], x, 8))),
        _mm256_add_epi64(_mm256_alignr_epi8(w[(k + 5) & 7], w[(k + 4) & 7], 8),
                         sha512_vec_sigma1(w[(k + 7) & 7])));
    store(t, x);
  }
  [[gnu::always_inline]] HB_SHA512_VEC_TARGET void operator()(int t, int i) {
    if (i % 2 == 0) next(i / 2, t + 16 + i);
  }
};

HB_SHA512_VEC_TARGET inline void sha512_vec_bmi2_blocks(std::uint64_t state[8],
                                                        const std::uint8_t *blocks,
                                                        std::size_t count) {
  // A single block (a short Update, the final block) and two blocks (a
  // 256-byte Update) make their schedules two words to a lane beside the
  // first one's steps: four lanes of one word, two or three of them unused,
  // or a schedule in general registers, is slower there.
  if (count == 1) {
    alignas(16) std::uint64_t schedule[80];
    WipeOnExit<std::uint64_t[80]> wipe{schedule};
    Sha512AheadTwo side;
    side.schedule_a = side.schedule_b = schedule;
    side.load(blocks, blocks);
    using Words = Sha512Words;
    constexpr int Stride = 1;
    HB_SHA2_SCHEDULED_BESIDE();
    return;
  }
  if (count == 2) {
    alignas(32) std::uint64_t schedules[2][80];
    WipeOnExit<std::uint64_t[2][80]> wipe{schedules};
    Sha512AheadTwo side;
    side.schedule_a = schedules[0];
    side.schedule_b = schedules[1];
    side.load(blocks, blocks + 128);
    using Words = Sha512Words;
    constexpr int Stride = 1;
    {
      const std::uint64_t *schedule = schedules[0];
      HB_SHA2_SCHEDULED_BESIDE();
    }
    sha2_block_scheduled<Words, Stride>(state, schedules[1]);
    return;
  }
  alignas(32) std::uint64_t schedule[4 * 80];
  WipeOnExit<std::uint64_t[4 * 80]> wipe{schedule};
  for (std::size_t b = 0; b < count; b += 4) {
    const std::size_t n = count - b < 4 ? count - b : 4;
    Sha512Ahead ahead;
    ahead.schedule = schedule;
    sha512_vec_load(blocks + 128 * b, n, ahead.w, schedule);
    {
      using Words = Sha512Words;
      constexpr int Stride = sha512_schedule_stride;
      Sha512Ahead &side = ahead;
      HB_SHA2_SCHEDULED_BESIDE();
    }
    sha512_bmi2_scheduled(state, schedule + 1, n - 1);
  }
}

template <void (*Steps)(std::uint64_t *, const std::uint64_t *, std::size_t)>
HB_SHA512_VEC_TARGET inline void sha512_vec_i386_blocks(std::uint64_t state[8],
                                                        const std::uint8_t *blocks,
                                                        std::size_t count) {
  alignas(32) std::uint64_t schedule[4 * 80];
  WipeOnExit<std::uint64_t[4 * 80]> wipe{schedule};
  for (std::size_t b = 0; b < count; b += 4) {
    const std::size_t n = count - b < 4 ? count - b : 4;
    sha512_vec_schedule(blocks + 128 * b, n, schedule);
    Steps(state, schedule, n);
  }
}
