#include "digest/sha1.h"

#include <cstring>

#include "digest/digest.h"
#include "digest/digest_engine.h"
#include "frame/result.h"

namespace {

void sha1_compress(Sha1Context *context, const std::uint8_t *blocks, std::size_t count) {
  sha1_blocks(sha_engine_best(), context->state, blocks, count);
  context->block_count += count;
}

}  // namespace

void sha1_init(Sha1Context *context) {
  static constexpr std::uint32_t initial[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476,
                                               0xc3d2e1f0};
  std::memcpy(context->state, initial, sizeof initial);
  context->block_count = 0;
  context->fill = 0;
}

int sha1_update(Sha1Context *context, const std::uint8_t *data, std::uint32_t len) {
  if (context == nullptr) return hb_bad_argument;
  if (data == nullptr) return hb_ok;
  const std::size_t used = static_cast<std::size_t>(context->fill);
  context->fill = static_cast<std::int32_t>(digest_absorb<64>(
      context->buffer, used, data, len,
      [context](const std::uint8_t *b, std::size_t n) { sha1_compress(context, b, n); }));
  return hb_ok;
}

int sha1_final(Sha1Context *context, std::uint8_t *out) {
  if (context == nullptr || out == nullptr) return hb_bad_argument;
  const std::size_t used = static_cast<std::size_t>(context->fill);
  const std::uint64_t bits = (context->block_count * 64 + used) * 8;
  digest_pad<64>(context->buffer, used, 8,
                 [context](const std::uint8_t *b, std::size_t n) { sha1_compress(context, b, n); });
  digest_store_be64(context->buffer + 56, bits);
  sha1_compress(context, context->buffer, 1);
  context->fill = 0;
  for (int j = 0; j < 5; ++j) digest_store_be32(out + 4 * j, context->state[j]);
  return hb_ok;
}
