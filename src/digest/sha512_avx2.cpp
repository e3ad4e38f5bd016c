// SHA-512 with the message schedule made in AVX2 registers: the schedule
// depends on the message only, so that of four blocks is made at once, one
// block per 64-bit lane, and stored as W[t] + K[t]; the steps then run over
// it in general registers (BMI2) or, on the 32-bit target, in SSE2 lanes.
// Chosen at run time from the CPU facts.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "digest/bmi2.h"
#include "digest/sha2.h"
#include "frame/scratch.h"
#include "platform/cpu.h"

#define HB_AVX2 __attribute__((target("avx2")))

namespace {

template <int n>
HB_AVX2 inline __m256i sha512_avx2_rotr(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

HB_AVX2 inline __m256i sha512_avx2_sigma0(__m256i x, __m256i rotr8) {
  return _mm256_xor_si256(_mm256_xor_si256(sha512_avx2_rotr<1>(x), _mm256_shuffle_epi8(x, rotr8)),
                          _mm256_srli_epi64(x, 7));
}

HB_AVX2 inline __m256i sha512_avx2_sigma1(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(sha512_avx2_rotr<19>(x), sha512_avx2_rotr<61>(x)),
                          _mm256_srli_epi64(x, 6));
}

// W[t] + K[t] of n (1 to 4) blocks into schedule[4 t + j] for block j; the
// lanes of absent blocks repeat the last block.
HB_AVX2 void sha512_avx2_schedule(const std::uint8_t *blocks, std::size_t n,
                                  std::uint64_t *schedule) {
  const __m256i swap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                        5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  const __m256i rotr8 = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2,
                                         3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
  const std::uint8_t *p[4];
  for (std::size_t j = 0; j < 4; ++j) p[j] = blocks + 128 * (j < n ? j : n - 1);
  __m256i w[16];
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
  for (int t = 0; t < 16; ++t)
    _mm256_store_si256(
        reinterpret_cast<__m256i *>(schedule + 4 * t),
        _mm256_add_epi64(w[t], _mm256_set1_epi64x(static_cast<long long>(sha512_constants[t]))));
#pragma GCC unroll 16
  for (int t = 16; t < 80; ++t) {
    __m256i &x = w[t & 15];
    x = _mm256_add_epi64(
        _mm256_add_epi64(x, sha512_avx2_sigma1(w[(t - 2) & 15])),
        _mm256_add_epi64(w[(t - 7) & 15], sha512_avx2_sigma0(w[(t - 15) & 15], rotr8)));
    _mm256_store_si256(
        reinterpret_cast<__m256i *>(schedule + 4 * t),
        _mm256_add_epi64(x, _mm256_set1_epi64x(static_cast<long long>(sha512_constants[t]))));
  }
}

}  // namespace

bool sha512_avx2_supported() {
  const CpuFacts &f = cpu_facts();
  if (!f.avx2) return false;
  // The steps: BMI2 in general registers, or SSE2 lanes where general
  // registers are narrower than the words.
  return sizeof(void *) >= sizeof(std::uint64_t) ? digest_has_bmi2() : f.sse2;
}

void sha512_avx2_blocks(std::uint64_t state[8], const std::uint8_t *blocks, std::size_t count) {
  // A single block (a short Update, the final block) gains nothing from a
  // schedule of four lanes: it takes the steps with their own schedule.
  if (count == 1) {
    if (sizeof(void *) >= sizeof(std::uint64_t))
      sha512_bmi2_blocks(state, blocks, 1);
    else
      sha512_lanes_blocks(state, blocks, 1);
    return;
  }
  alignas(32) std::uint64_t schedule[4 * 80];
  WipeOnExit<std::uint64_t[4 * 80]> wipe{schedule};
  for (std::size_t b = 0; b < count; b += 4) {
    const std::size_t n = count - b < 4 ? count - b : 4;
    sha512_avx2_schedule(blocks + 128 * b, n, schedule);
    if (sizeof(void *) >= sizeof(std::uint64_t))
      sha512_bmi2_scheduled(state, schedule, n);
    else
      sha512_lanes_scheduled(state, schedule, n);
  }
}
