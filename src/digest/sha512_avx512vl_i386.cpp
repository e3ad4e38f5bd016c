// SHA-512 steps for 32-bit targets with AVX-512VL (sha512_i386_steps.h):
// each Sigma of both lanes in three rotates (VPRORQ) and one three-way XOR
// (VPTERNLOGQ), where AVX2 takes six shifts and five XORs; a blend keeps
// the lane that counts. EVEX instructions on XMM0-7 run in 32-bit mode.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "digest/sha2.h"
#include "platform/target.h"

#define HB_SHA512_VEC_TARGET HB_TARGET_AVX512VL
// clang-format off
#define HB_SHA512_SIGMAS(ae) \
  "vprorq $28, %[" ae "], %[t1]\n\t" \
  "vprorq $34, %[" ae "], %[t2]\n\t" \
  "vprorq $39, %[" ae "], %[t0]\n\t" \
  "vpternlogq $0x96, %[t0], %[t2], %[t1]\n\t" \
  "vprorq $14, %[" ae "], %[t3]\n\t" \
  "vprorq $18, %[" ae "], %[t2]\n\t" \
  "vprorq $41, %[" ae "], %[t0]\n\t" \
  "vpternlogq $0x96, %[t0], %[t2], %[t3]\n\t" \
  "vpblendd $0xc, %[t3], %[t1], %[t1]\n\t"
// clang-format on

#include "digest/sha512_i386_steps.h"

#undef HB_SHA512_SIGMAS
#undef HB_SHA512_VEC_TARGET

HB_TARGET_AVX512VL void sha512_avx512vl_i386_scheduled(std::uint64_t state[8],
                                                       const std::uint64_t *schedule,
                                                       std::size_t n) {
  sha512_i386_steps(state, schedule, n);
}
