// The engines of the SM2 arithmetic on eight-word numbers: one field product
// over p each, the rest of the arithmetic shared. Every engine gives the same
// words as the portable one on every input.
#pragma once

#include <cstdint>

enum class Sm2Engine : std::uint8_t {
  portable,  // 64-bit target: 4 x 64-bit products; 32-bit target: column sums
  adx,       // 64-bit target: the same with MULX and ADCX
  sse2,      // 32-bit target: two 32 x 32-bit products per instruction
  avx2,      // 32-bit target: four per instruction
};

inline constexpr Sm2Engine sm2_engines[] = {Sm2Engine::portable, Sm2Engine::adx, Sm2Engine::sse2,
                                            Sm2Engine::avx2};

// True when this build and CPU can run the engine.
[[nodiscard]] bool sm2_engine_available(Sm2Engine engine);
// The fastest engine this CPU runs, from the cached CPU facts.
Sm2Engine sm2_engine_best();
const char *sm2_engine_name(Sm2Engine engine);
