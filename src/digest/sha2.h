// SHA-224, SHA-256, SHA-384 and SHA-512 (FIPS 180-4): the two streaming
// states behind the SHA224/SHA256 and SHA384/SHA512 exports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostbridge.h"

// SHA-224 and SHA-256; the output length lives in the context.
struct Sha256Context {
  std::uint32_t byte_count[2];  // message bytes absorbed, low word first
  std::uint32_t state[8];       // H0 to H7
  std::uint8_t buffer[64];      // partial block: byte_count mod 64 bytes
  std::uint8_t is_sha224;       // 1 for SHA-224, 0 for SHA-256
};

// SHA-384 and SHA-512; the output length is chosen at the finish.
struct Sha512Context {
  std::uint64_t bit_count[2];  // message bits absorbed, high half first
  std::uint64_t state[8];      // H0 to H7
  std::uint32_t fill;          // bytes held in buffer, 0 to 127 between calls
  std::uint8_t buffer[128];    // partial block
};

inline constexpr std::size_t sha224_digest_size = HB_SHA224_DIGEST_LENGTH;
inline constexpr std::size_t sha256_digest_size = HB_SHA256_DIGEST_LENGTH;
inline constexpr std::size_t sha384_digest_size = HB_SHA384_DIGEST_LENGTH;
inline constexpr std::size_t sha512_digest_size = HB_SHA512_DIGEST_LENGTH;
// SHA-256 and SHA-512 write the whole state; SHA-224 its first 7 words,
// SHA-384 its first 6.
static_assert(sha256_digest_size == sizeof Sha256Context::state &&
              sha224_digest_size == 7 * sizeof Sha256Context::state[0] &&
              sha512_digest_size == sizeof Sha512Context::state &&
              sha384_digest_size == 6 * sizeof Sha512Context::state[0]);

// Load the initial values of the chosen digest and clear the counts.
void sha224_init(Sha256Context *context);
void sha256_init(Sha256Context *context);
void sha384_init(Sha512Context *context);
void sha512_init(Sha512Context *context);

// -2 if context or data is NULL (also for len 0), else absorb len bytes and
// return 0.
[[nodiscard]] int sha256_update(Sha256Context *context, const std::uint8_t *data,
                                std::uint32_t len);
[[nodiscard]] int sha512_update(Sha512Context *context, const std::uint8_t *data,
                                std::uint32_t len);

// -2 if context or out is NULL (nothing written), else write the digest (28
// or 32 bytes by is_sha224; 48 or 64 bytes by is_sha384) and return 0. The
// padding is built in the context's own block, so nothing can fail. The
// context is spent afterwards.
[[nodiscard]] int sha256_final(Sha256Context *context, std::uint8_t *out);
[[nodiscard]] int sha512_final(Sha512Context *context, std::uint8_t *out, int is_sha384);

// The SHA-512 compression function and its engines: digest/digest_engine.h.
// The AVX2 engines (sha512_avx2.cpp) make the message schedule of up to
// four blocks at once, every W[t] + K[t], step t of block j at
// schedule[4 t + j]; n blocks of it then take their steps in turn, in
// general registers (BMI2) or two words to an XMM register
// (sha512_avx2_i386.cpp, sha512_avx512vl_i386.cpp).
inline constexpr int sha512_schedule_stride = 4;
void sha512_bmi2_scheduled(std::uint64_t state[8], const std::uint64_t *schedule, std::size_t n);
void sha512_avx2_i386_scheduled(std::uint64_t state[8], const std::uint64_t *schedule,
                                std::size_t n);
void sha512_avx512vl_i386_scheduled(std::uint64_t state[8], const std::uint64_t *schedule,
                                    std::size_t n);

// The SHA-512 round constants, FIPS 180-4 section 4.2.3.
alignas(16) extern const std::uint64_t sha512_constants[80];
