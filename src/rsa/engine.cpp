#include "rsa/engine.h"

#include "platform/cpu.h"

bool rsa_engine_available(RsaEngine engine) {
  return engine == RsaEngine::portable || cpu_facts().avx2;
}

RsaEngine rsa_engine_best() { return cpu_facts().avx2 ? RsaEngine::avx2 : RsaEngine::portable; }

const char *rsa_engine_name(RsaEngine engine) {
  return engine == RsaEngine::avx2 ? "avx2" : "portable";
}
