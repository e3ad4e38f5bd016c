#include "rsa/keygen_digits.h"

#include <cstdlib>
#include <cstring>

#include "frame/scratch.h"
#include "rsa/keygen_digit_rows.h"

namespace {

// floor((u1 x 2^32 + u0) / v) for a v with its top bit set and u1 < v,
// one 16-bit quotient half at a time.
DigDigit half_step_quotient(DigDigit u1, DigDigit u0, DigDigit v) {
  const DigDigit vh = v >> 16, vl = v & 0xFFFFu;
  DigDigit rest = u1, q = 0;
  for (int step = 0; step < 2; ++step) {
    const DigDigit next = step == 0 ? u0 >> 16 : u0 & 0xFFFFu;
    DigDigit qd = rest / vh;
    DigDigit rd = rest - qd * vh;
    if (qd > 0xFFFFu) {
      qd = 0xFFFFu;
      rd = rest - qd * vh;
    }
    while (rd <= 0xFFFFu && qd * vl > ((rd << 16) | next)) {
      --qd;
      rd += vh;
    }
    rest = (rest << 16) + next - qd * v;  // exact: the true value is below v
    q = (q << 16) | qd;
  }
  return q;
}

// r[off ..] += x x c[0..sc), the final carry added at r[off + sc].
// A block of digit products first, then their sum with one chain of carries.
void accumulate_row(DigDigit *r, DigDigit x, const DigDigit *c, std::uint32_t sc) {
  constexpr std::uint32_t block = 64;
  DigDigit low[block], high[block];
  const std::uint32_t used = sc < block ? sc : block;
  WipeFirstOnExit<DigDigit> wipe_low{low, used}, wipe_high{high, used};
  const RsaEngine engine = rsa_engine_best();
  DigDigit carry = 0;
  for (std::uint32_t j0 = 0; j0 < sc; j0 += block) {
    const std::uint32_t end = sc - j0 < block ? sc - j0 : block;
    dig_row_products(engine, x, c + j0, end, low, high);
    DigDigit *w = r + j0;
    for (std::uint32_t j = 0; j < end; ++j) {
      DigDigit lo = low[j] + carry;
      DigDigit hi = high[j] + (lo < carry);
      const DigDigit old = w[j];
      lo += old;
      hi += lo < old;
      w[j] = lo;
      carry = hi;
    }
  }
  r[sc] += carry;
}

void product_into(DigDigit *r, const DigDigit *b, std::uint32_t sb, const DigDigit *c,
                  std::uint32_t sc) {
  for (std::uint32_t i = 0; i < sb; ++i) {
    if (b[i] != 0) accumulate_row(r + i, b[i], c, sc);
  }
}

// r[0 .. 2 sa) = a x a for a's sa significant digits, r zeroed: each cross
// product a[i] x a[j] (i < j) once, the sum doubled, then the squares.
void square_into(DigDigit *r, const DigDigit *a, std::uint32_t sa) {
  for (std::uint32_t i = 0; i + 1 < sa; ++i) {
    if (a[i] != 0) accumulate_row(r + 2 * i + 1, a[i], a + i + 1, sa - i - 1);
  }
  (void)dig_shift_left(r, r, 1, 2 * sa);  // twice the cross sum is below a x a
  DigDigit carry = 0;
  for (std::uint32_t i = 0; i < sa; ++i) {
    DigDigit hi;
    DigDigit lo = dig_pair_product(a[i], a[i], &hi);
    lo += carry;
    hi += lo < carry;
    const DigDigit old_lo = r[2 * i];
    lo += old_lo;
    hi += lo < old_lo;
    r[2 * i] = lo;
    const DigDigit old_hi = r[2 * i + 1];
    hi += old_hi;
    carry = hi < old_hi;
    r[2 * i + 1] = hi;
  }
}

// The steps of the division on the working copies: cc (cn + 1 digits, the
// dividend shifted left) is reduced below dd (s digits, top bit set), and
// the quotient digits go to q when it is given (zeroed by the caller).
void divide_steps(DigDigit *q, DigDigit *cc, std::uint32_t cn, const DigDigit *dd,
                  std::uint32_t s) {
  constexpr std::uint32_t block = 64;
  DigDigit low[block], high[block];
  const std::uint32_t used = s < block ? s : block;
  WipeFirstOnExit<DigDigit> wipe_low{low, used}, wipe_high{high, used};
  const RsaEngine engine = rsa_engine_best();
  const DigDigit t = dd[s - 1];
  for (std::int32_t step = static_cast<std::int32_t>(cn) - static_cast<std::int32_t>(s); step >= 0;
       --step) {
    const std::uint32_t i = static_cast<std::uint32_t>(step);
    DigDigit qi =
        t == 0xFFFFFFFFu ? cc[i + s] : half_step_quotient(cc[i + s], cc[i + s - 1], t + 1);
    if (qi != 0) {
      // A block of digit products first, independent of one another, then
      // their subtraction with its one chain of carries.
      DigDigit carry = 0;
      for (std::uint32_t j0 = 0; j0 < s; j0 += block) {
        const std::uint32_t end = s - j0 < block ? s - j0 : block;
        dig_row_products(engine, qi, dd + j0, end, low, high);
        DigDigit *w = cc + i + j0;
        for (std::uint32_t j = 0; j < end; ++j) {
          const DigDigit lo = low[j] + carry;
          const DigDigit hi = high[j] + (lo < carry);
          const DigDigit old = w[j];
          w[j] = old - lo;
          carry = hi + (old < lo);
        }
      }
      cc[i + s] -= carry;
    }
    while (cc[i + s] != 0 || dig_cmp(cc + i, dd, s) >= 0) {
      ++qi;
      cc[i + s] -= dig_sub(cc + i, cc + i, dd, s);
    }
    if (q != nullptr) q[i] = qi;
  }
}

// r (dn digits) = the s low digits of cc shifted right by shift.
void shift_out(DigDigit *r, std::uint32_t dn, const DigDigit *cc, std::uint32_t s,
               std::uint32_t shift) {
  std::memset(r, 0, dn * sizeof(DigDigit));
  for (std::uint32_t j = 0; j < s; ++j) {
    const DigDigit upper = (shift != 0 && j + 1 < s) ? cc[j + 1] << (32 - shift) : 0;
    r[j] = shift != 0 ? (cc[j] >> shift) | upper : cc[j];
  }
}

std::uint32_t normalising_shift(DigDigit top) {
  std::uint32_t top_bits = 0;
  while (top) {
    top >>= 1;
    ++top_bits;
  }
  return 32 - top_bits;
}

[[nodiscard]] bool is_zero(const DigDigit *a, std::uint32_t n) { return dig_length(a, n) == 0; }

}  // namespace

DigDigit *dig_alloc(std::uint32_t n) {
  if (n == 0) n = 1;
  return static_cast<DigDigit *>(hb_zeroed_alloc(n, sizeof(DigDigit)));
}

void dig_release(DigDigit *a, std::uint32_t n) {
  if (a == nullptr) return;
  secure_wipe(a, (n ? n : 1) * sizeof(DigDigit));
  std::free(a);
}

std::uint32_t dig_length(const DigDigit *a, std::uint32_t n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}

void dig_set_pow2(DigDigit *a, std::uint32_t k, std::uint32_t n) {
  std::memset(a, 0, n * sizeof(DigDigit));
  if (k < 32 * n) a[k / 32] = DigDigit{1} << (k % 32);
}

DigDigit dig_add(DigDigit *a, const DigDigit *b, const DigDigit *c, std::uint32_t n) {
  DigDigit carry = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const DigDigit x = b[i] + carry;
    carry = x < carry;
    const DigDigit y = x + c[i];
    carry += y < x;
    a[i] = y;
  }
  return carry;
}

DigDigit dig_sub(DigDigit *a, const DigDigit *b, const DigDigit *c, std::uint32_t n) {
  DigDigit borrow = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const DigDigit x = b[i] - borrow;
    borrow = x > b[i];
    const DigDigit y = x - c[i];
    borrow += y > x;
    a[i] = y;
  }
  return borrow;
}

int dig_cmp(const DigDigit *b, const DigDigit *c, std::uint32_t n) {
  for (std::uint32_t i = n; i-- > 0;) {
    if (b[i] > c[i]) return 1;
    if (b[i] < c[i]) return -1;
  }
  return 0;
}

DigDigit dig_shift_left(DigDigit *a, const DigDigit *b, std::uint32_t k, std::uint32_t n) {
  if (k >= 32) return 0;
  if (k == 0) {
    std::memmove(a, b, n * sizeof(DigDigit));
    return 0;
  }
  DigDigit out = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const DigDigit v = b[i];
    a[i] = (v << k) | out;
    out = v >> (32 - k);
  }
  return out;
}

int dig_mul(DigDigit *a, const DigDigit *b, const DigDigit *c, std::uint32_t n) {
  Scratch<DigDigit> t = scratch_alloc<DigDigit>(2 * n + 1);
  if (!t) return -1;
  product_into(t.get(), b, dig_length(b, n), c, dig_length(c, n));
  std::memcpy(a, t.get(), 2 * n * sizeof(DigDigit));
  return 0;
}

DigDigit *dig_mul_alloc(const DigDigit *b, const DigDigit *c, std::uint32_t n, std::uint32_t *m) {
  const std::uint32_t sb = dig_length(b, n), sc = dig_length(c, n);
  const std::uint32_t size = sb + sc > n + 1 ? sb + sc : n + 1;
  DigDigit *r = dig_alloc(size);
  if (r == nullptr) return nullptr;
  product_into(r, b, sb, c, sc);
  *m = size;
  return r;
}

int dig_div(DigDigit *q, DigDigit *r, DigDigit *c, std::uint32_t cn, const DigDigit *d,
            std::uint32_t dn, bool release) {
  const std::uint32_t s = dig_length(d, dn);
  if (s == 0) {
    if (release) dig_release(c, cn);
    return 0;
  }
  const std::uint32_t shift = normalising_shift(d[s - 1]);
  const std::uint32_t ccn = (cn > s ? cn : s) + 1;
  // Key generation divides numbers of at most 2 x 129 digits: their working
  // copies live on the stack (wiped on the way out); longer ones on the heap.
  constexpr std::uint32_t on_stack = 272;
  DigDigit cc_stack[on_stack], dd_stack[on_stack];
  const bool small = ccn <= on_stack;
  WipeFirstOnExit<DigDigit> wipe_cc{cc_stack, small ? ccn : 0}, wipe_dd{dd_stack, small ? s : 0};
  Scratch<DigDigit> ccs(nullptr, WipeAndFree{0}), dds(nullptr, WipeAndFree{0});
  if (!small) {
    ccs = scratch_alloc<DigDigit>(ccn);
    dds = scratch_alloc<DigDigit>(s);
  }
  if (!small && (!ccs || !dds)) {
    if (release) dig_release(c, cn);
    return -1;
  }
  DigDigit *cc = small ? cc_stack : ccs.get(), *dd = small ? dd_stack : dds.get();
  if (small) std::memset(cc, 0, ccn * sizeof(DigDigit));
  cc[cn] = dig_shift_left(cc, c, shift, cn);
  if (release) dig_release(c, cn);
  (void)dig_shift_left(dd, d, shift, s);
  if (q != nullptr) std::memset(q, 0, cn * sizeof(DigDigit));
  divide_steps(q, cc, cn, dd, s);
  shift_out(r, dn, cc, s, shift);
  return 0;
}

namespace {

// The working memory of one exponentiation, one block wiped once at the end:
// the divisor normalised once, the product and the powers of the base.
struct ExpWork {
  const DigDigit *d;
  std::uint32_t dn, s, shift;
  DigDigit *dd;    // d shifted left by shift, s digits
  DigDigit *prod;  // 2 dn + 2 digits: the product, shifted in place for the division
};

// t = t x f mod d (f may be t), all dn digits: the product as
// dig_mul_alloc forms it, the remainder as dig_div forms it.
void mul_mod(DigDigit *t, const DigDigit *f, const ExpWork &w) {
  const std::uint32_t dn = w.dn, cn = 2 * dn;
  DigDigit *p = w.prod;
  std::memset(p, 0, (cn + 1) * sizeof(DigDigit));
  const std::uint32_t st = dig_length(t, dn);
  if (f == t) {
    square_into(p, t, st);
  } else {
    product_into(p, t, st, f, dig_length(f, dn));
  }
  p[cn] = dig_shift_left(p, p, w.shift, cn);
  divide_steps(nullptr, p, cn, w.dd, w.s);
  shift_out(t, dn, p, w.s, w.shift);
}

}  // namespace

DigDigit *dig_exp_mod(const DigDigit *b, const DigDigit *c, std::uint32_t cn, const DigDigit *d,
                      std::uint32_t dn) {
  const std::uint32_t s = dig_length(d, dn);
  DigDigit *t = dig_alloc(dn);
  // b^2 and b^3 (made afresh), the normalised divisor and the product
  Scratch<DigDigit> block = scratch_alloc<DigDigit>(2 * dn + s + 2 * dn + 2);
  if (t == nullptr || !block) {
    dig_release(t, dn);
    return nullptr;
  }
  t[0] = 1;
  if (s == 0) return t;  // each division by zero would leave t as it is
  DigDigit *b2 = block.get(), *b3 = b2 + dn;
  ExpWork w{d, dn, s, normalising_shift(d[s - 1]), b3 + dn, b3 + dn + s};
  (void)dig_shift_left(w.dd, d, w.shift, s);
  const std::uint32_t sc = dig_length(c, cn);
  for (std::uint32_t i = sc; i-- > 0;) {
    DigDigit digit = c[i];
    int pairs = 16;
    if (i + 1 == sc) {
      while ((digit & 0xC0000000u) == 0) {
        digit <<= 2;
        --pairs;
      }
    }
    for (; pairs > 0; --pairs) {
      const DigDigit sel = digit >> 30;
      digit <<= 2;
      mul_mod(t, t, w);
      mul_mod(t, t, w);
      if (sel == 1) {
        mul_mod(t, b, w);
      } else if (sel >= 2) {
        std::memcpy(b2, b, dn * sizeof(DigDigit));
        mul_mod(b2, b, w);
        if (sel == 3) {
          std::memcpy(b3, b2, dn * sizeof(DigDigit));
          mul_mod(b3, b, w);
        }
        mul_mod(t, sel == 2 ? b2 : b3, w);
      }
    }
  }
  return t;
}

int dig_mod_inverse(DigDigit *a, const DigDigit *b, const DigDigit *c, std::uint32_t n) {
  Scratch<DigDigit> block = scratch_alloc<DigDigit>(9 * n);
  if (!block) return -1;
  DigDigit *x1 = block.get(), *y1 = x1 + n, *x3 = y1 + n, *y3 = x3 + n, *q = y3 + n, *t3 = q + n,
           *t1 = t3 + n, *w = t1 + n;
  x1[0] = 1;
  std::memcpy(x3, b, n * sizeof(DigDigit));
  std::memcpy(y3, c, n * sizeof(DigDigit));
  int sign = 1;
  while (!is_zero(y3, n)) {
    if (dig_div(q, t3, x3, n, y3, n, false) != 0) return -1;
    if (dig_mul(w, q, y1, n) != 0) return -1;
    (void)dig_add(t1, x1, w, n);
    // (x1, y1, x3, y3) = (y1, t1, y3, t3), rotating the arrays
    DigDigit *old_x1 = x1, *old_x3 = x3;
    x1 = y1;
    y1 = t1;
    t1 = old_x1;
    x3 = y3;
    y3 = t3;
    t3 = old_x3;
    sign = -sign;
  }
  if (sign < 0) {
    (void)dig_sub(a, c, x1, n);
  } else {
    std::memcpy(a, x1, n * sizeof(DigDigit));
  }
  return 0;
}

int dig_gcd(DigDigit *a, DigDigit *b, const DigDigit *c, std::uint32_t n) {
  Scratch<DigDigit> block = scratch_alloc<DigDigit>(3 * n);
  if (!block) {
    dig_release(b, n);
    return -1;
  }
  DigDigit *x = block.get(), *y = x + n, *z = y + n;
  std::memcpy(x, c, n * sizeof(DigDigit));
  std::memcpy(y, b, n * sizeof(DigDigit));
  dig_release(b, n);
  while (!is_zero(y, n)) {
    if (dig_div(nullptr, z, x, n, y, n, false) != 0) return -1;
    DigDigit *old = x;
    x = y;
    y = z;
    z = old;
  }
  std::memcpy(a, x, n * sizeof(DigDigit));
  return 0;
}

void dig_encode(std::uint8_t *buf, std::size_t len, const DigDigit *a, std::uint32_t n) {
  for (std::size_t i = 0; i < len; ++i) {
    const std::size_t digit = i / 4;
    const DigDigit v = digit < n ? a[digit] : 0;
    buf[len - 1 - i] = static_cast<std::uint8_t>(v >> (8 * (i % 4)));
  }
}
