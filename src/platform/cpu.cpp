#include "platform/cpu.h"

#include <cpuid.h>

namespace {

unsigned long long cpu_xcr0() {
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<unsigned long long>(hi) << 32) | lo;
}

CpuFacts cpu_ask() {
  CpuFacts f{};
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  f.sse2 = (d & bit_SSE2) != 0;
  f.ssse3 = (c & bit_SSSE3) != 0;
  f.sse41 = (c & bit_SSE4_1) != 0;
  f.aes = (c & bit_AES) != 0 && f.sse2;
  const bool osxsave = (c & bit_OSXSAVE) != 0;
  const unsigned long long xcr0 = osxsave ? cpu_xcr0() : 0;
  const bool ymm_saved = (xcr0 & 6u) == 6u;
  // XMM and YMM (bits 1, 2), the opmask registers, the upper halves of
  // ZMM0-15 and ZMM16-31 (bits 5, 6, 7).
  const bool zmm_saved = (xcr0 & 0xE6u) == 0xE6u;
  f.avx = (c & bit_AVX) != 0 && ymm_saved;
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  __cpuid_count(7, 0, a, b, c, d);
  f.sha = (b & bit_SHA) != 0 && f.ssse3 && f.sse41;
  f.bmi1 = (b & bit_BMI) != 0;
  f.bmi2 = (b & bit_BMI2) != 0;
  f.avx2 = (b & bit_AVX2) != 0 && f.avx;
  f.avx512f = (b & bit_AVX512F) != 0 && f.avx && zmm_saved;
  f.avx512bw = (b & bit_AVX512BW) != 0 && f.avx512f;
  f.avx512vl = (b & bit_AVX512VL) != 0 && f.avx512f;
  f.adx = (b & bit_ADX) != 0;
  f.gfni = (c & bit_GFNI) != 0 && f.sse2;
  f.vaes = (c & bit_VAES) != 0 && f.aes && f.avx;
  return f;
}

}  // namespace

const CpuFacts &cpu_facts() {
  // The processor does not change under a running program.
  static const CpuFacts facts = cpu_ask();
  return facts;
}
