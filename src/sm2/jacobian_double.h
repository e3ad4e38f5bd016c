// The doubling of a point in Jacobian coordinates on a curve with a = -3
// (the 2001 formulas, Z' = (Y + Z)^2 - Y^2 - Z^2 = 2YZ), over a field given
// as four operations on eight-word values in Montgomery form: F::mul(r, a,
// b), F::sqr(r, a), F::add(r, a, b) and F::sub(r, a, b), each with r free to
// be an operand. The steps are the same for every value; whether they are
// constant time is the field's property. A point with Z = 0 stays at Z = 0.
#pragma once

#include <cstdint>

template <class F>
inline void jacobian_double(std::uint32_t *x, std::uint32_t *y, std::uint32_t *z) {
  std::uint32_t delta[8], gamma[8], beta[8], alpha[8], t[8], u[8];
  F::sqr(delta, z);
  F::sqr(gamma, y);
  F::mul(beta, x, gamma);
  // alpha = 3 (X - delta)(X + delta)
  F::sub(t, x, delta);
  F::add(u, x, delta);
  F::mul(t, t, u);
  F::add(alpha, t, t);
  F::add(alpha, alpha, t);
  // Z' = (Y + Z)^2 - gamma - delta
  F::add(t, y, z);
  F::sqr(t, t);
  F::sub(t, t, gamma);
  F::sub(z, t, delta);
  // X' = alpha^2 - 8 beta
  F::add(beta, beta, beta);
  F::add(beta, beta, beta);  // 4 beta
  F::sqr(t, alpha);
  F::add(u, beta, beta);
  F::sub(x, t, u);
  // Y' = alpha (4 beta - X') - 8 gamma^2
  F::sub(t, beta, x);
  F::mul(t, alpha, t);
  F::sqr(gamma, gamma);
  F::add(gamma, gamma, gamma);
  F::add(gamma, gamma, gamma);
  F::add(gamma, gamma, gamma);
  F::sub(y, t, gamma);
}
