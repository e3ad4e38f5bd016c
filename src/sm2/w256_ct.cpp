/*
 * Forwards the secret-scalar operations to the chosen engine's instance and computes the signing
 * inverse itself, without an engine.
 */
#include "sm2/w256_ct.h"

#include "frame/scratch.h"
#include "sm2/w256_engine.h"
#include "sm2/w256_inverse.h"

std::uint32_t w256_mul_base(Sm2Engine engine, const std::uint32_t *k, std::uint32_t *x,
                            std::uint32_t *y) {
  return W256_DISPATCH(engine, w256_mul_base, (k, x, y));
}

std::uint32_t w256_mul_point(Sm2Engine engine, const std::uint32_t *k, const std::uint32_t *px,
                             const std::uint32_t *py, std::uint32_t *x, std::uint32_t *y) {
  return W256_DISPATCH(engine, w256_mul_point, (k, px, py, x, y));
}

void w256_double_point(Sm2Engine engine, std::uint32_t *x, std::uint32_t *y, std::uint32_t *z) {
  W256_DISPATCH(engine, w256_double_point, (x, y, z));
}

std::uint32_t w256_sign_inverse(const std::uint32_t *d, std::uint32_t *inv) {
  static constexpr std::uint32_t one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  std::uint32_t d1[8];
  // Addition is the same in plain and Montgomery form, so plain d works here; d = n - 1 sums to n,
  // which the single subtraction turns into 0.
  w256_mont_add(d1, d, one, w256_n);
  const std::uint32_t none_mask = w256_mask_zero(d1);
  // Runs even when d1 is zero, so that no branch depends on d; the returned mask reports that
  // case.
  w256_invert(inv, d1, one, w256_n_words);
  secure_wipe(d1, sizeof d1);
  return none_mask;
}

void w256_sign_s(Sm2Engine engine, const std::uint32_t *inv, const std::uint32_t *d,
                 const std::uint32_t *k, const std::uint32_t *r, std::uint32_t *s) {
  W256_DISPATCH(engine, w256_sign_s, (inv, d, k, r, s));
}
