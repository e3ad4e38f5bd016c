// The engines of the RSA digit loops: portable code, or AVX2 where the CPU
// facts report it. Every engine gives the same digits on every input; the
// operations take the engine, so that tests hold each to the portable one.
#pragma once

#include <cstdint>

enum class RsaEngine : std::uint8_t { portable, avx2 };

// Every engine, the portable one first.
inline constexpr RsaEngine rsa_engines[] = {RsaEngine::portable, RsaEngine::avx2};

// true when this processor can run the engine.
[[nodiscard]] bool rsa_engine_available(RsaEngine engine);
// The fastest engine available, from the cached CPU facts.
RsaEngine rsa_engine_best();
// "portable" or "avx2".
const char *rsa_engine_name(RsaEngine engine);
