// MD5 (RFC 1321): the streaming state behind MD5_Init, MD5_Update and
// MD5_Final.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostbridge.h"

struct Md5Context {
  std::uint32_t bit_count[2];  // message bits absorbed, low word first
  std::uint32_t state[4];      // A, B, C, D
  std::uint8_t buffer[64];     // the block being collected: (bit_count / 8) mod 64 bytes
};

inline constexpr std::size_t md5_digest_size = HB_MD5_DIGEST_LENGTH;
// The digest is the whole state.
static_assert(md5_digest_size == sizeof Md5Context::state);

// Zeroes the context and loads the initial chaining values.
void md5_init(Md5Context *context);
// -2 if context or data is NULL (also for len 0), else absorbs len bytes
// and returns 0.
[[nodiscard]] int md5_update(Md5Context *context, const std::uint8_t *data, std::uint32_t len);
// -2 if context or out is NULL (nothing written), else writes the 16-byte
// digest and returns 0. The padding is built in the context's own block,
// so there is nothing to allocate and nothing else can fail. The context is
// spent afterwards.
[[nodiscard]] int md5_final(Md5Context *context, std::uint8_t *out);

// The compression function and its engines: digest/digest_engine.h.
