#include "sm2/verify_mul.h"

#include <cstring>

#include "sm2/fixed.h"
#include "sm2/jacobian_double.h"
#include "sm2/mont8_engines.h"
#include "sm2/sm2_base_table.h"
#include "sm2/words8.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// R mod p, the Montgomery form of 1.
constexpr u32 mont_one[8] = {1, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 1};

}  // namespace

#if defined(__SIZEOF_INT128__)
namespace {

using u128 = unsigned __int128;
// The carry intrinsics' word type.
using w64 = unsigned long long;

// Four 64-bit words over the eight 32-bit ones (the same bytes on this
// little-endian target).
inline void load4(w64 *w, const u32 *a) { std::memcpy(w, a, 32); }
inline void store4(u32 *r, const w64 *w) { std::memcpy(r, w, 32); }

constexpr w64 p64[4] = {0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFF00000000u, 0xFFFFFFFFFFFFFFFFu,
                        0xFFFFFFFEFFFFFFFFu};

// r = t - p when top:t is p or more (below 2p), else t.
[[gnu::always_inline]] inline void reduce_once4(u32 *r, const w64 *t, w64 top) {
  w64 d[4];
  unsigned char b = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) b = _subborrow_u64(b, t[i], p64[i], &d[i]);
  const w64 keep = 0 - static_cast<w64>(b & ~top & 1u);
  w64 w[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) w[i] = (t[i] & keep) | (d[i] & ~keep);
  store4(r, w);
}

// r = t / 2^256 mod p for t[0..8) below p 2^256. p's 64-bit words are
// 2^64 - 1, 2^64 - 2^32, 2^64 - 1 and 2^64 - 2^32 - 1, and -p^-1 = 1 mod
// 2^64: each step's multiplier is the running low word q, and q times a
// word of p is a shift and a subtraction.
[[gnu::always_inline]] inline void reduce4(w64 *t, u32 *r) {
  w64 carry = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const w64 q = t[i];
    const u128 q64 = static_cast<u128>(q) << 64, q32 = static_cast<u128>(q) << 32;
    // q (2^64 - 1) + t[i] = q 2^64: the low word clears and carries q.
    u128 c = static_cast<u128>(q) + (q64 - q32) + t[i + 1];
    t[i + 1] = static_cast<w64>(c);
    c >>= 64;
    c += (q64 - q) + t[i + 2];
    t[i + 2] = static_cast<w64>(c);
    c >>= 64;
    c += (q64 - q32 - q) + t[i + 3];
    t[i + 3] = static_cast<w64>(c);
    c >>= 64;
    c += static_cast<u128>(t[i + 4]) + carry;
    t[i + 4] = static_cast<w64>(c);
    carry = static_cast<w64>(c >> 64);
  }
  // Below 2p: one subtraction at most.
  reduce_once4(r, t + 4, carry);
}

[[gnu::always_inline]] inline void mul(u32 *r, const u32 *a, const u32 *b) {
  w64 A[4], B[4], t[8];
  load4(A, a);
  load4(B, b);
  u128 c = 0;
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    c += static_cast<u128>(A[0]) * B[j];
    t[j] = static_cast<w64>(c);
    c >>= 64;
  }
  t[4] = static_cast<w64>(c);
#pragma GCC unroll 3
  for (int i = 1; i < 4; ++i) {
    c = 0;
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      c += static_cast<u128>(A[i]) * B[j] + t[i + j];
      t[i + j] = static_cast<w64>(c);
      c >>= 64;
    }
    t[i + 4] = static_cast<w64>(c);
  }
  reduce4(t, r);
}

[[gnu::always_inline]] inline void sqr(u32 *r, const u32 *a) {
  w64 A[4], t[8];
  load4(A, a);
  // The cross products once, doubled, then the squares on the diagonal.
  u128 c = 0;
#pragma GCC unroll 3
  for (int j = 1; j < 4; ++j) {
    c += static_cast<u128>(A[0]) * A[j];
    t[j] = static_cast<w64>(c);
    c >>= 64;
  }
  t[4] = static_cast<w64>(c);
  c = static_cast<u128>(A[1]) * A[2] + t[3];
  t[3] = static_cast<w64>(c);
  c >>= 64;
  c += static_cast<u128>(A[1]) * A[3] + t[4];
  t[4] = static_cast<w64>(c);
  t[5] = static_cast<w64>(c >> 64);
  c = static_cast<u128>(A[2]) * A[3] + t[5];
  t[5] = static_cast<w64>(c);
  t[6] = static_cast<w64>(c >> 64);
  t[7] = t[6] >> 63;
#pragma GCC unroll 5
  for (int i = 6; i > 1; --i) t[i] = (t[i] << 1) | (t[i - 1] >> 63);
  t[1] <<= 1;
  t[0] = 0;
  c = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    c += static_cast<u128>(A[i]) * A[i] + t[2 * i];
    t[2 * i] = static_cast<w64>(c);
    c >>= 64;
    c += t[2 * i + 1];
    t[2 * i + 1] = static_cast<w64>(c);
    c >>= 64;
  }
  reduce4(t, r);
}

[[gnu::always_inline]] inline void add(u32 *r, const u32 *a, const u32 *b) {
  w64 A[4], B[4], s[4];
  load4(A, a);
  load4(B, b);
  unsigned char c = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) c = _addcarry_u64(c, A[i], B[i], &s[i]);
  reduce_once4(r, s, c);
}

[[gnu::always_inline]] inline void sub(u32 *r, const u32 *a, const u32 *b) {
  w64 A[4], B[4], d[4];
  load4(A, a);
  load4(B, b);
  unsigned char c = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) c = _subborrow_u64(c, A[i], B[i], &d[i]);
  // Below zero: p added back.
  const w64 mask = 0 - static_cast<w64>(c);
  c = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) c = _addcarry_u64(c, d[i], p64[i] & mask, &d[i]);
  store4(r, d);
}

}  // namespace
#else
namespace {

const u32 *const p = sm2_fixed_p;

// fixed_mul_sm2p's steps without its wipe of the product: the values here
// are public.
[[gnu::always_inline]] inline void mul(u32 *r, const u32 *a, const u32 *b) {
  u32 t[16];
  mont8_product_engine()(a, b, t);
  mont8_reduce_sm2(t, r);
}
[[gnu::always_inline]] inline void sqr(u32 *r, const u32 *a) { mul(r, a, a); }

[[gnu::always_inline]] inline void add(u32 *r, const u32 *a, const u32 *b) {
  u32 t[8];
  const u32 carry = words8_add(t, a, b);
  words8_reduce_once(r, t, carry, p);
}

[[gnu::always_inline]] inline void sub(u32 *r, const u32 *a, const u32 *b) {
  const u32 borrow = words8_sub(r, a, b);
  (void)words8_add_masked(r, r, p, 0u - borrow);
}

}  // namespace
#endif

void verify_field_mul(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b) {
  mul(r, a, b);
}

void verify_field_sqr(std::uint32_t *r, const std::uint32_t *a) { sqr(r, a); }

namespace {

inline bool is_zero(const u32 *a) {
  u32 any = 0;
  for (int i = 0; i < 8; ++i) any |= a[i];
  return any == 0;
}

inline void copy8(u32 *r, const u32 *a) { std::memcpy(r, a, 8 * sizeof(u32)); }

struct Point {
  u32 x[8], y[8], z[8];
  bool infinity;
};

// This file's operations as the field of jacobian_double (each inlined
// into the formulas: a call per step costs as much as a sum).
struct PublicField {
  [[gnu::always_inline]] static void mul(u32 *r, const u32 *a, const u32 *b) { ::mul(r, a, b); }
  [[gnu::always_inline]] static void sqr(u32 *r, const u32 *a) { ::sqr(r, a); }
  [[gnu::always_inline]] static void add(u32 *r, const u32 *a, const u32 *b) { ::add(r, a, b); }
  [[gnu::always_inline]] static void sub(u32 *r, const u32 *a, const u32 *b) { ::sub(r, a, b); }
};

// 2A for a = -3. Y = 0 has no point of order 2 on a curve of odd order:
// Z' = 2 Y Z stays nonzero.
void double_point(Point *a) {
  if (a->infinity) return;
  jacobian_double<PublicField>(a->x, a->y, a->z);
}

// a += (bx, by, bz); bz null: b is affine (Z = 1). Every case of the
// addition: either point at infinity, b = a (a doubling) and b = -a.
void add_point(Point *a, const u32 *bx, const u32 *by, const u32 *bz) {
  if (a->infinity) {
    copy8(a->x, bx);
    copy8(a->y, by);
    copy8(a->z, bz != nullptr ? bz : mont_one);
    a->infinity = false;
    return;
  }
  u32 z1z1[8], z2z2[8], u1[8], u2[8], s1[8], s2[8], h[8], i[8], j[8], rr[8], v[8], t[8];
  sqr(z1z1, a->z);
  if (bz == nullptr) {
    copy8(u1, a->x);
    copy8(s1, a->y);
  } else {
    sqr(z2z2, bz);
    mul(u1, a->x, z2z2);
    mul(s1, a->y, bz);
    mul(s1, s1, z2z2);
  }
  mul(u2, bx, z1z1);
  mul(s2, by, a->z);
  mul(s2, s2, z1z1);
  sub(h, u2, u1);
  sub(rr, s2, s1);
  if (is_zero(h)) {
    if (is_zero(rr)) {
      double_point(a);
    } else {
      a->infinity = true;
    }
    return;
  }
  add(i, h, h);
  sqr(i, i);
  mul(j, h, i);
  add(rr, rr, rr);
  mul(v, u1, i);
  if (bz == nullptr) {
    add(t, a->z, a->z);
  } else {
    add(t, a->z, bz);
    sqr(t, t);
    sub(t, t, z1z1);
    sub(t, t, z2z2);
  }
  mul(a->z, t, h);
  sqr(t, rr);
  sub(t, t, j);
  sub(t, t, v);
  sub(a->x, t, v);
  sub(t, v, a->x);
  mul(t, rr, t);
  mul(s1, s1, j);
  add(s1, s1, s1);
  sub(a->y, t, s1);
}

constexpr int naf_width = 5;
constexpr int naf_half = 1 << (naf_width - 1);  // 16: digits are odd, |d| < 16

// The width-5 non-adjacent form of k (below 2^256): digits[i] of weight 2^i,
// odd or zero, with at least four zeros after each nonzero digit. Returns
// the number of digits (0 for k = 0).
int naf_digits(const u32 *k_in, signed char *digits) {
  u32 k[9];
  for (int i = 0; i < 8; ++i) k[i] = k_in[i];
  k[8] = 0;
  int n = 0;
  for (;;) {
    u32 any = 0;
    for (int i = 0; i < 9; ++i) any |= k[i];
    if (any == 0) break;
    int d = 0;
    if ((k[0] & 1u) != 0) {
      d = static_cast<int>(k[0] & (2 * naf_half - 1));
      if (d >= naf_half) d -= 2 * naf_half;
      // k -= d: k becomes a multiple of 2^5.
      if (d > 0) {
        u64 borrow = static_cast<u64>(d);
        for (int i = 0; i < 9 && borrow != 0; ++i) {
          const u64 w = static_cast<u64>(k[i]) - borrow;
          k[i] = static_cast<u32>(w);
          borrow = (w >> 32) & 1u;
        }
      } else {
        u64 carry = static_cast<u64>(-d);
        for (int i = 0; i < 9 && carry != 0; ++i) {
          const u64 w = static_cast<u64>(k[i]) + carry;
          k[i] = static_cast<u32>(w);
          carry = w >> 32;
        }
      }
    }
    digits[n++] = static_cast<signed char>(d);
    for (int i = 0; i < 8; ++i) k[i] = (k[i] >> 1) | (k[i + 1] << 31);
    k[8] >>= 1;
  }
  return n;
}

}  // namespace

bool verify_mul2(const std::uint32_t *u1_in, const std::uint32_t *u2_in, const std::uint32_t *px,
                 const std::uint32_t *py, std::uint32_t *x, std::uint32_t *z) {
  u32 u1[8], u2[8];
  copy8(u1, u1_in);
  copy8(u2, u2_in);
  fixed_reduce_once(u1, fixed_n);
  fixed_reduce_once(u2, fixed_n);
  Point acc{};
  acc.infinity = true;

  // u2 P: odd multiples (2i + 1) P for i = 0..7, Jacobian, then the signed
  // digits from the top with a doubling per digit.
  signed char digits[258];
  const int n = naf_digits(u2, digits);
  if (n > 0) {
    Point table[naf_half / 2];
    copy8(table[0].x, px);
    copy8(table[0].y, py);
    copy8(table[0].z, mont_one);
    table[0].infinity = false;
    Point twice = table[0];
    double_point(&twice);
    for (int i = 1; i < naf_half / 2; ++i) {
      table[i] = table[i - 1];
      add_point(&table[i], twice.x, twice.y, twice.z);
    }
    for (int i = n - 1; i >= 0; --i) {
      double_point(&acc);
      const int d = digits[i];
      if (d == 0) continue;
      // (2i + 1) P is never the point at infinity: P has the prime order n.
      const Point &e = table[(d > 0 ? d : -d) / 2];
      if (d > 0) {
        add_point(&acc, e.x, e.y, e.z);
      } else {
        u32 ny[8];
        static constexpr u32 zero[8] = {0};
        sub(ny, zero, e.y);
        add_point(&acc, e.x, ny, e.z);
      }
    }
  }

  // u1 G: sm2_base_table[i][d - 1] = d 16^i G, one affine entry per nonzero
  // digit, read directly.
  for (int i = 0; i < 64; ++i) {
    const u32 d = (u1[i / 8] >> (4 * (i % 8))) & 15u;
    if (d == 0) continue;
    const u32 *e = sm2_base_table[i][d - 1];
    add_point(&acc, e, e + 8, nullptr);
  }

  if (acc.infinity) return false;
  copy8(x, acc.x);
  copy8(z, acc.z);
  return true;
}
