// SHA-512 with the message schedule made in AVX2 registers (sha512_vec.h):
// the avx2_bmi2 engine, and the schedule of the avx2_i386 engine, whose
// steps are in sha512_avx2_i386.cpp. Chosen at run time from the CPU facts.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "digest/digest_engine.h"
#include "digest/sha2.h"
#define HB_SHA2_BLOCK_BESIDE
#include "digest/sha2_block.h"
#include "digest/sha512_words.h"
#include "frame/scratch.h"
#include "platform/target.h"

namespace {

#define HB_SHA512_VEC_TARGET HB_TARGET_AVX2_BMI2

struct Sha512VecOps {
  template <int n>
  HB_SHA512_VEC_TARGET static __m256i rotr(__m256i x) {
    return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
  }
  HB_SHA512_VEC_TARGET static __m256i sigma0(__m256i x) {
    // A rotation by a whole byte is a byte shuffle.
    const __m256i rotr8 = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1,
                                           2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
    return _mm256_xor_si256(_mm256_xor_si256(rotr<1>(x), _mm256_shuffle_epi8(x, rotr8)),
                            _mm256_srli_epi64(x, 7));
  }
  HB_SHA512_VEC_TARGET static __m256i sigma1(__m256i x) {
    return _mm256_xor_si256(_mm256_xor_si256(rotr<19>(x), rotr<61>(x)), _mm256_srli_epi64(x, 6));
  }
};

#include "digest/sha512_vec.h"

#undef HB_SHA512_VEC_TARGET

}  // namespace

HB_TARGET_AVX2_BMI2 void sha512_avx2_bmi2_blocks(std::uint64_t state[8], const std::uint8_t *blocks,
                                                 std::size_t count) {
  sha512_vec_bmi2_blocks(state, blocks, count);
}

HB_TARGET_AVX2_BMI2 void sha512_avx2_i386_blocks(std::uint64_t state[8], const std::uint8_t *blocks,
                                                 std::size_t count) {
  sha512_vec_i386_blocks<sha512_avx2_i386_scheduled>(state, blocks, count);
}
