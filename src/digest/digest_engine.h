// The engines of the block functions, one enum per digest, chosen at run
// time from the cached CPU facts; every engine gives the state of the
// portable one. The streaming routines take <digest>_engine_best(); tests
// pass each engine the processor has.
#pragma once

#include <cstddef>
#include <cstdint>

// MD5 and SM3: portable code, and the same code compiled for BMI1/BMI2
// (ANDN and RORX write a new register and save the copies of the sigma and
// step functions).
enum class Md5Engine : std::uint8_t { portable, bmi2 };
enum class Sm3Engine : std::uint8_t { portable, bmi2 };
// SHA-1 and SHA-256: as above, or the processor's SHA instructions.
enum class ShaEngine : std::uint8_t { portable, bmi2, shani };
// SHA-512 (and SHA-384):
//   portable, bmi2  the words in general registers;
//   sse2            one word to an SSE2 lane, for targets whose general
//                   registers are narrower than the words;
//   avx2_bmi2       the schedule of four blocks in AVX2 registers, the
//                   first block's steps (BMI2) beside the making of it;
//   avx2_i386       the same schedule, the steps two words to an XMM
//                   register (eight registers, the 32-bit target);
//   avx512vl        as avx2_bmi2 with AVX-512VL's rotates in the schedule;
//   avx512vl_i386   as avx2_i386 with AVX-512VL's rotates in the schedule
//                   and the steps;
//   avx512vl_steps  from nine blocks on, the steps in XMM registers too, a
//                   word to a register (VPRORQ, VPTERNLOGQ), each pair of
//                   blocks' schedule made beside the pair before; fewer
//                   blocks as avx512vl.
// The vector engines take BMI2 too (every processor with AVX2 has it).
enum class Sha512Engine : std::uint8_t {
  portable,
  bmi2,
  sse2,
  avx2_bmi2,
  avx2_i386,
  avx512vl,
  avx512vl_i386,
  avx512vl_steps
};

// How many engines each enum names (the last one's value + 1), for walking
// them all.
inline constexpr int md5_engine_count = static_cast<int>(Md5Engine::bmi2) + 1;
inline constexpr int sm3_engine_count = static_cast<int>(Sm3Engine::bmi2) + 1;
inline constexpr int sha_engine_count = static_cast<int>(ShaEngine::shani) + 1;
inline constexpr int sha512_engine_count = static_cast<int>(Sha512Engine::avx512vl_steps) + 1;

// true when this processor can run the engine.
bool md5_engine_available(Md5Engine engine);
bool sm3_engine_available(Sm3Engine engine);
bool sha_engine_available(ShaEngine engine);
bool sha512_engine_available(Sha512Engine engine);
// The fastest engine this processor runs for the target.
Md5Engine md5_engine_best();
Sm3Engine sm3_engine_best();
ShaEngine sha_engine_best();
Sha512Engine sha512_engine_best();
// A short lower-case name ("portable", "bmi2", ...).
const char *md5_engine_name(Md5Engine engine);
const char *sm3_engine_name(Sm3Engine engine);
const char *sha_engine_name(ShaEngine engine);
const char *sha512_engine_name(Sha512Engine engine);

// count whole blocks (64 bytes; 128 for SHA-512) into the chaining values.
void md5_blocks(Md5Engine engine, std::uint32_t state[4], const std::uint8_t *blocks,
                std::size_t count);
void sm3_blocks(Sm3Engine engine, std::uint32_t state[8], const std::uint8_t *blocks,
                std::size_t count);
void sha1_blocks(ShaEngine engine, std::uint32_t state[5], const std::uint8_t *blocks,
                 std::size_t count);
void sha256_blocks(ShaEngine engine, std::uint32_t state[8], const std::uint8_t *blocks,
                   std::size_t count);
void sha512_blocks(Sha512Engine engine, std::uint64_t state[8], const std::uint8_t *blocks,
                   std::size_t count);

// SHA-256 round constants, aligned for vector loads.
alignas(16) extern const std::uint32_t sha256_k[64];

// The engines themselves.
void md5_portable_blocks(std::uint32_t state[4], const std::uint8_t *blocks, std::size_t count);
void md5_bmi2_blocks(std::uint32_t state[4], const std::uint8_t *blocks, std::size_t count);
void sm3_portable_blocks(std::uint32_t state[8], const std::uint8_t *blocks, std::size_t count);
void sm3_bmi2_blocks(std::uint32_t state[8], const std::uint8_t *blocks, std::size_t count);
void sha1_portable_blocks(std::uint32_t state[5], const std::uint8_t *blocks, std::size_t count);
void sha1_bmi2_blocks(std::uint32_t state[5], const std::uint8_t *blocks, std::size_t count);
void sha1_shani_blocks(std::uint32_t state[5], const std::uint8_t *blocks, std::size_t count);
void sha256_portable_blocks(std::uint32_t state[8], const std::uint8_t *blocks, std::size_t count);
void sha256_bmi2_blocks(std::uint32_t state[8], const std::uint8_t *blocks, std::size_t count);
void sha256_shani_blocks(std::uint32_t state[8], const std::uint8_t *blocks, std::size_t count);
void sha512_portable_blocks(std::uint64_t state[8], const std::uint8_t *blocks, std::size_t count);
void sha512_bmi2_blocks(std::uint64_t state[8], const std::uint8_t *blocks, std::size_t count);
void sha512_sse2_blocks(std::uint64_t state[8], const std::uint8_t *blocks, std::size_t count);
void sha512_avx2_bmi2_blocks(std::uint64_t state[8], const std::uint8_t *blocks, std::size_t count);
void sha512_avx2_i386_blocks(std::uint64_t state[8], const std::uint8_t *blocks, std::size_t count);
void sha512_avx512vl_blocks(std::uint64_t state[8], const std::uint8_t *blocks, std::size_t count);
void sha512_avx512vl_i386_blocks(std::uint64_t state[8], const std::uint8_t *blocks,
                                 std::size_t count);
void sha512_avx512vl_steps_blocks(std::uint64_t state[8], const std::uint8_t *blocks,
                                  std::size_t count);
