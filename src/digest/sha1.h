// SHA-1 (FIPS 180-4): the streaming state behind SHA1_Init, SHA1_Update and
// SHA1_Final.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostbridge.h"

struct Sha1Context {
  std::uint32_t state[5];  // H0 to H4
  // 64-byte blocks compressed so far. Kept 64 bits wide so that the length
  // in the padding stays right past 2^32 blocks (256 GiB).
  std::uint64_t block_count;
  std::uint8_t buffer[64];  // the block being collected
  // Bytes held in buffer: 0 to 63 between calls, since a block is compressed
  // as soon as it is complete.
  std::int32_t fill;
};

inline constexpr std::size_t sha1_digest_size = HB_SHA1_DIGEST_LENGTH;
// The digest is the whole state.
static_assert(sha1_digest_size == sizeof Sha1Context::state);

// Loads H0 to H4 and clears the counts.
void sha1_init(Sha1Context *context);
// -2 if context is NULL. A NULL data absorbs nothing and returns 0 (this
// digest alone accepts it); else absorbs len bytes and returns 0.
[[nodiscard]] int sha1_update(Sha1Context *context, const std::uint8_t *data, std::uint32_t len);
// -2 if context or out is NULL (nothing written), else writes the 20-byte
// digest and returns 0. The padding is built in the context's own block.
[[nodiscard]] int sha1_final(Sha1Context *context, std::uint8_t *out);
