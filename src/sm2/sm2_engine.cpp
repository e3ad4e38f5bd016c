/*
 * Picks the field-product engine for the eight-word SM2 arithmetic from the build target and the
 * CPU facts; callers pass the choice on to the point multiplications.
 */
#include "sm2/sm2_engine.h"

#include "platform/cpu.h"

bool sm2_engine_available(Sm2Engine engine) {
  const CpuFacts &f = cpu_facts();
  switch (engine) {
    case Sm2Engine::portable:
      return true;
#if defined(__x86_64__)
    case Sm2Engine::adx:
      // MULX comes with BMI2 and ADCX with ADX, so one flag alone is not enough.
      return f.adx && f.bmi2;
    case Sm2Engine::sse2:
    case Sm2Engine::avx2:
      return false;
#else
    case Sm2Engine::adx:
      return false;
    case Sm2Engine::sse2:
      return f.sse2;
    case Sm2Engine::avx2:
      return f.avx2;
#endif
  }
  return false;
}

// The static is initialised once, on the first call, even with several threads; portable ends the
// chain because it is available in every build.
Sm2Engine sm2_engine_best() {
  // On the 32-bit target a column sum fits no general register pair, and the
  // vector lanes are faster than carry chains through memory.
  static const Sm2Engine best = sm2_engine_available(Sm2Engine::adx)    ? Sm2Engine::adx
                                : sm2_engine_available(Sm2Engine::avx2) ? Sm2Engine::avx2
                                : sm2_engine_available(Sm2Engine::sse2) ? Sm2Engine::sse2
                                                                        : Sm2Engine::portable;
  return best;
}

const char *sm2_engine_name(Sm2Engine engine) {
  switch (engine) {
    case Sm2Engine::portable:
      return "portable";
    case Sm2Engine::adx:
      return "adx";
    case Sm2Engine::sse2:
      return "sse2";
    case Sm2Engine::avx2:
      return "avx2";
  }
  return "unknown";
}
