#include "sm2/w256_inverse.h"

#include "frame/scratch.h"
#include "sm2/w256.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// Numbers as nine signed 30-bit limbs, least significant first: limbs 0..7
// in [0, 2^30), limb 8 carries the sign and whatever lies above 2^240.
constexpr int limbs = 9;
constexpr int limb_bits = 30;
constexpr u32 limb_mask = (1u << limb_bits) - 1;
// Divsteps: 25 rounds of 30. For f odd and f, g below 2^256 in size, 741
// steps from delta = 1 always end with g = 0 and f = +-gcd(f, g).
constexpr int rounds = 25;

struct Number {
  i32 v[limbs];
};

void from_words(const u32 *w, Number *n) {
  for (int i = 0; i < limbs; ++i) {
    const int bit = limb_bits * i, word = bit / 32;
    u64 window = w[word];
    if (word + 1 < 8) window |= static_cast<u64>(w[word + 1]) << 32;
    n->v[i] = static_cast<i32>((window >> (bit % 32)) & limb_mask);
  }
}

// n in [0, 2^256).
void to_words(const Number &n, u32 *w) {
  u64 acc = 0;
  int held = 0, out = 0;
  for (int i = 0; i < limbs; ++i) {
    acc |= static_cast<u64>(static_cast<u32>(n.v[i])) << held;
    held += limb_bits;
    while (held >= 32 && out < 8) {
      w[out++] = static_cast<u32>(acc);
      acc >>= 32;
      held -= 32;
    }
  }
}

// The 2 x 2 matrix of 30 divsteps: 2^30 (f', g') = (u f + v g, q f + r g);
// each entry at most 2^30 in size.
struct Matrix {
  i32 u, v, q, r;
};

// 30 divsteps on the low 30 bits of f and g (all that the 30 parity tests
// read); returns the new delta. A step, with g odd and delta > 0: (delta,
// f, g) becomes (1 - delta, g, (g - f) / 2); with g odd otherwise (1 +
// delta, f, (g + f) / 2); with g even (1 + delta, f, g / 2). Written as a
// masked swap with negation, a masked addition and a shift.
i32 divsteps(i32 delta, u32 f, u32 g, Matrix *t) {
  u32 u = 1, v = 0, q = 0, r = 1;
  for (int i = 0; i < limb_bits; ++i) {
    const u32 odd_mask = 0u - (g & 1u);
    const u32 swap_mask = odd_mask & static_cast<u32>((0 - delta) >> 31);
    delta = static_cast<i32>((static_cast<u32>(delta) ^ swap_mask) - swap_mask);
    u32 x = (f ^ g) & swap_mask;
    f ^= x;
    g ^= x;
    g = (g ^ swap_mask) - swap_mask;
    x = (u ^ q) & swap_mask;
    u ^= x;
    q ^= x;
    q = (q ^ swap_mask) - swap_mask;
    x = (v ^ r) & swap_mask;
    v ^= x;
    r ^= x;
    r = (r ^ swap_mask) - swap_mask;
    g += f & odd_mask;
    q += u & odd_mask;
    r += v & odd_mask;
    g >>= 1;
    u <<= 1;
    v <<= 1;
    delta += 1;
  }
  t->u = static_cast<i32>(u);
  t->v = static_cast<i32>(v);
  t->q = static_cast<i32>(q);
  t->r = static_cast<i32>(r);
  return delta;
}

// (f, g) = (u f + v g, q f + r g) / 2^30, exact: the low 30 bits of both
// sums are zero by the matrix's making.
void apply_fg(Number *f, Number *g, const Matrix &t) {
  i64 cf = static_cast<i64>(t.u) * f->v[0] + static_cast<i64>(t.v) * g->v[0];
  i64 cg = static_cast<i64>(t.q) * f->v[0] + static_cast<i64>(t.r) * g->v[0];
  cf >>= limb_bits;
  cg >>= limb_bits;
  for (int i = 1; i < limbs; ++i) {
    cf += static_cast<i64>(t.u) * f->v[i] + static_cast<i64>(t.v) * g->v[i];
    cg += static_cast<i64>(t.q) * f->v[i] + static_cast<i64>(t.r) * g->v[i];
    f->v[i - 1] = static_cast<i32>(cf & limb_mask);
    g->v[i - 1] = static_cast<i32>(cg & limb_mask);
    cf >>= limb_bits;
    cg >>= limb_bits;
  }
  f->v[limbs - 1] = static_cast<i32>(cf);
  g->v[limbs - 1] = static_cast<i32>(cg);
}

// r = a + (b & mask), limbs carried.
void add_masked(Number *r, const Number &a, const Number &b, u32 mask) {
  i64 c = 0;
  for (int i = 0; i < limbs; ++i) {
    c += static_cast<i64>(a.v[i]) + static_cast<i32>(static_cast<u32>(b.v[i]) & mask);
    r->v[i] = i < limbs - 1 ? static_cast<i32>(c & limb_mask) : static_cast<i32>(c);
    c >>= limb_bits;
  }
}

// r = a - b, limbs carried.
void subtract(Number *r, const Number &a, const Number &b) {
  i64 c = 0;
  for (int i = 0; i < limbs; ++i) {
    c += static_cast<i64>(a.v[i]) - b.v[i];
    r->v[i] = i < limbs - 1 ? static_cast<i32>(c & limb_mask) : static_cast<i32>(c);
    c >>= limb_bits;
  }
}

u32 negative_mask(const Number &a) { return static_cast<u32>(a.v[limbs - 1] >> 31); }

void select(Number *r, const Number &a, const Number &b, u32 pick_mask) {
  for (int i = 0; i < limbs; ++i)
    r->v[i] = static_cast<i32>((static_cast<u32>(a.v[i]) & pick_mask) |
                               (static_cast<u32>(b.v[i]) & ~pick_mask));
}

// d in (-m, 2m) to [0, m).
void normalise(Number *d, const Number &m, Number *scratch) {
  add_masked(d, *d, m, negative_mask(*d));
  subtract(scratch, *d, m);
  select(d, *d, *scratch, negative_mask(*scratch));
}

// (d, e) = (u d + v e, q d + r e) / 2^30 mod m for d, e in [0, m): the
// multiple of m that clears the low 30 bits is added first (m_inv = m^-1
// mod 2^30), which leaves the sums in (-m, 2m) before they are brought back.
void apply_de(Number *d, Number *e, const Matrix &t, const Number &m, u32 m_inv, Number *scratch) {
  i64 cd = static_cast<i64>(t.u) * d->v[0] + static_cast<i64>(t.v) * e->v[0];
  i64 ce = static_cast<i64>(t.q) * d->v[0] + static_cast<i64>(t.r) * e->v[0];
  const i64 md = (0u - static_cast<u32>(cd) * m_inv) & limb_mask;
  const i64 me = (0u - static_cast<u32>(ce) * m_inv) & limb_mask;
  cd += md * m.v[0];
  ce += me * m.v[0];
  cd >>= limb_bits;
  ce >>= limb_bits;
  for (int i = 1; i < limbs; ++i) {
    cd += static_cast<i64>(t.u) * d->v[i] + static_cast<i64>(t.v) * e->v[i] + md * m.v[i];
    ce += static_cast<i64>(t.q) * d->v[i] + static_cast<i64>(t.r) * e->v[i] + me * m.v[i];
    d->v[i - 1] = static_cast<i32>(cd & limb_mask);
    e->v[i - 1] = static_cast<i32>(ce & limb_mask);
    cd >>= limb_bits;
    ce >>= limb_bits;
  }
  d->v[limbs - 1] = static_cast<i32>(cd);
  e->v[limbs - 1] = static_cast<i32>(ce);
  normalise(d, m, scratch);
  normalise(e, m, scratch);
}

struct State {
  Number f, g, d, e, m, scratch;
  Matrix t;
};

}  // namespace

void w256_invert(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *s,
                 const std::uint32_t *m) {
  // f = m and g = a with d = 0 and e = s, so that f = d a / s and g = e a / s
  // modulo m hold throughout; at the end g = 0 and f = +-1 (or f = m when a
  // = 0 mod m, with d still 0), so +-d is s / a.
  State st;
  from_words(m, &st.m);
  st.f = st.m;
  // a mod m (a is below 2m), so that a multiple of m gives 0.
  std::uint32_t words[8];
  w256_reduce_once(words, a, 0, m);
  from_words(words, &st.g);
  from_words(s, &st.e);
  st.d = Number{};
  // m^-1 mod 2^32 by Newton's steps (each doubles the bits that are right).
  u32 m_inv = m[0];
  for (int i = 0; i < 5; ++i) m_inv *= 2u - m[0] * m_inv;
  i32 delta = 1;
  for (int round = 0; round < rounds; ++round) {
    delta = divsteps(delta, static_cast<u32>(st.f.v[0]), static_cast<u32>(st.g.v[0]), &st.t);
    apply_fg(&st.f, &st.g, st.t);
    apply_de(&st.d, &st.e, st.t, st.m, m_inv, &st.scratch);
  }
  // f = -1: the inverse is -d, that is m - d (d is not 0 then).
  subtract(&st.scratch, st.m, st.d);
  select(&st.d, st.scratch, st.d, negative_mask(st.f));
  to_words(st.d, r);
  secure_wipe(&st, sizeof st);
  secure_wipe(words, sizeof words);
}

void w256_p_invert(std::uint32_t *r, const std::uint32_t *a) {
  // (x R)^-1 R^2 = x^-1 R.
  w256_invert(r, a, w256_p_rr, w256_p_words);
}

void w256_n_invert(std::uint32_t *r, const std::uint32_t *a) {
  w256_invert(r, a, w256_n_rr, w256_n_words);
}
