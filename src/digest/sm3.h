// SM3 (GB/T 32905-2016): the 256-bit hash behind SM3_Init, SM3_Update and
// SM3_Final, and the internal operations that other parts of the library
// hash with. This header stands on its own.
//
// Use: put an Sm3Context wherever it suits (stack or heap), sm3_init it,
// sm3_update it any number of times with any split of the message, then
// sm3_final it into 32 bytes of room. Or hash one buffer with sm3_digest.
// None of these allocates memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostbridge.h"

struct Sm3Context {
  std::uint32_t byte_count[2];  // message bytes absorbed, low word first
  std::uint32_t state[8];       // the chaining value V0 to V7
  std::uint8_t buffer[64];      // partial block: byte_count mod 64 bytes
};

inline constexpr std::size_t sm3_digest_size = HB_SM3_DIGEST_LENGTH;
// The digest is the whole chaining value.
static_assert(sm3_digest_size == sizeof Sm3Context::state);

// -2 if context is NULL, else clears the count, loads the initial value
// and returns 0. The buffer is not touched.
[[nodiscard]] int sm3_init(Sm3Context *context);
// -2 if context or data is NULL (also for len 0), else absorbs len bytes
// and returns 0.
[[nodiscard]] int sm3_update(Sm3Context *context, const std::uint8_t *data, std::uint32_t len);
// -2 if context or out is NULL (nothing written), else writes the 32-byte
// digest (V0 to V7, big-endian) to out and returns 0. The padding is built
// in the context's own block, so nothing can fail. The context is spent
// afterwards (a new digest needs sm3_init) and is not released.
[[nodiscard]] int sm3_final(Sm3Context *context, std::uint8_t *out);
// The digest of len bytes at data into 32 bytes at out: -2 if data or out
// is NULL (also for len 0), else 0. Works on a context of its own on the
// stack and wipes it afterwards.
[[nodiscard]] int sm3_digest(const std::uint8_t *data, std::uint32_t len, std::uint8_t *out);

// The compression function and its engines: digest/digest_engine.h.
