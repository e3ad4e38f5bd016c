// The digit loops that the files of the signed-number layer share: the
// significant length, and comparison, sums and differences of digit arrays.
#pragma once

#include <cstdint>

#include "rsa/num.h"

inline std::uint32_t rsa_num_used_digits(const RsaNumber *x) {
  std::uint32_t n = x->count;
  while (n > 0 && x->digits[n - 1] == 0) --n;
  return n;
}

[[nodiscard]] inline bool rsa_num_is_zero(const RsaNumber *x) {
  return rsa_num_used_digits(x) == 0;
}

inline int rsa_num_cmp_digits(const std::uint32_t *a, const std::uint32_t *b, std::uint32_t n) {
  while (n-- > 0) {
    if (a[n] != b[n]) return a[n] > b[n] ? 1 : -1;
  }
  return 0;
}

// d[0..n) -= s[0..n); returns the borrow out.
inline std::uint32_t rsa_num_sub_digits(std::uint32_t *d, const std::uint32_t *s, std::uint32_t n) {
  std::uint32_t borrow = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t a = d[i], b = s[i];
    const std::uint32_t t = a - b;
    const std::uint32_t r = t - borrow;
    borrow = (a < b) | (t < borrow);
    d[i] = r;
  }
  return borrow;
}

// d[0..n) += s[0..n); returns the carry out.
inline std::uint32_t rsa_num_add_digits(std::uint32_t *d, const std::uint32_t *s, std::uint32_t n) {
  std::uint32_t carry = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t t = d[i] + carry;
    carry = t < carry;
    const std::uint32_t r = t + s[i];
    carry += r < t;
    d[i] = r;
  }
  return carry;
}
