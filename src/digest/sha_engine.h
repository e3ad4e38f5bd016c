// The block functions of SHA-1 and SHA-256 come in two engines: portable
// code, or the processor's SHA instructions where the CPU facts report them.
// Both give identical state; the streaming routines use the best one.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ShaEngine : std::uint8_t { soft, ni };

// true when this processor can run the engine.
bool sha_engine_available(ShaEngine engine);
// ni where available, else soft; chosen once per process.
ShaEngine sha_engine_best();

// count whole 64-byte blocks into the chaining values.
void sha1_blocks(ShaEngine engine, std::uint32_t state[5], const std::uint8_t *blocks,
                 std::size_t count);
void sha256_blocks(ShaEngine engine, std::uint32_t state[8], const std::uint8_t *blocks,
                   std::size_t count);

// SHA-256 round constants, aligned for vector loads.
alignas(16) extern const std::uint32_t sha256_k[64];

// The engines themselves (sha_soft.cpp, sha_ni.cpp). The portable engine
// comes compiled twice; the soft engine runs the BMI1/BMI2 build where the
// processor has them (digest_has_bmi2).
void sha1_soft_blocks(std::uint32_t state[5], const std::uint8_t *blocks, std::size_t count);
void sha1_soft_bmi2_blocks(std::uint32_t state[5], const std::uint8_t *blocks, std::size_t count);
void sha256_soft_blocks(std::uint32_t state[8], const std::uint8_t *blocks, std::size_t count);
void sha256_soft_bmi2_blocks(std::uint32_t state[8], const std::uint8_t *blocks, std::size_t count);
bool sha_ni_supported();
void sha1_ni_blocks(std::uint32_t state[5], const std::uint8_t *blocks, std::size_t count);
void sha256_ni_blocks(std::uint32_t state[8], const std::uint8_t *blocks, std::size_t count);
