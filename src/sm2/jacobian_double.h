// The doubling of a point in Jacobian coordinates on a curve with a = -3
// (the 2001 formulas, with Z' = 2YZ as one product), over a field given
// as four operations on eight-word values in Montgomery form: F::mul(r, a,
// b), F::sqr(r, a), F::add(r, a, b) and F::sub(r, a, b), each with r free to
// be an operand, and F::times(r, a, k) where the field has it. The steps are
// the same for every value; whether they are constant time is the field's
// property. A point with Z = 0 stays at Z = 0.
#pragma once

#include <cstdint>

// r = k a for k = 3, 4 or 8, r free to be a: the field's F::times(r, a, k)
// where it has one, else by sums.
template <class F>
inline void field_times(std::uint32_t *r, const std::uint32_t *a, std::uint32_t k) {
  if constexpr (requires { F::times(r, a, k); }) {
    F::times(r, a, k);
  } else if (k == 3) {
    std::uint32_t t[8];
    F::add(t, a, a);
    F::add(r, t, a);
  } else {
    F::add(r, a, a);
    for (std::uint32_t m = 4; m <= k; m *= 2) F::add(r, r, r);
  }
}

template <class F>
inline void jacobian_double(std::uint32_t *x, std::uint32_t *y, std::uint32_t *z) {
  std::uint32_t delta[8], gamma[8], beta[8], alpha[8], t[8], u[8], s[8];
  // The chain X' and Y' wait for (delta, X -+ delta, alpha, alpha^2, X',
  // Y') alternates with the steps off it, so that a processor running
  // ahead finds independent work beside each step of the chain.
  F::sqr(delta, z);
  F::sqr(gamma, y);
  // alpha = 3 (X - delta)(X + delta)
  F::sub(t, x, delta);
  F::add(u, x, delta);
  F::mul(t, t, u);
  F::mul(beta, x, gamma);
  field_times<F>(alpha, t, 3);
  // Z' = 2 Y Z
  F::mul(s, y, z);
  // X' = alpha^2 - 8 beta
  F::sqr(t, alpha);
  field_times<F>(u, beta, 8);
  field_times<F>(beta, beta, 4);
  F::sub(x, t, u);
  F::add(z, s, s);
  // Y' = alpha (4 beta - X') - 8 gamma^2
  F::sub(t, beta, x);
  F::sqr(gamma, gamma);
  F::mul(t, alpha, t);
  field_times<F>(gamma, gamma, 8);
  F::sub(y, t, gamma);
}
