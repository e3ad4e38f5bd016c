// Portable SHA-1 and SHA-256 block functions (FIPS 180-4), with the message
// schedule kept in a rolling window of sixteen words.
#include "digest/digest.h"
#include "digest/digest_engine.h"
#include "digest/sha2_block.h"
#include "platform/target.h"

// SHA-256 round constants, FIPS 180-4 section 4.2.2.
alignas(16) const std::uint32_t sha256_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

[[gnu::always_inline]] inline void sha1_block(std::uint32_t state[5], const std::uint8_t *block) {
  std::uint32_t w[16];
  for (int t = 0; t < 16; ++t) w[t] = digest_load_be32(block + 4 * t);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

  // Five words rotate through the variables; the step's kind and constant
  // are constant per group of twenty steps.
#define HB_SHA1_W(t)                  \
  ((t) < 16 ? w[(t)&15]               \
            : (w[(t)&15] = std::rotl( \
                   w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1)))
#define HB_SHA1_STEP(t, kind, k, a, b, c, d, e)                            \
  e += std::rotl(a, 5) + digest_bool_fn(b, c, d, kind) + k + HB_SHA1_W(t); \
  b = std::rotl(b, 30)
#define HB_SHA1_FIVE(t, kind, k)               \
  HB_SHA1_STEP(t, kind, k, a, b, c, d, e);     \
  HB_SHA1_STEP(t + 1, kind, k, e, a, b, c, d); \
  HB_SHA1_STEP(t + 2, kind, k, d, e, a, b, c); \
  HB_SHA1_STEP(t + 3, kind, k, c, d, e, a, b); \
  HB_SHA1_STEP(t + 4, kind, k, b, c, d, e, a)
#define HB_SHA1_TWENTY(t, kind, k) \
  HB_SHA1_FIVE(t, kind, k);        \
  HB_SHA1_FIVE(t + 5, kind, k);    \
  HB_SHA1_FIVE(t + 10, kind, k);   \
  HB_SHA1_FIVE(t + 15, kind, k)

  HB_SHA1_TWENTY(0, 4, 0x5a827999u);
  HB_SHA1_TWENTY(20, 2, 0x6ed9eba1u);
  HB_SHA1_TWENTY(40, 5, 0x8f1bbcdcu);
  HB_SHA1_TWENTY(60, 2, 0xca62c1d6u);

#undef HB_SHA1_TWENTY
#undef HB_SHA1_FIVE
#undef HB_SHA1_STEP
#undef HB_SHA1_W

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

// The SHA-256 words for the shared SHA-2 block function.
struct Sha256Words {
  using Word = std::uint32_t;
  static constexpr int steps = 64;
  static constexpr std::size_t word_bytes = 4;
  static Word k(int t) { return sha256_k[t]; }
  static Word load(const std::uint8_t *p) { return digest_load_be32(p); }
  static Word big_sigma0(Word x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
  static Word big_sigma1(Word x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
  static Word small_sigma0(Word x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
  static Word small_sigma1(Word x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
};

}  // namespace

// Each compiled twice: portable, and with BMI1/BMI2 where the CPU has them.
void sha1_portable_blocks(std::uint32_t state[5], const std::uint8_t *blocks, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) sha1_block(state, blocks + 64 * n);
}

HB_TARGET_BMI2 void sha1_bmi2_blocks(std::uint32_t state[5], const std::uint8_t *blocks,
                                     std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) sha1_block(state, blocks + 64 * n);
}

void sha256_portable_blocks(std::uint32_t state[8], const std::uint8_t *blocks, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) sha2_block<Sha256Words>(state, blocks + 64 * n);
}

HB_TARGET_BMI2 void sha256_bmi2_blocks(std::uint32_t state[8], const std::uint8_t *blocks,
                                       std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) sha2_block<Sha256Words>(state, blocks + 64 * n);
}
