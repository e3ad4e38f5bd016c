// Each engine's instances of the eight-word algorithms (w256_kernels.h),
// one set per engine this target builds; the operations of w256_field.h,
// w256_ct.h and w256_verify.h choose among them by their engine argument.
#pragma once

#include <cstdint>

#include "sm2/sm2_engine.h"

#define W256_DECLARE_ENGINE(n)                                                                   \
  void w256_p_mul_##n(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b);         \
  void w256_p_sqr_##n(std::uint32_t *r, const std::uint32_t *a);                                 \
  void w256_p_add_##n(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b);         \
  void w256_p_sub_##n(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b);         \
  void w256_p_times_##n(std::uint32_t *r, const std::uint32_t *a, std::uint32_t k);              \
  void w256_n_mul_##n(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b);         \
  void w256_sign_s_##n(const std::uint32_t *inv, const std::uint32_t *d, const std::uint32_t *k, \
                       const std::uint32_t *r, std::uint32_t *s);                                \
  void w256_double_point_##n(std::uint32_t *x, std::uint32_t *y, std::uint32_t *z);              \
  std::uint32_t w256_mul_base_##n(const std::uint32_t *k, std::uint32_t *x, std::uint32_t *y);   \
  std::uint32_t w256_mul_point_##n(const std::uint32_t *k, const std::uint32_t *px,              \
                                   const std::uint32_t *py, std::uint32_t *x, std::uint32_t *y); \
  bool w256_verify_mul2_##n(const std::uint32_t *u1, const std::uint32_t *u2,                    \
                            const std::uint32_t *px, const std::uint32_t *py, std::uint32_t *x,  \
                            std::uint32_t *z);

W256_DECLARE_ENGINE(portable)
#if defined(__x86_64__)
W256_DECLARE_ENGINE(adx)
#else
W256_DECLARE_ENGINE(sse2)
W256_DECLARE_ENGINE(avx2)
#endif
#undef W256_DECLARE_ENGINE

// Calls the engine's instance of an algorithm: W256_DISPATCH(engine,
// w256_mul_base, (k, x, y)). An engine this target lacks runs the portable
// one (sm2_engine_available says which exist).
#if defined(__x86_64__)
#define W256_DISPATCH(engine, fn, args) \
  ((engine) == Sm2Engine::adx ? fn##_adx args : fn##_portable args)
#else
#define W256_DISPATCH(engine, fn, args)           \
  ((engine) == Sm2Engine::avx2   ? fn##_avx2 args \
   : (engine) == Sm2Engine::sse2 ? fn##_sse2 args \
                                 : fn##_portable args)
#endif
