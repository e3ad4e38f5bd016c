// The instruction sets a function may use beyond the build's baseline, one
// macro per set. A function marked with one runs only after cpu_facts() has
// said the set is there; every engine keeps a portable path beside it.
#pragma once

#define HB_TARGET_SSE2 __attribute__((target("sse2")))
#define HB_TARGET_BMI2 __attribute__((target("bmi,bmi2")))
#define HB_TARGET_ADX __attribute__((target("adx,bmi,bmi2")))
#define HB_TARGET_AESNI __attribute__((target("aes,sse2")))
#define HB_TARGET_AESNI_SSSE3 __attribute__((target("aes,ssse3")))
#define HB_TARGET_AESNI_AVX2 __attribute__((target("aes,avx2")))
#define HB_TARGET_SHANI __attribute__((target("sha,sse4.1,ssse3")))
#define HB_TARGET_AVX2 __attribute__((target("avx2")))
#define HB_TARGET_AVX2_BMI2 __attribute__((target("avx2,bmi,bmi2")))
#define HB_TARGET_AVX512VL __attribute__((target("avx512f,avx512vl")))
#define HB_TARGET_AVX512VL_BMI2 __attribute__((target("avx2,avx512f,avx512vl,bmi,bmi2")))
#define HB_TARGET_AVX512BW __attribute__((target("avx512f,avx512bw,avx512vl")))
#define HB_TARGET_GFNI_AVX2 __attribute__((target("gfni,avx2")))
#define HB_TARGET_GFNI_AVX512 __attribute__((target("gfni,avx512f,avx512bw,avx512vl")))
