#include "digest/md5.h"

#include <cstring>

#include "digest/digest.h"
#include "digest/digest_engine.h"
#include "frame/result.h"
#include "platform/target.h"

namespace {

// T[i] = floor(2^32 * |sin(i + 1)|), RFC 1321 section 3.4.
constexpr std::uint32_t md5_t[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// One step: a = b + ((a + f(b, c, d) + X[k] + T[i]) <<< s).
#define HB_MD5_STEP(kind, a, b, c, d, k, s, i) \
  a = b + std::rotl(                           \
              a + digest_load_le32(block + 4 * (k)) + md5_t[i] + digest_bool_fn(b, c, d, kind), s)
// G's two terms never share a bit, so their OR is their sum: adding the
// term without b first keeps b, the word computed last, on a shorter path.
#define HB_MD5_STEP_G(a, b, c, d, k, s, i) \
  a = b + std::rotl(a + digest_load_le32(block + 4 * (k)) + md5_t[i] + (c & ~d) + (b & d), s)

// The block function, compiled twice: portable, and with BMI1/BMI2.
[[gnu::always_inline]] inline void md5_block(std::uint32_t state[4], const std::uint8_t *block) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // Round 1: k = i, rotations 7, 12, 17, 22.
  for (int i = 0; i < 16; i += 4) {
    HB_MD5_STEP(0, a, b, c, d, i, 7, i);
    HB_MD5_STEP(0, d, a, b, c, i + 1, 12, i + 1);
    HB_MD5_STEP(0, c, d, a, b, i + 2, 17, i + 2);
    HB_MD5_STEP(0, b, c, d, a, i + 3, 22, i + 3);
  }
  // Round 2: k = 1 + 5i mod 16, rotations 5, 9, 14, 20.
  for (int i = 16; i < 32; i += 4) {
    HB_MD5_STEP_G(a, b, c, d, (5 * i + 1) & 15, 5, i);
    HB_MD5_STEP_G(d, a, b, c, (5 * i + 6) & 15, 9, i + 1);
    HB_MD5_STEP_G(c, d, a, b, (5 * i + 11) & 15, 14, i + 2);
    HB_MD5_STEP_G(b, c, d, a, (5 * i + 16) & 15, 20, i + 3);
  }
  // Round 3: k = 5 + 3i mod 16, rotations 4, 11, 16, 23.
  for (int i = 32; i < 48; i += 4) {
    HB_MD5_STEP(2, a, b, c, d, (3 * i + 5) & 15, 4, i);
    HB_MD5_STEP(2, d, a, b, c, (3 * i + 8) & 15, 11, i + 1);
    HB_MD5_STEP(2, c, d, a, b, (3 * i + 11) & 15, 16, i + 2);
    HB_MD5_STEP(2, b, c, d, a, (3 * i + 14) & 15, 23, i + 3);
  }
  // Round 4: k = 7i mod 16, rotations 6, 10, 15, 21.
  for (int i = 48; i < 64; i += 4) {
    HB_MD5_STEP(3, a, b, c, d, (7 * i) & 15, 6, i);
    HB_MD5_STEP(3, d, a, b, c, (7 * i + 7) & 15, 10, i + 1);
    HB_MD5_STEP(3, c, d, a, b, (7 * i + 14) & 15, 15, i + 2);
    HB_MD5_STEP(3, b, c, d, a, (7 * i + 21) & 15, 21, i + 3);
  }

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef HB_MD5_STEP
#undef HB_MD5_STEP_G

}  // namespace

void md5_portable_blocks(std::uint32_t state[4], const std::uint8_t *blocks, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) md5_block(state, blocks + 64 * n);
}

HB_TARGET_BMI2 void md5_bmi2_blocks(std::uint32_t state[4], const std::uint8_t *blocks,
                                    std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) md5_block(state, blocks + 64 * n);
}

void md5_init(Md5Context *context) {
  std::memset(context, 0, sizeof *context);
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
}

int md5_update(Md5Context *context, const std::uint8_t *data, std::uint32_t len) {
  if (context == nullptr || data == nullptr) return hb_bad_argument;
  const std::size_t used = (context->bit_count[0] >> 3) & 63;
  const std::uint32_t low = context->bit_count[0] + (len << 3);
  if (low < context->bit_count[0]) ++context->bit_count[1];
  context->bit_count[0] = low;
  context->bit_count[1] += len >> 29;

  digest_absorb<64>(context->buffer, used, data, len,
                    [context](const std::uint8_t *b, std::size_t n) {
                      md5_blocks(md5_engine_best(), context->state, b, n);
                    });
  return hb_ok;
}

int md5_final(Md5Context *context, std::uint8_t *out) {
  if (context == nullptr || out == nullptr) return hb_bad_argument;
  const std::size_t used = (context->bit_count[0] >> 3) & 63;
  digest_pad<64>(context->buffer, used, 8, [context](const std::uint8_t *b, std::size_t n) {
    md5_blocks(md5_engine_best(), context->state, b, n);
  });
  digest_store_le32(context->buffer + 56, context->bit_count[0]);
  digest_store_le32(context->buffer + 60, context->bit_count[1]);
  md5_blocks(md5_engine_best(), context->state, context->buffer, 1);
  for (int j = 0; j < 4; ++j) digest_store_le32(out + 4 * j, context->state[j]);
  return hb_ok;
}
