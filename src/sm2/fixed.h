// The earlier names of w256.h, w256_field.h and w256_ct.h, for the
// constant-time check (tests/ct) and the timing bench until they call the
// new names; nothing in src/ uses them. Delete with their last user.
#pragma once

#include <cstdint>

#include "sm2/w256_ct.h"
#include "sm2/w256_field.h"

using FixedModulus = W256Modulus;
inline constexpr const W256Modulus &fixed_p = w256_p;
inline constexpr const W256Modulus &fixed_n = w256_n;

inline void fixed_from_bytes(std::uint32_t *r, const std::uint8_t *b) { w256_from_bytes(r, b); }
inline void fixed_to_bytes(const std::uint32_t *a, std::uint8_t *b) { w256_to_bytes(a, b); }
inline void fixed_reduce_once(std::uint32_t *a, const W256Modulus &M) {
  w256_mont_reduce_once(a, M);
}
inline std::uint32_t fixed_mul_base(const std::uint32_t *k, std::uint32_t *x, std::uint32_t *y) {
  return w256_mul_base(sm2_engine_best(), k, x, y);
}
inline std::uint32_t fixed_mul_point(const std::uint32_t *k, const std::uint32_t *px,
                                     const std::uint32_t *py, std::uint32_t *x, std::uint32_t *y) {
  return w256_mul_point(sm2_engine_best(), k, px, py, x, y);
}
inline std::uint32_t fixed_sign_inverse(const std::uint32_t *d, std::uint32_t *inv) {
  return w256_sign_inverse(sm2_engine_best(), d, inv);
}
inline void fixed_sign_s(const std::uint32_t *inv, const std::uint32_t *d, const std::uint32_t *k,
                         const std::uint32_t *r, std::uint32_t *s) {
  w256_sign_s(sm2_engine_best(), inv, d, k, r, s);
}

#include "frame/result.h"
#include "sm2/sm2_operation.h"

// The earlier form of sm2_curve_load: true when the curve was loaded.
[[nodiscard]] inline bool sm2_curve_open(Sm2Curve *curve) { return sm2_curve_load(curve) == hb_ok; }
