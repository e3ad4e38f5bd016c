#include <cstring>

#include "digest/digest.h"
#include "digest/digest_engine.h"
#include "digest/sha2.h"
#include "frame/result.h"

namespace {

void sha256_start(Sha256Context *context, const std::uint32_t (&initial)[8],
                  std::uint8_t is_sha224) {
  context->byte_count[0] = 0;
  context->byte_count[1] = 0;
  std::memcpy(context->state, initial, sizeof initial);
  context->is_sha224 = is_sha224;
}

void sha256_compress(Sha256Context *context, const std::uint8_t *blocks, std::size_t count) {
  sha256_blocks(sha_engine_best(), context->state, blocks, count);
}

}  // namespace

void sha224_init(Sha256Context *context) {
  // FIPS 180-4 section 5.3.2.
  static constexpr std::uint32_t initial[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                               0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
  sha256_start(context, initial, 1);
}

void sha256_init(Sha256Context *context) {
  // FIPS 180-4 section 5.3.3.
  static constexpr std::uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  sha256_start(context, initial, 0);
}

int sha256_update(Sha256Context *context, const std::uint8_t *data, std::uint32_t len) {
  if (context == nullptr || data == nullptr) return hb_bad_argument;
  const std::size_t used = digest_count_add(context->byte_count, len);

  digest_absorb<64>(
      context->buffer, used, data, len,
      [context](const std::uint8_t *b, std::size_t n) { sha256_compress(context, b, n); });
  return hb_ok;
}

int sha256_final(Sha256Context *context, std::uint8_t *out) {
  if (context == nullptr || out == nullptr) return hb_bad_argument;
  const std::uint64_t bytes = digest_count_total(context->byte_count);
  digest_pad<64>(context->buffer, bytes & 63, 8, [context](const std::uint8_t *b, std::size_t n) {
    sha256_compress(context, b, n);
  });
  digest_store_be64(context->buffer + 56, bytes << 3);
  sha256_compress(context, context->buffer, 1);
  const int words = context->is_sha224 ? 7 : 8;
  for (int j = 0; j < words; ++j) digest_store_be32(out + 4 * j, context->state[j]);
  return hb_ok;
}
