#include "sm2/fixed.h"

#include "frame/scratch.h"
#include "sm2/jacobian_double.h"
#include "sm2/mont8_engines.h"
#include "sm2/sm2_base_table.h"
#include "sm2/words8.h"

const FixedModulus fixed_p{sm2_fixed_p, sm2_fixed_p_ndash, sm2_fixed_p_rr};
const FixedModulus fixed_n{sm2_fixed_n, sm2_fixed_n_ndash, sm2_fixed_n_rr};

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

}  // namespace

std::uint32_t fixed_mask_zero(const std::uint32_t *a) {
  u32 any = 0;
  for (int i = 0; i < 8; ++i) any |= a[i];
  return ~fixed_mask_nonzero(any);
}

#if defined(__SIZEOF_INT128__)
namespace {

using u128 = unsigned __int128;

// -m^-1 mod 2^64 by Newton's steps from m0 itself (right modulo 2^3).
constexpr u64 ndash64(const u32 *m) {
  const u64 m0 = static_cast<u64>(m[0]) | (static_cast<u64>(m[1]) << 32);
  u64 x = m0;
  for (int i = 0; i < 5; ++i) x *= 2 - m0 * x;
  return 0 - x;
}

constexpr u64 p_ndash64 = ndash64(sm2_fixed_p), n_ndash64 = ndash64(sm2_fixed_n);

}  // namespace

// Word-serial Montgomery product on four 64-bit words (the product and the
// reduction interleaved row by row): t stays below 2m, one masked
// subtraction ends it. The same number as the 32-bit form below.
void fixed_mul_rows(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
                    const FixedModulus &M) {
  u64 A[4], B[4], m[4];
  for (int i = 0; i < 4; ++i) {
    A[i] = static_cast<u64>(a[2 * i]) | (static_cast<u64>(a[2 * i + 1]) << 32);
    B[i] = static_cast<u64>(b[2 * i]) | (static_cast<u64>(b[2 * i + 1]) << 32);
    m[i] = static_cast<u64>(M.m[2 * i]) | (static_cast<u64>(M.m[2 * i + 1]) << 32);
  }
  const u64 nd = M.m == sm2_fixed_p ? p_ndash64 : n_ndash64;
  u64 t[6] = {0};
  for (int i = 0; i < 4; ++i) {
    u128 c = 0;
    for (int j = 0; j < 4; ++j) {
      c += static_cast<u128>(A[j]) * B[i] + t[j];
      t[j] = static_cast<u64>(c);
      c >>= 64;
    }
    c += t[4];
    t[4] = static_cast<u64>(c);
    t[5] = static_cast<u64>(c >> 64);
    const u64 q = t[0] * nd;
    c = (static_cast<u128>(q) * m[0] + t[0]) >> 64;
    for (int j = 1; j < 4; ++j) {
      c += static_cast<u128>(q) * m[j] + t[j];
      t[j - 1] = static_cast<u64>(c);
      c >>= 64;
    }
    c += t[4];
    t[3] = static_cast<u64>(c);
    t[4] = t[5] + static_cast<u64>(c >> 64);
  }
  u32 w[8];
  for (int i = 0; i < 4; ++i) {
    w[2 * i] = static_cast<u32>(t[i]);
    w[2 * i + 1] = static_cast<u32>(t[i] >> 32);
  }
  words8_reduce_once(r, w, static_cast<u32>(t[4]), M.m);
}
#else
// Word-serial Montgomery product (the product and the reduction interleaved
// row by row): t stays below 2m, one masked subtraction ends it.
void fixed_mul_rows(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
                    const FixedModulus &M) {
  const u32 *m = M.m;
  u32 t[10] = {0};
  for (int i = 0; i < 8; ++i) {
    u64 c = 0;
    for (int j = 0; j < 8; ++j) {
      c += static_cast<u64>(a[j]) * b[i] + t[j];
      t[j] = static_cast<u32>(c);
      c >>= 32;
    }
    c += t[8];
    t[8] = static_cast<u32>(c);
    t[9] = static_cast<u32>(c >> 32);
    const u32 q = t[0] * M.ndash;
    c = (static_cast<u64>(q) * m[0] + t[0]) >> 32;
    for (int j = 1; j < 8; ++j) {
      c += static_cast<u64>(q) * m[j] + t[j];
      t[j - 1] = static_cast<u32>(c);
      c >>= 32;
    }
    c += t[8];
    t[7] = static_cast<u32>(c);
    t[8] = t[9] + static_cast<u32>(c >> 32);
  }
  words8_reduce_once(r, t, t[8], m);
}
#endif

void fixed_mul_sm2p(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b) {
  // The product engines and the reduction are straight-line code: no branch
  // or address follows a word of a or b (the engine is chosen from the CPU).
  u32 t[16];
  mont8_product_engine()(a, b, t);
  mont8_reduce_sm2(t, r);
  words_wipe(t, 16);
}

void fixed_mul(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
               const FixedModulus &M) {
  // Which path runs follows the modulus and the word size, never a value.
  if (fixed_sm2p_by_engine && M.m == sm2_fixed_p) {
    fixed_mul_sm2p(r, a, b);
  } else {
    fixed_mul_rows(r, a, b, M);
  }
}

void fixed_add(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
               const FixedModulus &M) {
  u32 t[8];
  const u32 carry = words8_add(t, a, b);
  words8_reduce_once(r, t, carry, M.m);
}

void fixed_sub(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
               const FixedModulus &M) {
  u32 t[8];
  const u32 borrow = words8_sub(t, a, b);
  // Add m back, masked by the borrow.
  (void)words8_add_masked(r, t, M.m, 0u - borrow);
}

void fixed_reduce_once(std::uint32_t *a, const FixedModulus &M) {
  words8_reduce_once(a, a, 0, M.m);
}

void fixed_enter(std::uint32_t *r, const std::uint32_t *a, const FixedModulus &M) {
  fixed_mul(r, a, M.rr, M);
}

void fixed_leave(std::uint32_t *r, const std::uint32_t *a, const FixedModulus &M) {
  static constexpr u32 one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  fixed_mul(r, a, one, M);
}

void fixed_invert(std::uint32_t *r, const std::uint32_t *a, const FixedModulus &M) {
  // a^(m - 2) with a window of four bits over the public exponent: which
  // products are made follows m's bits, never a's; every power of a is
  // formed whether it is used or not.
  u32 e[8];
  u64 borrow = 2;
  for (int i = 0; i < 8; ++i) {
    const u64 v = static_cast<u64>(M.m[i]) - borrow;
    e[i] = static_cast<u32>(v);
    borrow = (v >> 32) & 1u;
  }
  static constexpr u32 one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  u32 powers[16][8];
  fixed_enter(powers[0], one, M);
  for (int i = 0; i < 8; ++i) powers[1][i] = a[i];
  for (int j = 2; j < 16; ++j) fixed_mul(powers[j], powers[j - 1], a, M);
  u32 x[8];
  for (int i = 0; i < 8; ++i) x[i] = powers[0][i];
  for (int nibble = 63; nibble >= 0; --nibble) {
    for (int s = 0; s < 4; ++s) fixed_mul(x, x, x, M);
    const u32 digit = (e[nibble / 8] >> (4 * (nibble % 8))) & 15u;
    if (digit != 0) fixed_mul(x, x, powers[digit], M);
  }
  for (int i = 0; i < 8; ++i) r[i] = x[i];
  secure_wipe(x, sizeof x);
  secure_wipe(powers, sizeof powers);
}

void fixed_from_bytes(std::uint32_t *r, const std::uint8_t *bytes) {
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t *b = bytes + 28 - 4 * i;
    r[i] = (static_cast<u32>(b[0]) << 24) | (static_cast<u32>(b[1]) << 16) |
           (static_cast<u32>(b[2]) << 8) | b[3];
  }
}

void fixed_to_bytes(const std::uint32_t *a, std::uint8_t *bytes) {
  for (int i = 0; i < 8; ++i) {
    std::uint8_t *b = bytes + 28 - 4 * i;
    b[0] = static_cast<std::uint8_t>(a[i] >> 24);
    b[1] = static_cast<std::uint8_t>(a[i] >> 16);
    b[2] = static_cast<std::uint8_t>(a[i] >> 8);
    b[3] = static_cast<std::uint8_t>(a[i]);
  }
}

namespace {

const FixedModulus &P = fixed_p;

// R mod p, the Montgomery form of 1.
constexpr u32 mont_one[8] = {1, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 1};

struct Jacobian {
  u32 x[8], y[8], z[8];
};

void select_point(Jacobian *r, const Jacobian &a, const Jacobian &b, u32 mask) {
  fixed_select(r->x, a.x, b.x, mask);
  fixed_select(r->y, a.y, b.y, mask);
  fixed_select(r->z, a.z, b.z, mask);
}

// fixed.h's operations over p as the field of jacobian_double.
struct FixedField {
  static void mul(u32 *r, const u32 *a, const u32 *b) { fixed_mul(r, a, b, P); }
  static void sqr(u32 *r, const u32 *a) { fixed_mul(r, a, a, P); }
  static void add(u32 *r, const u32 *a, const u32 *b) { fixed_add(r, a, b, P); }
  static void sub(u32 *r, const u32 *a, const u32 *b) { fixed_sub(r, a, b, P); }
};

// 2A for a = -3. A point with Z = 0 stays at Z = 0.
void double_point(Jacobian *a) { jacobian_double<FixedField>(a->x, a->y, a->z); }

// r = a + b for distinct points a, b (neither at infinity, a != -b).
// bz_one: b is affine (Z = 1), which saves the products with its Z; it is a
// property of the call site, never of the values.
void add_points(Jacobian *r, const Jacobian &a, const Jacobian &b, bool bz_one) {
  u32 z1z1[8], z2z2[8], u1[8], u2[8], s1[8], s2[8], h[8], i[8], j[8], rr[8], v[8], t[8];
  fixed_mul(z1z1, a.z, a.z, P);
  if (bz_one) {
    for (int k = 0; k < 8; ++k) {
      u1[k] = a.x[k];
      s1[k] = a.y[k];
    }
  } else {
    fixed_mul(z2z2, b.z, b.z, P);
    fixed_mul(u1, a.x, z2z2, P);
    fixed_mul(s1, a.y, b.z, P);
    fixed_mul(s1, s1, z2z2, P);
  }
  fixed_mul(u2, b.x, z1z1, P);
  fixed_mul(s2, b.y, a.z, P);
  fixed_mul(s2, s2, z1z1, P);
  fixed_sub(h, u2, u1, P);
  fixed_add(i, h, h, P);
  fixed_mul(i, i, i, P);
  fixed_mul(j, h, i, P);
  fixed_sub(rr, s2, s1, P);
  fixed_add(rr, rr, rr, P);
  fixed_mul(v, u1, i, P);
  // Z3 = ((Z1 + Z2)^2 - Z1Z1 - Z2Z2) H, or 2 Z1 H when Z2 = 1.
  if (bz_one) {
    fixed_add(t, a.z, a.z, P);
  } else {
    fixed_add(t, a.z, b.z, P);
    fixed_mul(t, t, t, P);
    fixed_sub(t, t, z1z1, P);
    fixed_sub(t, t, z2z2, P);
  }
  fixed_mul(r->z, t, h, P);
  // X3 = r^2 - J - 2V; Y3 = r (V - X3) - 2 S1 J
  fixed_mul(t, rr, rr, P);
  fixed_sub(t, t, j, P);
  fixed_sub(t, t, v, P);
  fixed_sub(r->x, t, v, P);
  fixed_sub(t, v, r->x, P);
  fixed_mul(t, rr, t, P);
  fixed_mul(s1, s1, j, P);
  fixed_add(s1, s1, s1, P);
  fixed_sub(r->y, t, s1, P);
}

// The accumulator's step: acc + T when the digit is not zero, T itself while
// acc is still the point at infinity; every case computed, one kept.
void accumulate(Jacobian *acc, u32 *acc_infinity, const Jacobian &T, u32 digit, bool tz_one) {
  Jacobian sum;
  add_points(&sum, *acc, T, tz_one);
  select_point(&sum, T, sum, *acc_infinity);
  const u32 nonzero = fixed_mask_nonzero(digit);
  select_point(acc, sum, *acc, nonzero);
  *acc_infinity &= ~nonzero;
  secure_wipe(&sum, sizeof sum);
}

// The affine form of a (Z^-1 by Fermat), zero for the point at infinity.
u32 to_affine(const Jacobian &a, u32 infinity, u32 *x, u32 *y) {
  u32 zi[8], zi2[8];
  fixed_invert(zi, a.z, P);
  fixed_mul(zi2, zi, zi, P);
  fixed_mul(x, a.x, zi2, P);
  fixed_mul(zi2, zi2, zi, P);
  fixed_mul(y, a.y, zi2, P);
  static constexpr u32 zero[8] = {0};
  fixed_select(x, zero, x, infinity);
  fixed_select(y, zero, y, infinity);
  secure_wipe(zi, sizeof zi);
  secure_wipe(zi2, sizeof zi2);
  return infinity;
}

inline u32 digit_at(const u32 *k, int i) { return (k[i / 8] >> (4 * (i % 8))) & 15u; }

}  // namespace

void fixed_double_point(std::uint32_t *x, std::uint32_t *y, std::uint32_t *z) {
  Jacobian a;
  for (int i = 0; i < 8; ++i) {
    a.x[i] = x[i];
    a.y[i] = y[i];
    a.z[i] = z[i];
  }
  double_point(&a);
  for (int i = 0; i < 8; ++i) {
    x[i] = a.x[i];
    y[i] = a.y[i];
    z[i] = a.z[i];
  }
  secure_wipe(&a, sizeof a);
}

namespace {}  // namespace

std::uint32_t fixed_mul_base(const std::uint32_t *k_in, std::uint32_t *x, std::uint32_t *y) {
  u32 k[8];
  for (int i = 0; i < 8; ++i) k[i] = k_in[i];
  fixed_reduce_once(k, fixed_n);
  Jacobian acc{}, T{};
  for (int i = 0; i < 8; ++i) T.z[i] = mont_one[i];
  u32 infinity = ~0u;
  // k = sum of d_i 16^i, and sm2_base_table[i][d - 1] = d 16^i G: the sum
  // of one entry per digit, each read by scanning the whole row.
  for (int i = 0; i < 64; ++i) {
    const u32 d = digit_at(k, i);
    for (int w = 0; w < 8; ++w) T.x[w] = T.y[w] = 0;
    for (u32 j = 1; j <= 15; ++j) {
      const u32 mask = fixed_mask_equal(d, j);
      const u32 *e = sm2_base_table[i][j - 1];
      for (int w = 0; w < 8; ++w) {
        T.x[w] |= e[w] & mask;
        T.y[w] |= e[8 + w] & mask;
      }
    }
    accumulate(&acc, &infinity, T, d, true);
  }
  to_affine(acc, infinity, x, y);
  secure_wipe(k, sizeof k);
  secure_wipe(&acc, sizeof acc);
  secure_wipe(&T, sizeof T);
  return infinity;
}

std::uint32_t fixed_mul_point(const std::uint32_t *k_in, const std::uint32_t *px,
                              const std::uint32_t *py, std::uint32_t *x, std::uint32_t *y) {
  u32 k[8];
  for (int i = 0; i < 8; ++i) k[i] = k_in[i];
  fixed_reduce_once(k, fixed_n);
  // table[j] = j P for j = 1..15 (entry 0 unused); P has order n, so 2P..15P
  // are neither P nor -P and the additions meet no special case.
  Jacobian table[16]{};
  for (int i = 0; i < 8; ++i) {
    table[1].x[i] = px[i];
    table[1].y[i] = py[i];
    table[1].z[i] = mont_one[i];
  }
  table[2] = table[1];
  double_point(&table[2]);
  for (int j = 3; j <= 15; ++j) add_points(&table[j], table[j - 1], table[1], true);
  Jacobian acc{}, T{};
  u32 infinity = ~0u;
  for (int i = 63; i >= 0; --i) {
    for (int s = 0; s < 4; ++s) double_point(&acc);
    const u32 d = digit_at(k, i);
    T = Jacobian{};
    for (u32 j = 1; j <= 15; ++j) {
      const u32 mask = fixed_mask_equal(d, j);
      for (int w = 0; w < 8; ++w) {
        T.x[w] |= table[j].x[w] & mask;
        T.y[w] |= table[j].y[w] & mask;
        T.z[w] |= table[j].z[w] & mask;
      }
    }
    // acc = 16 m P for the digits m above, and 16 m is neither d nor -d
    // modulo n for 0 < 16 m < n: no doubling case inside the addition.
    accumulate(&acc, &infinity, T, d, false);
  }
  to_affine(acc, infinity, x, y);
  secure_wipe(k, sizeof k);
  secure_wipe(table, sizeof table);
  secure_wipe(&acc, sizeof acc);
  secure_wipe(&T, sizeof T);
  return infinity;
}

std::uint32_t fixed_sign_inverse(const std::uint32_t *d, std::uint32_t *inv) {
  static constexpr u32 one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  u32 d1[8];
  fixed_add(d1, d, one, fixed_n);
  const u32 none = fixed_mask_zero(d1);
  fixed_enter(d1, d1, fixed_n);
  fixed_invert(d1, d1, fixed_n);
  fixed_leave(inv, d1, fixed_n);
  secure_wipe(d1, sizeof d1);
  return none;
}

void fixed_sign_s(const std::uint32_t *inv, const std::uint32_t *d, const std::uint32_t *k,
                  const std::uint32_t *r, std::uint32_t *s) {
  // With one factor in Montgomery form a product is plain again:
  // (r R) d / R = r d, and (t R) inv / R = t inv.
  u32 rm[8], t[8];
  fixed_enter(rm, r, fixed_n);
  fixed_mul(t, rm, d, fixed_n);
  fixed_sub(t, k, t, fixed_n);
  fixed_enter(t, t, fixed_n);
  fixed_mul(s, t, inv, fixed_n);
  secure_wipe(rm, sizeof rm);
  secure_wipe(t, sizeof t);
}
