#include "rsa/num.h"

#include <immintrin.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "frame/scratch.h"
#include "platform/cpu.h"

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

// One step of the multiply-accumulate: returns the low digit of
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

u32 used_digits(const RsaNumber *x) {
  u32 n = x->count;
  while (n > 0 && x->digits[n - 1] == 0) --n;
  return n;
}

bool is_zero(const RsaNumber *x) { return used_digits(x) == 0; }

int cmp_digits(const u32 *a, const u32 *b, u32 n) {
  while (n-- > 0) {
    if (a[n] != b[n]) return a[n] > b[n] ? 1 : -1;
  }
  return 0;
}

// d[0..n) -= s[0..n); returns the borrow out.
inline u32 sub_digits(u32 *d, const u32 *s, u32 n) {
  u32 borrow = 0;
  for (u32 i = 0; i < n; ++i) {
    const u32 a = d[i], b = s[i];
    const u32 t = a - b;
    const u32 r = t - borrow;
    borrow = (a < b) | (t < borrow);
    d[i] = r;
  }
  return borrow;
}

// d[0..n) += s[0..n); returns the carry out.
inline u32 add_digits(u32 *d, const u32 *s, u32 n) {
  u32 carry = 0;
  for (u32 i = 0; i < n; ++i) {
    const u32 t = d[i] + carry;
    carry = t < carry;
    const u32 r = t + s[i];
    carry += r < t;
    d[i] = r;
  }
  return carry;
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

}  // namespace

namespace {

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
  u32 borrow = sub_digits(d, s, n);
  for (u32 i = n; borrow != 0; ++i) {
    borrow = d[i] == 0;
    --d[i];
  }
}

void rsa_num_free(RsaNumber *x) {
  if (x->digits != nullptr) {
    secure_wipe(x->digits, x->count * sizeof(u32));
    std::free(x->digits);
  }
  x->sign = 1;
  x->count = 0;
  x->digits = nullptr;
}

int rsa_num_grow(RsaNumber *x, u32 n) {
  if (n > rsa_num_max_digits) return rsa_num_no_memory;
  if (x->count >= n) return 0;
  auto *p = static_cast<u32 *>(std::calloc(n, sizeof(u32)));
  if (p == nullptr) return rsa_num_no_memory;
  if (x->digits != nullptr) {
    std::memcpy(p, x->digits, x->count * sizeof(u32));
    secure_wipe(x->digits, x->count * sizeof(u32));
    std::free(x->digits);
  }
  x->digits = p;
  x->count = n;
  return 0;
}

int rsa_num_copy(RsaNumber *x, const RsaNumber *y) {
  if (x == y) return 0;
  const u32 n = used_digits(y);
  if (int rc = rsa_num_grow(x, n)) return rc;
  x->sign = y->sign;
  if (x->count) std::memset(x->digits, 0, x->count * sizeof(u32));
  if (n) std::memcpy(x->digits, y->digits, n * sizeof(u32));
  return 0;
}

int rsa_num_set_int(RsaNumber *x, std::int32_t z) {
  if (int rc = rsa_num_grow(x, 1)) return rc;
  std::memset(x->digits, 0, x->count * sizeof(u32));
  const u32 magnitude = z < 0 ? 0u - static_cast<u32>(z) : static_cast<u32>(z);
  x->digits[0] = magnitude;
  x->sign = z < 0 ? -1 : 1;
  return 0;
}

u32 rsa_num_bit_length(const RsaNumber *x) {
  const u32 n = used_digits(x);
  if (n == 0) return 0;
  u32 top = x->digits[n - 1], bits = 0;
  while (top) {
    top >>= 1;
    ++bits;
  }
  return (n - 1) * 32 + bits;
}

int rsa_num_read_bytes(RsaNumber *x, const std::uint8_t *buf, std::size_t len) {
  std::size_t start = 0;
  while (start < len && buf[start] == 0) ++start;
  const std::size_t rest = len - start;
  if (rest > static_cast<std::size_t>(rsa_num_max_digits) * 4) return rsa_num_no_memory;
  if (int rc = rsa_num_grow(x, static_cast<u32>((rest + 3) / 4))) return rc;
  if (x->count) std::memset(x->digits, 0, x->count * sizeof(u32));
  x->sign = 1;
  for (std::size_t i = 0; i < rest; ++i) {
    const std::uint8_t byte = buf[len - 1 - i];
    x->digits[i / 4] |= static_cast<u32>(byte) << (8 * (i % 4));
  }
  return 0;
}

int rsa_num_write_bytes(const RsaNumber *x, std::uint8_t *buf, std::size_t len) {
  const std::size_t n = (rsa_num_bit_length(x) + 7) / 8;
  if (len < n) return rsa_num_too_small;
  for (std::size_t i = 0; i < len; ++i) {
    std::uint8_t byte = 0;
    if (i < n) byte = static_cast<std::uint8_t>(x->digits[i / 4] >> (8 * (i % 4)));
    buf[len - 1 - i] = byte;
  }
  return 0;
}

int rsa_num_shift_left(RsaNumber *x, u32 k) {
  const u32 n = used_digits(x);
  if (n == 0 || k == 0) return 0;
  const u32 whole = k / 32, bits = k % 32;
  if (whole > rsa_num_max_digits) return rsa_num_no_memory;
  const u32 need = n + whole + (bits ? 1 : 0);
  if (int rc = rsa_num_grow(x, need)) return rc;
  u32 *d = x->digits;
  if (bits) d[n + whole] = d[n - 1] >> (32 - bits);
  for (u32 i = n; i-- > 0;) {
    const u32 lower = (bits && i > 0) ? d[i - 1] >> (32 - bits) : 0;
    d[i + whole] = (d[i] << bits) | lower;
  }
  for (u32 i = 0; i < whole; ++i) d[i] = 0;
  return 0;
}

int rsa_num_shift_right(RsaNumber *x, u32 k) {
  const u32 n = used_digits(x);
  if (n == 0 || k == 0) return 0;
  const u32 whole = k / 32, bits = k % 32;
  u32 *d = x->digits;
  if (whole >= n) {
    std::memset(d, 0, x->count * sizeof(u32));
    return 0;
  }
  for (u32 i = 0; i + whole < n; ++i) {
    const u32 upper = (bits && i + whole + 1 < n) ? d[i + whole + 1] << (32 - bits) : 0;
    d[i] = (d[i + whole] >> bits) | upper;
  }
  for (u32 i = n - whole; i < n; ++i) d[i] = 0;
  return 0;
}

int rsa_num_cmp_abs(const RsaNumber *a, const RsaNumber *b) {
  const u32 i = used_digits(a), j = used_digits(b);
  if (i != j) return i > j ? 1 : -1;
  return cmp_digits(a->digits, b->digits, i);
}

int rsa_num_cmp(const RsaNumber *a, const RsaNumber *b) {
  const bool za = is_zero(a), zb = is_zero(b);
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
  const u32 j = used_digits(b);
  if (int rc = rsa_num_grow(x, j)) return rc;
  u32 carry = add_digits(x->digits, b->digits, j);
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
  RsaNumberGuard guard{copy_b};
  if (x == b) {
    if (int rc = rsa_num_copy(&copy_b, b)) return rc;
    b = &copy_b;
  }
  if (x != a) {
    if (int rc = rsa_num_copy(x, a)) return rc;
  }
  x->sign = 1;
  const u32 j = used_digits(b);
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
  if (is_zero(x)) x->sign = 1;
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
  RsaNumberGuard guard_a{copy_a}, guard_b{copy_b};
  const u32 i = used_digits(a), j = used_digits(b);
  if (i + j > rsa_num_max_digits) return rsa_num_no_memory;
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

int rsa_num_rem(RsaNumber *r, const RsaNumber *a, const RsaNumber *b) {
  const u32 nb = used_digits(b);
  if (nb == 0) return rsa_num_divide_zero;
  if (rsa_num_cmp_abs(a, b) < 0) return rsa_num_copy(r, a);
  const u32 na = used_digits(a);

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
  while (cmp_digits(x + (n - t), y, t + 1) >= 0) sub_digits(x + (n - t), y, t + 1);

  const u32 yt = y[t], yt1 = t >= 1 ? y[t - 1] : 0;
  for (u32 i = n; i >= t + 1; --i) {
    const u32 xi = x[i], xi1 = x[i - 1], xi2 = i >= 2 ? x[i - 2] : 0;
    u32 q = xi >= yt ? 0xFFFFFFFFu : quotient_2by1(xi, xi1, yt);
    for (;;) {  // q x (yt, yt1) against the three top digits of x
      u32 h0, h1;
      const u32 r0 = digit_product(q, yt1, &h0);
      const u32 l1 = digit_product(q, yt, &h1);
      const u32 r1 = l1 + h0;
      const u32 r2 = h1 + (r1 < l1);
      const bool over = r2 != xi ? r2 > xi : r1 != xi1 ? r1 > xi1 : r0 > xi2;
      if (!over) break;
      --q;
    }
    // x -= q x y x 2^(32 (i - t - 1))
    u32 *d = x + (i - t - 1);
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
      const u32 c = add_digits(d, y, t + 1);
      d[t + 1] += c;
    }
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
  r->sign = is_zero(r) ? 1 : sign;
  return 0;
}

int rsa_num_mod(RsaNumber *r, const RsaNumber *a, const RsaNumber *b) {
  if (is_zero(b)) return rsa_num_divide_zero;
  if (b->sign < 0) return rsa_num_negative;
  RsaNumber zero;
  RsaNumberGuard guard{zero};
  if (int rc = rsa_num_rem(r, a, b)) return rc;
  while (rsa_num_cmp(r, &zero) < 0) {
    if (int rc = rsa_num_add(r, r, b)) return rc;
  }
  while (rsa_num_cmp(r, b) >= 0) {
    if (int rc = rsa_num_sub(r, r, b)) return rc;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Montgomery arithmetic and the sliding-window exponentiation.

namespace {

// -N[0]^-1 modulo 2^32 for an odd N[0], by Newton steps from a value that is
// right modulo 2^4.
u32 mont_constant(u32 x0) {
  u32 m = x0 + (((x0 << 1) + 4) & 8);
  for (int i = 0; i < 3; ++i) m *= 2 - x0 * m;
  return 0u - m;
}

// The Montgomery product works on 16-bit columns: every 16 x 16-bit partial
// product is split into its two halves, which are added into the columns
// they belong to. Carries between columns are resolved only where a digit
// must be exact: the digit that sets u1 in each step, and the result. A
// column gathers less than 2^19 per step and is touched by at most n + 2
// steps, so no column overflows 32 bits for any modulus this layer accepts
// (n stays below 5000 digits). The digit products, u0, u1 and the final
// subtraction are those of the digit-serial method; only the bookkeeping of
// carries differs, which keeps the loops free of carry chains.
//
// The two columns of digit position k are held as odd[k] = column 2k + 1 and
// sums[k] = column 2k + 2^16 x column 2k + 1 modulo 2^32. Column 2k is then
// sums[k] - 2^16 x odd[k] modulo 2^32, exact because it stays below 2^32;
// the vector loop adds whole pairs of product halves into sums[] without
// separating them.
struct MontModulus {
  const u32 *n;            // the modulus' n significant digits
  u32 count;
  u32 mm;
  u32 *sums;               // scratch, 2 n + 2 positions
  u32 *odd;                // scratch, 2 n + 2 positions
  u32 *dummy;              // scratch, n digits, for the subtraction whose result is discarded
  std::uint16_t *halves_n; // N as 2 n halves, padded with zero halves (mont_factor_halves)
  std::uint16_t *halves_b; // scratch for the other factor, laid out the same way
  // the steps over the columns, with the row loop for this CPU
  void (*steps)(u32 *, u32 *, const u32 *, const std::uint16_t *, const std::uint16_t *, u32, u32,
                u32);
};

// Positions 0 to 2 n + 1, rounded up to whole blocks of eight and one block
// more: the wide loop works on whole blocks.
inline u32 mont_positions(u32 n) { return (2 * n + 2 + 7) / 8 * 8 + 8; }
inline u32 mont_scratch_words(u32 n) { return 2 * mont_positions(n) + n; }
// The halves of one factor: rsa_num_row_padding zero halves in front, 2 n
// halves, then twice that padding of zeros.
inline u32 mont_factor_halves(u32 n) { return 2 * n + 3 * rsa_num_row_padding; }
inline u32 mont_scratch_halves(u32 n) { return 2 * mont_factor_halves(n); }

void split_halves(std::uint16_t *halves, const u32 *digits, u32 count, u32 n) {
  std::uint16_t *h = halves + rsa_num_row_padding;
  for (u32 j = 0; j < n; ++j) {
    const u32 v = j < count ? digits[j] : 0;
    h[2 * j] = static_cast<std::uint16_t>(v);
    h[2 * j + 1] = static_cast<std::uint16_t>(v >> 16);
  }
}

// The halves of s x h that fall into the two columns of one digit position;
// p points at the position's even half. Each term is the low or the high
// half of one 16 x 16-bit product.
__attribute__((always_inline)) inline void position_terms(u32 *sums, u32 *odd,
                                                          const std::uint16_t *p, u32 s0,
                                                          u32 s1) {
  const u32 a = s0 * p[0], b = s0 * p[-1], c = s1 * p[-1], d = s1 * p[-2];
  const u32 e = s0 * p[1], f = s1 * p[0];
  const u32 even = (a & 0xFFFFu) + (b >> 16) + (c & 0xFFFFu) + (d >> 16);
  const u32 up = (e & 0xFFFFu) + (a >> 16) + (f & 0xFFFFu) + (c >> 16);
  *sums += even + (up << 16);
  *odd += up;
}

// The halves that reach the top position (k = n): only the high halves of
// the products with the top half and the low half of s1 x the top half.
__attribute__((always_inline)) inline void top_terms(u32 *sums, u32 *odd, const std::uint16_t *p,
                                                     u32 s0, u32 s1) {
  const u32 b = s0 * p[-1], c = s1 * p[-1], d = s1 * p[-2];
  const u32 up = c >> 16;
  *sums += (b >> 16) + (c & 0xFFFFu) + (d >> 16) + (up << 16);
  *odd += up;
}

// Positions k to positions - 1, the last one the top.
__attribute__((always_inline)) inline void column_rows_from(u32 *sums, u32 *odd,
                                                            const std::uint16_t *hb,
                                                            const std::uint16_t *hn, u32 k,
                                                            u32 positions, u32 u0, u32 u1) {
  const u32 b0 = u0 & 0xFFFFu, b1 = u0 >> 16, n0 = u1 & 0xFFFFu, n1 = u1 >> 16;
  const u32 top = positions - 1;
  for (; k < top; ++k) {
    position_terms(sums + k, odd + k, hb + 2 * k, b0, b1);
    position_terms(sums + k, odd + k, hn + 2 * k, n0, n1);
  }
  top_terms(sums + top, odd + top, hb + 2 * top, b0, b1);
  top_terms(sums + top, odd + top, hn + 2 * top, n0, n1);
}

}  // namespace

void rsa_num_column_rows(u32 *sums, u32 *odd, const std::uint16_t *hb, const std::uint16_t *hn,
                         u32 first, u32 positions, u32 u0, u32 u1) {
  column_rows_from(sums + first, odd + first, hb, hn, 0, positions, u0, u1);
}

namespace {

// Eight positions (sixteen columns) of one factor: the lanes of a load are
// pairs of halves (even, odd column), so a product vector adds its pairs
// into sums[] as they are and its odd halves, shifted down, into odd[].
__attribute__((target("avx2"), always_inline)) inline void wide_terms(__m256i *sum, __m256i *up,
                                                                      const std::uint16_t *p,
                                                                      __m256i s0, __m256i s1) {
  const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p - 1));
  __m256i t = _mm256_mullo_epi16(s0, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
  *sum = _mm256_add_epi32(*sum, t);
  *up = _mm256_add_epi32(*up, _mm256_srli_epi32(t, 16));
  t = _mm256_mulhi_epu16(s0, x1);
  *sum = _mm256_add_epi32(*sum, t);
  *up = _mm256_add_epi32(*up, _mm256_srli_epi32(t, 16));
  t = _mm256_mullo_epi16(s1, x1);
  *sum = _mm256_add_epi32(*sum, t);
  *up = _mm256_add_epi32(*up, _mm256_srli_epi32(t, 16));
  t = _mm256_mulhi_epu16(s1, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p - 2)));
  *sum = _mm256_add_epi32(*sum, t);
  *up = _mm256_add_epi32(*up, _mm256_srli_epi32(t, 16));
}

// The rows of one step, eight positions (sixteen columns) per block. The
// blocks sit at multiples of eight positions whatever the step, so that each
// load of sums[] and odd[] meets the store of the same block in the step
// before; the positions of a block outside the row receive products with the
// zero halves around the factors.
__attribute__((target("avx2"), always_inline)) inline void wide_rows(
    u32 *sums, u32 *odd, const std::uint16_t *hb, const std::uint16_t *hn, u32 first,
    u32 positions, u32 u0, u32 u1) {
  const __m256i b0 = _mm256_set1_epi16(static_cast<short>(u0 & 0xFFFFu));
  const __m256i b1 = _mm256_set1_epi16(static_cast<short>(u0 >> 16));
  const __m256i n0 = _mm256_set1_epi16(static_cast<short>(u1 & 0xFFFFu));
  const __m256i n1 = _mm256_set1_epi16(static_cast<short>(u1 >> 16));
  const u32 end = first + positions;
  // the halves of relative position k are at h + 2 k, k from -7 on
  const std::uint16_t *pb = hb - 2 * static_cast<std::ptrdiff_t>(first % 8);
  const std::uint16_t *pn = hn - 2 * static_cast<std::ptrdiff_t>(first % 8);
  for (u32 k = first - first % 8; k < end; k += 8, pb += 16, pn += 16) {
    __m256i sum = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sums + k));
    __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(odd + k));
    wide_terms(&sum, &up, pb, b0, b1);
    wide_terms(&sum, &up, pn, n0, n1);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + k), sum);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(odd + k), up);
  }
}

// Column 2k of position k.
inline u32 even_column(const u32 *sums, const u32 *odd, u32 k) { return sums[k] - (odd[k] << 16); }

// Position i holds every carry from below, so sums[i] is its digit modulo
// 2^32, the digit u1 is set from.
inline u32 step_u1(const u32 *sums, u32 i, u32 u0, u32 b0, u32 mm) {
  return (sums[i] + u0 * b0) * mm;
}

// After the rows of step i, position i's value is a multiple of 2^32: its
// carry moves up.
inline void retire_position(u32 *sums, const u32 *odd, u32 i) {
  const u32 up = odd[i] + (even_column(sums, odd, i) >> 16);
  sums[i + 1] += up >> 16;
}

// The n steps of the Montgomery product over the columns, one copy per row
// loop so that the loop is inlined.
void mont_steps(u32 *sums, u32 *odd, const u32 *a, const std::uint16_t *hb,
                const std::uint16_t *hn, u32 b0, u32 mm, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    const u32 u0 = a[i];
    column_rows_from(sums + i, odd + i, hb, hn, 0, n + 1, u0, step_u1(sums, i, u0, b0, mm));
    retire_position(sums, odd, i);
  }
}

__attribute__((target("avx2"))) void mont_steps_wide(u32 *sums, u32 *odd, const u32 *a,
                                                     const std::uint16_t *hb,
                                                     const std::uint16_t *hn, u32 b0, u32 mm,
                                                     u32 n) {
  for (u32 i = 0; i < n; ++i) {
    const u32 u0 = a[i];
    wide_rows(sums, odd, hb, hn, i, n + 1, u0, step_u1(sums, i, u0, b0, mm));
    retire_position(sums, odd, i);
  }
}

}  // namespace

// The same sums with sixteen 16 x 16-bit products per instruction, for CPUs
// with AVX2.
__attribute__((target("avx2"))) void rsa_num_column_rows_wide(u32 *sums, u32 *odd,
                                                              const std::uint16_t *hb,
                                                              const std::uint16_t *hn,
                                                              u32 first, u32 positions, u32 u0,
                                                              u32 u1) {
  wide_rows(sums, odd, hb, hn, first, positions, u0, u1);
}

bool rsa_num_wide_rows_usable() {
  // The processor does not change under a running program: ask CPUID once.
  return cpu_facts().avx2;
}

namespace {

// a = a x b / R mod N: a has n + 1 digits, b has bn digits.
void mont_product(u32 *a, const u32 *b, u32 bn, const MontModulus &m) {
  const u32 n = m.count;
  u32 *sums = m.sums, *odd = m.odd;
  std::memset(sums, 0, mont_positions(n) * sizeof(u32));
  std::memset(odd, 0, mont_positions(n) * sizeof(u32));
  split_halves(m.halves_b, b, bn, n);
  const std::uint16_t *hb = m.halves_b + rsa_num_row_padding;
  const std::uint16_t *hn = m.halves_n + rsa_num_row_padding;
  m.steps(sums, odd, a, hb, hn, b[0], m.mm, n);
  // A = the positions from n upward, carries resolved.
  u32 carry = 0;
  for (u32 j = 0; j <= n; ++j) {
    const u32 lo = even_column(sums, odd, n + j) + carry;
    const u32 hi = odd[n + j] + (lo >> 16);
    carry = hi >> 16;
    a[j] = (lo & 0xFFFFu) | (hi << 16);
  }
  const bool at_least_n = a[n] != 0 || cmp_digits(a, m.n, n) >= 0;
  if (at_least_n) {
    rsa_num_sub_in_place(a, m.n, n);
  } else {
    std::memcpy(m.dummy, a, n * sizeof(u32));
    (void)sub_digits(m.dummy, m.n, n);
  }
}

}  // namespace

int rsa_num_window_size(u32 b) {
  if (b > 671) return 6;
  if (b > 239) return 5;
  if (b > 79) return 4;
  if (b > 23) return 3;
  return 1;
}

int rsa_num_exp_mod(RsaNumber *x_out, const RsaNumber *a, const RsaNumber *e, const RsaNumber *nn) {
  return rsa_num_exp_mod_rows(x_out, a, e, nn,
                              rsa_num_wide_rows_usable() ? rsa_num_column_rows_wide
                                                         : rsa_num_column_rows);
}

int rsa_num_exp_mod_rows(RsaNumber *x_out, const RsaNumber *a, const RsaNumber *e,
                         const RsaNumber *nn, RsaNumRowLoop row) {
  const u32 n = used_digits(nn);
  if (n == 0 || nn->sign < 0 || (nn->digits[0] & 1u) == 0) return rsa_num_bad_input;
  if (2 * n + 2 > rsa_num_max_digits) return rsa_num_no_memory;

  RsaNumber x, rr, one;
  RsaNumber table[128];
  RsaNumberGuard gx{x}, grr{rr}, gone{one};
  struct TableGuard {
    RsaNumber *entries;
    ~TableGuard() {
      for (int i = 0; i < 128; ++i) rsa_num_free(&entries[i]);
    }
  } gtable{table};

  const u32 ebits = rsa_num_bit_length(e);
  const int w = rsa_num_window_size(ebits);

  if (int rc = rsa_num_grow(&x, n + 1)) return rc;
  if (int rc = rsa_num_grow(&table[1], n + 1)) return rc;
  Scratch<u32> work = scratch_alloc<u32>(mont_scratch_words(n));
  Scratch<std::uint16_t> halves = scratch_alloc<std::uint16_t>(mont_scratch_halves(n));
  if (!work || !halves) return rsa_num_no_memory;
  u32 *words = work.get();
  MontModulus m{nn->digits,
                n,
                mont_constant(nn->digits[0]),
                words,
                words + mont_positions(n),
                words + 2 * mont_positions(n),
                halves.get(),
                halves.get() + mont_factor_halves(n),
                row == rsa_num_column_rows_wide ? mont_steps_wide : mont_steps};
  split_halves(m.halves_n, nn->digits, n, n);

  // RR = 2^(64 n) mod N
  if (int rc = rsa_num_set_int(&rr, 1)) return rc;
  if (int rc = rsa_num_shift_left(&rr, 64 * n)) return rc;
  if (int rc = rsa_num_mod(&rr, &rr, nn)) return rc;
  if (int rc = rsa_num_grow(&rr, n + 1)) return rc;
  if (int rc = rsa_num_set_int(&one, 1)) return rc;

  // Entry 1 = A x R mod N.
  RsaNumber zero;
  if (rsa_num_cmp(a, nn) >= 0 || rsa_num_cmp(a, &zero) < 0) {
    if (int rc = rsa_num_mod(&table[1], a, nn)) return rc;
  } else {
    if (int rc = rsa_num_copy(&table[1], a)) return rc;
  }
  mont_product(table[1].digits, rr.digits, n, m);

  // X = R mod N, the Montgomery form of 1.
  if (int rc = rsa_num_copy(&x, &rr)) return rc;
  mont_product(x.digits, one.digits, 1, m);

  if (w > 1) {
    const int half = 1 << (w - 1);
    if (int rc = rsa_num_grow(&table[half], n + 1)) return rc;
    if (int rc = rsa_num_copy(&table[half], &table[1])) return rc;
    for (int i = 0; i < w - 1; ++i) mont_product(table[half].digits, table[half].digits, n, m);
    for (int j = half + 1; j < (1 << w); ++j) {
      if (int rc = rsa_num_grow(&table[j], n + 1)) return rc;
      if (int rc = rsa_num_copy(&table[j], &table[j - 1])) return rc;
      mont_product(table[j].digits, table[1].digits, n, m);
    }
  }

  int state = 0, count = 0;
  u32 window = 0;
  for (u32 i = e->count; i-- > 0;) {
    const u32 digit = e->digits[i];
    for (int bit_index = 31; bit_index >= 0; --bit_index) {
      const u32 bit = (digit >> bit_index) & 1u;
      if (bit == 0 && state == 0) continue;
      if (bit == 0 && state == 1) {
        mont_product(x.digits, x.digits, n, m);
        continue;
      }
      state = 2;
      ++count;
      window |= bit << (w - count);
      if (count == w) {
        for (int s = 0; s < w; ++s) mont_product(x.digits, x.digits, n, m);
        mont_product(x.digits, table[window].digits, n, m);
        state = 1;
        count = 0;
        window = 0;
      }
    }
  }
  for (int s = 0; s < count; ++s) {
    mont_product(x.digits, x.digits, n, m);
    window <<= 1;
    if (window & (1u << w)) mont_product(x.digits, table[1].digits, n, m);
  }

  mont_product(x.digits, one.digits, 1, m);
  x.sign = 1;
  return rsa_num_copy(x_out, &x);
}
