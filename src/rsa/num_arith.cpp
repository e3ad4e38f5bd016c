// Comparison, sums and products of the signed numbers, and the digit loops
// under them.
#include <cstring>
#include <utility>

#include "frame/scratch.h"
#include "rsa/num.h"
#include "rsa/num_digits.h"

namespace {

using u32 = std::uint32_t;

// d + s x b + carry, with s split into halves once by the caller; carry
// receives the high digit (the sum never exceeds two digits).
inline u32 mul_add_step(u32 s0, u32 s1, u32 b, u32 d, u32 &carry) {
  const u32 b0 = b & 0xFFFFu, b1 = b >> 16;
  const u32 p00 = s0 * b0, p01 = s0 * b1, p10 = s1 * b0, p11 = s1 * b1;
  const u32 mid = p01 + p10;
  u32 hi = p11 + (mid >> 16) + (mid < p01 ? 0x10000u : 0u);
  u32 lo = p00 + (mid << 16);
  hi += lo < p00;
  lo += d;
  hi += lo < d;
  lo += carry;
  hi += lo < carry;
  carry = hi;
  return lo;
}

// K consecutive steps, written out by the compiler: the unrolled blocks.
template <u32... K>
inline void mul_add_block(u32 *d, const u32 *b, u32 s0, u32 s1, u32 &carry,
                          std::integer_sequence<u32, K...>) {
  ((d[K] = mul_add_step(s0, s1, b[K], d[K], carry)), ...);
}

}  // namespace

void rsa_num_mul_add(u32 *d, const u32 *b, u32 n, u32 s) {
  const u32 s0 = s & 0xFFFFu, s1 = s >> 16;
  u32 carry = 0;
  u32 i = 0;
  for (; i + 16 <= n; i += 16)
    mul_add_block(d + i, b + i, s0, s1, carry, std::make_integer_sequence<u32, 16>{});
  for (; i + 8 <= n; i += 8)
    mul_add_block(d + i, b + i, s0, s1, carry, std::make_integer_sequence<u32, 8>{});
  for (; i < n; ++i) d[i] = mul_add_step(s0, s1, b[i], d[i], carry);
  while (carry != 0) {
    const u32 t = d[i] + carry;
    carry = t < carry;
    d[i++] = t;
  }
}

void rsa_num_sub_in_place(u32 *d, const u32 *s, u32 n) {
  u32 borrow = rsa_num_sub_digits(d, s, n);
  for (u32 i = n; borrow != 0; ++i) {
    borrow = d[i] == 0;
    --d[i];
  }
}

int rsa_num_cmp_abs(const RsaNumber *a, const RsaNumber *b) {
  const u32 i = rsa_num_used_digits(a), j = rsa_num_used_digits(b);
  if (i != j) return i > j ? 1 : -1;
  return rsa_num_cmp_digits(a->digits, b->digits, i);
}

int rsa_num_cmp(const RsaNumber *a, const RsaNumber *b) {
  const bool za = rsa_num_is_zero(a), zb = rsa_num_is_zero(b);
  if (za && zb) return 0;
  const int sa = za ? 1 : a->sign, sb = zb ? 1 : b->sign;
  if (sa != sb) return sa > sb ? 1 : -1;
  const int m = rsa_num_cmp_abs(a, b);
  return sa > 0 ? m : -m;
}

int rsa_num_add_abs(RsaNumber *x, const RsaNumber *a, const RsaNumber *b) {
  if (x == b) {  // addition commutes: add a into x (which is b)
    const RsaNumber *t = a;
    a = b;
    b = t;
  }
  if (x != a) {
    if (int rc = rsa_num_copy(x, a)) return rc;
  }
  x->sign = 1;
  const u32 j = rsa_num_used_digits(b);
  if (int rc = rsa_num_grow(x, j)) return rc;
  u32 carry = rsa_num_add_digits(x->digits, b->digits, j);
  for (u32 i = j; carry != 0; ++i) {
    if (i >= x->count) {
      if (int rc = rsa_num_grow(x, i + 1)) return rc;
    }
    const u32 t = x->digits[i] + carry;
    carry = t < carry;
    x->digits[i] = t;
  }
  return 0;
}

int rsa_num_sub_abs(RsaNumber *x, const RsaNumber *a, const RsaNumber *b) {
  if (rsa_num_cmp_abs(a, b) < 0) return rsa_num_negative;
  RsaNumber copy_b;
  ReleaseOnExit<rsa_num_free> guard{copy_b};
  if (x == b) {
    if (int rc = rsa_num_copy(&copy_b, b)) return rc;
    b = &copy_b;
  }
  if (x != a) {
    if (int rc = rsa_num_copy(x, a)) return rc;
  }
  x->sign = 1;
  const u32 j = rsa_num_used_digits(b);
  if (j) rsa_num_sub_in_place(x->digits, b->digits, j);
  return 0;
}

namespace {

int signed_sum(RsaNumber *x, const RsaNumber *a, const RsaNumber *b, int b_sign) {
  const int sa = a->sign;
  if (sa * b_sign < 0) {
    if (rsa_num_cmp_abs(a, b) >= 0) {
      if (int rc = rsa_num_sub_abs(x, a, b)) return rc;
      x->sign = sa;
    } else {
      if (int rc = rsa_num_sub_abs(x, b, a)) return rc;
      x->sign = -sa;
    }
  } else {
    if (int rc = rsa_num_add_abs(x, a, b)) return rc;
    x->sign = sa;
  }
  if (rsa_num_is_zero(x)) x->sign = 1;
  return 0;
}

}  // namespace

int rsa_num_add(RsaNumber *x, const RsaNumber *a, const RsaNumber *b) {
  return signed_sum(x, a, b, b->sign);
}

int rsa_num_sub(RsaNumber *x, const RsaNumber *a, const RsaNumber *b) {
  return signed_sum(x, a, b, -b->sign);
}

int rsa_num_mul(RsaNumber *x, const RsaNumber *a, const RsaNumber *b) {
  RsaNumber copy_a, copy_b;
  ReleaseOnExit<rsa_num_free> guard_a{copy_a}, guard_b{copy_b};
  const u32 i = rsa_num_used_digits(a), j = rsa_num_used_digits(b);
  if (i + j > rsa_num_max_digits) return rsa_num_too_many_digits;
  if (x == a) {
    if (int rc = rsa_num_copy(&copy_a, a)) return rc;
    a = &copy_a;
  }
  if (x == b) {
    if (int rc = rsa_num_copy(&copy_b, b)) return rc;
    b = &copy_b;
  }
  const int sign = a->sign * b->sign;
  if (int rc = rsa_num_grow(x, i + j)) return rc;
  if (x->count) std::memset(x->digits, 0, x->count * sizeof(u32));
  for (u32 k = j; k-- > 0;) rsa_num_mul_add(x->digits + k, a->digits, i, b->digits[k]);
  x->sign = (i == 0 || j == 0) ? 1 : sign;
  return 0;
}
