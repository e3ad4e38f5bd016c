// What the processor offers, asked of CPUID once per process and cached.
// Hardware paths are chosen from these facts at run time; the portable path
// is always present. A fact is true only when the operating system also saves
// the registers it needs (XGETBV for the AVX state).
#pragma once

struct CpuFacts {
  bool sse2;
  bool ssse3;
  bool sse41;
  bool aes;  // AES-NI (with PCLMULQDQ not required)
  bool sha;  // SHA extensions
  bool bmi1;
  bool bmi2;
  bool avx;  // AVX with the YMM state saved by the system
  bool avx2;
};

// The cached facts of the running processor.
const CpuFacts &cpu_facts();
