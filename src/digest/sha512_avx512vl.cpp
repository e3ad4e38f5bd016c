// SHA-512 with the message schedule made in YMM registers with AVX-512VL's
// rotates (VPRORQ) and three-way XOR (VPTERNLOGQ) (sha512_vec.h): the
// avx512vl engine, and the schedule of the avx512vl_i386 engine, whose
// steps are in sha512_avx512vl_i386.cpp. Chosen at run time from the CPU
// facts.
#include <cstddef>
#include <cstdint>

#include "digest/digest_engine.h"
#include "digest/sha2.h"
#define HB_SHA2_BLOCK_BESIDE
#include "digest/sha2_block.h"
#include "digest/sha512_words.h"
#include "frame/scratch.h"
#include "platform/target.h"
#include "platform/vector_intrinsics.h"

namespace {

#define HB_SHA512_VEC_TARGET HB_TARGET_AVX512VL_BMI2

struct Sha512VecOps {
  HB_SHA512_VEC_TARGET static __m256i sigma0(__m256i x) {
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 1), _mm256_ror_epi64(x, 8),
                                     _mm256_srli_epi64(x, 7), 0x96);
  }
  HB_SHA512_VEC_TARGET static __m256i sigma1(__m256i x) {
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 19), _mm256_ror_epi64(x, 61),
                                     _mm256_srli_epi64(x, 6), 0x96);
  }
};

#include "digest/sha512_vec.h"

#undef HB_SHA512_VEC_TARGET

}  // namespace

HB_TARGET_AVX512VL_BMI2 void sha512_avx512vl_blocks(std::uint64_t state[8],
                                                    const std::uint8_t *blocks, std::size_t count) {
  sha512_vec_bmi2_blocks(state, blocks, count);
}

HB_TARGET_AVX512VL_BMI2 void sha512_avx512vl_i386_blocks(std::uint64_t state[8],
                                                         const std::uint8_t *blocks,
                                                         std::size_t count) {
  sha512_vec_i386_blocks<sha512_avx512vl_i386_scheduled>(state, blocks, count);
}
