// SHA-512 steps for 32-bit targets with AVX2 (sha512_i386_steps.h). The
// shifts of Sigma0 and Sigma1 take both lanes each and a blend keeps the
// lane that counts: twice the shifts of per-lane counts (AVX2's variable
// shifts), but these issue twice as fast with a third of the latency.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "digest/sha2.h"
#include "platform/target.h"

#define HB_SHA512_VEC_TARGET HB_TARGET_AVX2
// clang-format off
#define HB_SHA512_SIGMAS(ae) \
  /* Sigma0 of both lanes into t1, Sigma1 of both into t3, then the */ \
  /* low lane of the one and the high lane of the other */ \
  "vpsrlq $28, %[" ae "], %[t1]\n\t" \
  "vpsrlq $14, %[" ae "], %[t3]\n\t" \
  "vpsllq $36, %[" ae "], %[t2]\n\t" \
  "vpxor %[t2], %[t1], %[t1]\n\t" \
  "vpsllq $50, %[" ae "], %[t2]\n\t" \
  "vpxor %[t2], %[t3], %[t3]\n\t" \
  "vpsrlq $34, %[" ae "], %[t2]\n\t" \
  "vpxor %[t2], %[t1], %[t1]\n\t" \
  "vpsrlq $18, %[" ae "], %[t2]\n\t" \
  "vpxor %[t2], %[t3], %[t3]\n\t" \
  "vpsllq $30, %[" ae "], %[t2]\n\t" \
  "vpxor %[t2], %[t1], %[t1]\n\t" \
  "vpsllq $46, %[" ae "], %[t2]\n\t" \
  "vpxor %[t2], %[t3], %[t3]\n\t" \
  "vpsrlq $39, %[" ae "], %[t2]\n\t" \
  "vpxor %[t2], %[t1], %[t1]\n\t" \
  "vpsrlq $41, %[" ae "], %[t2]\n\t" \
  "vpxor %[t2], %[t3], %[t3]\n\t" \
  "vpsllq $25, %[" ae "], %[t2]\n\t" \
  "vpxor %[t2], %[t1], %[t1]\n\t" \
  "vpsllq $23, %[" ae "], %[t2]\n\t" \
  "vpxor %[t2], %[t3], %[t3]\n\t" \
  "vpblendd $0xc, %[t3], %[t1], %[t1]\n\t"
// clang-format on

#include "digest/sha512_i386_steps.h"

#undef HB_SHA512_SIGMAS
#undef HB_SHA512_VEC_TARGET

HB_TARGET_AVX2 void sha512_avx2_i386_scheduled(std::uint64_t state[8],
                                               const std::uint64_t *schedule, std::size_t n) {
  sha512_i386_steps(state, schedule, n);
}
