#include "digest/sha_engine.h"

#include "digest/bmi2.h"

bool sha_engine_available(ShaEngine engine) {
  return engine == ShaEngine::soft || sha_ni_supported();
}

ShaEngine sha_engine_best() {
  // The processor does not change under a running program: choose once.
  static const ShaEngine best = sha_ni_supported() ? ShaEngine::ni : ShaEngine::soft;
  return best;
}

void sha1_blocks(ShaEngine engine, std::uint32_t state[5], const std::uint8_t *blocks,
                 std::size_t count) {
  if (count == 0) return;
  if (engine == ShaEngine::ni)
    sha1_ni_blocks(state, blocks, count);
  else if (digest_has_bmi2())
    sha1_soft_bmi2_blocks(state, blocks, count);
  else
    sha1_soft_blocks(state, blocks, count);
}

void sha256_blocks(ShaEngine engine, std::uint32_t state[8], const std::uint8_t *blocks,
                   std::size_t count) {
  if (count == 0) return;
  if (engine == ShaEngine::ni)
    sha256_ni_blocks(state, blocks, count);
  else if (digest_has_bmi2())
    sha256_soft_bmi2_blocks(state, blocks, count);
  else
    sha256_soft_blocks(state, blocks, count);
}
