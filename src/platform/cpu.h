// What the processor offers, asked of CPUID once per process and cached.
// Hardware paths are chosen from these facts at run time; the portable path
// is always present. A fact is true only when the operating system also saves
// the registers it needs (XGETBV for the AVX state, and for AVX-512 also the
// opmask and ZMM state).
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
  bool avx512f;   // AVX-512 Foundation with the opmask and all ZMM state saved
  bool avx512bw;  // AVX-512 byte and word instructions (with avx512f)
  bool avx512vl;  // AVX-512 on 128- and 256-bit registers (with avx512f)
  bool adx;       // ADCX and ADOX
  bool gfni;  // Galois-field instructions on XMM (with sse2); with avx2 or avx512f on wider ones
  bool vaes;  // AES instructions on YMM and ZMM (with aes and avx)
};

// The cached facts of the running processor.
const CpuFacts &cpu_facts();
