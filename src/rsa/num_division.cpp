// The remainder of truncating division by schoolbook long division, and the
// reduction into [0, b) built on it.
#include <bit>
#include <cstring>

#include "frame/scratch.h"
#include "rsa/num.h"
#include "rsa/num_digits.h"

namespace {

using u32 = std::uint32_t;

// a x b from four 16 x 16-bit products: returns the low digit, *hi the high.
inline u32 digit_product(u32 a, u32 b, u32 *hi) {
  const u32 a0 = a & 0xFFFFu, a1 = a >> 16;
  const u32 b0 = b & 0xFFFFu, b1 = b >> 16;
  const u32 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const u32 mid = p01 + p10;
  u32 h = p11 + (mid >> 16) + (mid < p01 ? 0x10000u : 0u);
  const u32 lo = p00 + (mid << 16);
  h += lo < p00;
  *hi = h;
  return lo;
}

// floor((u1 x 2^32 + u0) / v) for u1 < v, in two 16-bit quotient steps.
u32 quotient_2by1(u32 u1, u32 u0, u32 v) {
  const u32 base = 0x10000u;
  int s = 0;
  while ((v & 0x80000000u) == 0) {
    v <<= 1;
    ++s;
  }
  const u32 un32 = s ? (u1 << s) | (u0 >> (32 - s)) : u1;
  const u32 un10 = u0 << s;
  const u32 vn1 = v >> 16, vn0 = v & 0xFFFFu;
  const u32 un1 = un10 >> 16, un0 = un10 & 0xFFFFu;

  u32 q1 = un32 / vn1;
  u32 rhat = un32 - q1 * vn1;
  while (q1 >= base || q1 * vn0 > ((rhat << 16) | un1)) {
    --q1;
    rhat += vn1;
    if (rhat >= base) break;
  }
  const u32 un21 = (un32 << 16) + un1 - q1 * v;  // modulo 2^32, exact as a remainder
  u32 q0 = un21 / vn1;
  rhat = un21 - q0 * vn1;
  while (q0 >= base || q0 * vn0 > ((rhat << 16) | un0)) {
    --q0;
    rhat += vn1;
    if (rhat >= base) break;
  }
  return (q1 << 16) | q0;
}

// dst[0..n) = src[0..n) << k for 0 <= k < 32; returns the bits shifted out.
u32 shift_digits_left(u32 *dst, const u32 *src, u32 n, u32 k) {
  if (k == 0) {
    std::memmove(dst, src, n * sizeof(u32));
    return 0;
  }
  u32 carry = 0;
  for (u32 i = 0; i < n; ++i) {
    const u32 v = src[i];
    dst[i] = (v << k) | carry;
    carry = v >> (32 - k);
  }
  return carry;
}

// The quotient digit of the three top digits (xi, xi1, xi2) of a partial
// remainder over the divisor's top two (yt, yt1), for (xi, xi1) at most
// (yt, yt1): the estimate from (xi, xi1) / yt, lowered while q x (yt, yt1)
// exceeds the three digits. It is then never too small and at most one too
// large; with yt's top bit set it starts at most two too large.
u32 estimate_quotient(u32 xi, u32 xi1, u32 xi2, u32 yt, u32 yt1) {
  u32 q = xi >= yt ? 0xFFFFFFFFu : quotient_2by1(xi, xi1, yt);
  for (;;) {  // q x (yt, yt1) against the three top digits of x
    u32 h0, h1;
    const u32 r0 = digit_product(q, yt1, &h0);
    const u32 l1 = digit_product(q, yt, &h1);
    const u32 r1 = l1 + h0;
    const u32 r2 = h1 + (r1 < l1);
    const bool over = r2 != xi ? r2 > xi : r1 != xi1 ? r1 > xi1 : r0 > xi2;
    if (!over) return q;
    --q;
  }
}

// d[0..t+1] -= q x y[0..t]; when that went below zero (q one too large),
// y is added back once.
void subtract_row(u32 *d, const u32 *y, u32 t, u32 q) {
  u32 carry = 0;
  for (u32 j = 0; j <= t; ++j) {
    u32 hi;
    u32 lo = digit_product(q, y[j], &hi);
    lo += carry;
    hi += lo < carry;
    const u32 v = d[j];
    d[j] = v - lo;
    carry = hi + (v < lo);
  }
  const u32 top = d[t + 1];
  d[t + 1] = top - carry;
  if (top < carry) {  // went negative: add the divisor back once
    const u32 c = rsa_num_add_digits(d, y, t + 1);
    d[t + 1] += c;
  }
}

}  // namespace

int rsa_num_rem(RsaNumber *r, const RsaNumber *a, const RsaNumber *b) {
  const u32 nb = rsa_num_used_digits(b);
  if (nb == 0) return rsa_num_divide_zero;
  if (rsa_num_cmp_abs(a, b) < 0) return rsa_num_copy(r, a);
  const u32 na = rsa_num_used_digits(a);

  // Normalise so that the divisor's highest set bit is bit 30 of its top digit.
  const u32 r_bits = rsa_num_bit_length(b) % 32;
  const u32 shift = r_bits < 31 ? 31 - r_bits : 0;
  Scratch<u32> xs = scratch_alloc<u32>(na + 2);
  Scratch<u32> ys = scratch_alloc<u32>(nb + 2);
  if (!xs || !ys) return rsa_num_no_memory;
  u32 *x = xs.get(), *y = ys.get();
  x[na] = shift_digits_left(x, a->digits, na, shift);
  y[nb] = shift_digits_left(y, b->digits, nb, shift);
  u32 n = na + 1, t = nb + 1;
  while (n > 0 && x[n - 1] == 0) --n;
  while (t > 0 && y[t - 1] == 0) --t;
  n -= 1;  // top digit indices
  t -= 1;

  // The top quotient digit: subtract the shifted divisor while it fits.
  while (rsa_num_cmp_digits(x + (n - t), y, t + 1) >= 0) rsa_num_sub_digits(x + (n - t), y, t + 1);

  const u32 yt = y[t], yt1 = t >= 1 ? y[t - 1] : 0;
  for (u32 i = n; i >= t + 1; --i) {
    const u32 q = estimate_quotient(x[i], x[i - 1], i >= 2 ? x[i - 2] : 0, yt, yt1);
    subtract_row(x + (i - t - 1), y, t, q);
    if (i == 0) break;
  }

  // The remainder sits in x's low t + 1 digits; undo the normalisation.
  const int sign = a->sign;
  if (int rc = rsa_num_grow(r, t + 1)) return rc;
  std::memset(r->digits, 0, r->count * sizeof(u32));
  for (u32 j = 0; j <= t; ++j) {
    const u32 upper = (shift && j + 1 <= t + 1) ? x[j + 1] << (32 - shift) : 0;
    r->digits[j] = shift ? (x[j] >> shift) | upper : x[j];
  }
  r->sign = rsa_num_is_zero(r) ? 1 : sign;
  return 0;
}

int rsa_num_mod(RsaNumber *r, const RsaNumber *a, const RsaNumber *b) {
  if (rsa_num_is_zero(b)) return rsa_num_divide_zero;
  if (b->sign < 0) return rsa_num_negative;
  RsaNumber zero;
  ReleaseOnExit<rsa_num_free> guard{zero};
  if (int rc = rsa_num_rem(r, a, b)) return rc;
  while (rsa_num_cmp(r, &zero) < 0) {
    if (int rc = rsa_num_add(r, r, b)) return rc;
  }
  while (rsa_num_cmp(r, b) >= 0) {
    if (int rc = rsa_num_sub(r, r, b)) return rc;
  }
  return 0;
}

void rsa_num_pow2_mod(u32 *x, u32 *norm, const u32 *nd, u32 n, u32 e) {
  std::memset(x, 0, (n + 1) * sizeof(u32));
  if (n == 1 && nd[0] == 1) return;  // every value is 0 modulo 1
  const u32 sh = static_cast<u32>(std::countl_zero(nd[n - 1]));
  const u32 top = 32 * n - 1 - sh;  // 2^top < N: N is odd and above 1
  if (e <= top) {
    x[e / 32] = 1u << (e % 32);
    return;
  }
  // In the normalised domain, N x 2^sh with its top bit set: the remainders
  // stay multiples of 2^sh, and every row needs one quotient digit, which
  // the top two digits estimate to within two.
  (void)shift_digits_left(norm, nd, n, sh);
  x[n - 1] = 0x80000000u;  // 2^top x 2^sh
  for (u32 left = e - top; left > 0;) {
    const u32 d = left < 32 ? left : 32;
    left -= d;
    if (d == 32) {
      std::memmove(x + 1, x, n * sizeof(u32));
      x[0] = 0;
    } else {
      x[n] = shift_digits_left(x, x, n, d);
    }
    const u32 q = estimate_quotient(x[n], x[n - 1], n >= 2 ? x[n - 2] : 0, norm[n - 1],
                                    n >= 2 ? norm[n - 2] : 0);
    subtract_row(x, norm, n - 1, q);
  }
  // Back from the normalised domain.
  if (sh) {
    for (u32 j = 0; j < n; ++j) x[j] = (x[j] >> sh) | (x[j + 1] << (32 - sh));
  }
}
