/*
 * Chooses at run time which implementation of each digest's block function runs, and passes blocks
 * to it. The availability checks turn the CPU facts into a yes or no for an engine; the _best
 * functions ask those checks in order of preference and fall back to portable, which needs nothing
 * special. The _blocks functions then branch on the engine they are handed. No choice is stored
 * here, and the _blocks functions don't test availability, so the caller must pass an engine that
 * the matching check accepts.
 */
#include "digest/digest_engine.h"

#include "platform/cpu.h"

namespace {

// Whether general registers hold a 64-bit word (x86_64) or not (i386).
constexpr bool digest_wide_registers = sizeof(void *) >= sizeof(std::uint64_t);

// Both sets are required because the bmi2 engines use ANDN, which belongs to BMI1, as well as RORX
// from BMI2.
bool digest_bmi2_present() { return cpu_facts().bmi1 && cpu_facts().bmi2; }

}  // namespace

bool md5_engine_available(Md5Engine engine) {
  return engine == Md5Engine::portable || digest_bmi2_present();
}

bool sm3_engine_available(Sm3Engine engine) {
  return engine == Sm3Engine::portable || digest_bmi2_present();
}

bool sha_engine_available(ShaEngine engine) {
  switch (engine) {
    case ShaEngine::portable:
      return true;
    case ShaEngine::bmi2:
      return digest_bmi2_present();
    case ShaEngine::shani:
      // Rests on the SHA instructions alone, not on BMI2: either engine can be available without
      // the other.
      return cpu_facts().sha;
  }
  // Reached only by a value outside the enum, which counts as not available. With no default case,
  // a compiler can warn when a new enumerator is left out of the switch.
  return false;
}

bool sha512_engine_available(Sha512Engine engine) {
  const CpuFacts &f = cpu_facts();
  switch (engine) {
    case Sha512Engine::portable:
      return true;
    case Sha512Engine::bmi2:
      return digest_bmi2_present();
    case Sha512Engine::sse2:
      return f.sse2;
    case Sha512Engine::avx2_bmi2:
      return f.avx2 && digest_bmi2_present();
    case Sha512Engine::avx2_i386:
      // The same test as for avx2_bmi2. Availability ignores the target's register width, so the
      // i386 engines can pass on x86_64 too; the lists in sha512_engine_best are what keep them
      // out there.
      return f.avx2 && digest_bmi2_present();
    case Sha512Engine::avx512vl:
    case Sha512Engine::avx512vl_i386:
    case Sha512Engine::avx512vl_steps:
      return f.avx512vl && f.avx2 && digest_bmi2_present();
  }
  return false;
}

Md5Engine md5_engine_best() {
  return md5_engine_available(Md5Engine::bmi2) ? Md5Engine::bmi2 : Md5Engine::portable;
}

Sm3Engine sm3_engine_best() {
  return sm3_engine_available(Sm3Engine::bmi2) ? Sm3Engine::bmi2 : Sm3Engine::portable;
}

ShaEngine sha_engine_best() {
  // Asked first, so shani wins even where BMI2 is present as well.
  if (sha_engine_available(ShaEngine::shani)) return ShaEngine::shani;
  return sha_engine_available(ShaEngine::bmi2) ? ShaEngine::bmi2 : ShaEngine::portable;
}

Sha512Engine sha512_engine_best() {
  // In order of preference for the target: the engines that keep the words
  // in general registers where those are 64 bits wide, the vector ones else.
  static constexpr Sha512Engine wide[] = {Sha512Engine::avx512vl_steps, Sha512Engine::avx512vl,
                                          Sha512Engine::avx2_bmi2, Sha512Engine::bmi2};
  static constexpr Sha512Engine narrow[] = {Sha512Engine::avx512vl_i386, Sha512Engine::avx2_i386,
                                            Sha512Engine::sse2, Sha512Engine::bmi2};
  // The first available entry wins. With SSE2, AVX2 and BMI2 but no AVX-512VL, the wide list skips
  // two entries and gives avx2_bmi2, while the narrow one gives avx2_i386. With SSE2 and BMI2 but
  // no AVX2, they give bmi2 and sse2.
  if (digest_wide_registers) {
    for (Sha512Engine e : wide)
      if (sha512_engine_available(e)) return e;
  } else {
    for (Sha512Engine e : narrow)
      if (sha512_engine_available(e)) return e;
  }
  return Sha512Engine::portable;
}

const char *md5_engine_name(Md5Engine engine) {
  return engine == Md5Engine::bmi2 ? "bmi2" : "portable";
}

const char *sm3_engine_name(Sm3Engine engine) {
  return engine == Sm3Engine::bmi2 ? "bmi2" : "portable";
}

const char *sha_engine_name(ShaEngine engine) {
  switch (engine) {
    case ShaEngine::portable:
      return "portable";
    case ShaEngine::bmi2:
      return "bmi2";
    case ShaEngine::shani:
      return "shani";
  }
  return "?";
}

const char *sha512_engine_name(Sha512Engine engine) {
  switch (engine) {
    case Sha512Engine::portable:
      return "portable";
    case Sha512Engine::bmi2:
      return "bmi2";
    case Sha512Engine::sse2:
      return "sse2";
    case Sha512Engine::avx2_bmi2:
      return "avx2_bmi2";
    case Sha512Engine::avx2_i386:
      return "avx2_i386";
    case Sha512Engine::avx512vl:
      return "avx512vl";
    case Sha512Engine::avx512vl_i386:
      return "avx512vl_i386";
    case Sha512Engine::avx512vl_steps:
      return "avx512vl_steps";
  }
  return "?";
}

void md5_blocks(Md5Engine engine, std::uint32_t state[4], const std::uint8_t *blocks,
                std::size_t count) {
  // A count of 0 needs no test here: both MD5 engines loop over the blocks and leave the state as
  // it was.
  if (engine == Md5Engine::bmi2)
    md5_bmi2_blocks(state, blocks, count);
  else
    md5_portable_blocks(state, blocks, count);
}

void sm3_blocks(Sm3Engine engine, std::uint32_t state[8], const std::uint8_t *blocks,
                std::size_t count) {
  if (engine == Sm3Engine::bmi2)
    sm3_bmi2_blocks(state, blocks, count);
  else
    sm3_portable_blocks(state, blocks, count);
}

void sha1_blocks(ShaEngine engine, std::uint32_t state[5], const std::uint8_t *blocks,
                 std::size_t count) {
  // Returns before the switch, so an engine is entered with at least one block to work on.
  if (count == 0) return;
  switch (engine) {
    case ShaEngine::portable:
      return sha1_portable_blocks(state, blocks, count);
    case ShaEngine::bmi2:
      return sha1_bmi2_blocks(state, blocks, count);
    case ShaEngine::shani:
      return sha1_shani_blocks(state, blocks, count);
  }
}

void sha256_blocks(ShaEngine engine, std::uint32_t state[8], const std::uint8_t *blocks,
                   std::size_t count) {
  if (count == 0) return;
  switch (engine) {
    case ShaEngine::portable:
      return sha256_portable_blocks(state, blocks, count);
    case ShaEngine::bmi2:
      return sha256_bmi2_blocks(state, blocks, count);
    case ShaEngine::shani:
      return sha256_shani_blocks(state, blocks, count);
  }
}

void sha512_blocks(Sha512Engine engine, std::uint64_t state[8], const std::uint8_t *blocks,
                   std::size_t count) {
  if (count == 0) return;
  // An engine value outside the enum matches no case, and the state is left unchanged with no
  // error reported.
  switch (engine) {
    case Sha512Engine::portable:
      return sha512_portable_blocks(state, blocks, count);
    case Sha512Engine::bmi2:
      return sha512_bmi2_blocks(state, blocks, count);
    case Sha512Engine::sse2:
      return sha512_sse2_blocks(state, blocks, count);
    case Sha512Engine::avx2_bmi2:
      return sha512_avx2_bmi2_blocks(state, blocks, count);
    case Sha512Engine::avx2_i386:
      return sha512_avx2_i386_blocks(state, blocks, count);
    case Sha512Engine::avx512vl:
      return sha512_avx512vl_blocks(state, blocks, count);
    case Sha512Engine::avx512vl_i386:
      return sha512_avx512vl_i386_blocks(state, blocks, count);
    case Sha512Engine::avx512vl_steps:
      return sha512_avx512vl_steps_blocks(state, blocks, count);
  }
}
