// SM4 with the S-box through the processor's AES instructions, as in
// sm4_aesni.cpp, on YMM registers with AVX2 for all but the AES step,
// which runs on the two halves. Chosen at run time from the CPU facts.
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "cipher/sm4_affine.h"
#include "cipher/sm4_engine.h"
#include "frame/scratch.h"
#include "platform/target.h"

namespace ymm {
namespace {

#define HB_SM4_VEC_TARGET HB_TARGET_AESNI_AVX2

#include "cipher/sm4_vec_ymm.h"

using Sm4Vec = Sm4VecYmm<false>;

#include "cipher/sm4_vec_rounds.h"

#undef HB_SM4_VEC_TARGET

}  // namespace
}  // namespace ymm

HB_TARGET_AESNI_AVX2 void sm4_aesni_avx2_ecb(const std::uint32_t *rk, std::uint8_t *out,
                                             const std::uint8_t *in, std::size_t blocks) {
  ymm::sm4_vec_ecb(rk, out, in, blocks);
}

HB_TARGET_AESNI_AVX2 void sm4_aesni_avx2_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out,
                                                     const std::uint8_t *in, std::size_t blocks,
                                                     const std::uint8_t *iv) {
  ymm::sm4_vec_cbc_decrypt(rk, out, in, blocks, iv);
}
