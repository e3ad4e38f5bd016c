// The eight-word layer's own ground: its constants against the curve's, the
// inversion modulo n against Euclid, every entry of the comb of G against
// the general scalar multiplication, and on the 32-bit target the product
// engines and the reduction by p's shape against the context's arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ec_support.h"
#include "sm2/mont.h"
#include "sm2/sm2_base_table.h"
#include "sm2/sm2_curve.h"
#include "sm2/w256_field.h"
#include "w256_support.h"

namespace {

const char sm2_p[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";

Words words8(const std::uint32_t *w) { return Words(w, w + 8); }

}  // namespace

// p, n, -m^-1 mod 2^32, 2^512 mod m and R mod p, each derived again from the
// 32-byte curve constants with the context's integers.
TEST(W256Constants, DerivedFromTheCurveConstants) {
  CurveScope curve;
  ASSERT_TRUE(curve.opened);
  struct Mod {
    const W256Modulus &m;
    const MpNumber *value;
  };
  for (const Mod &c : {Mod{w256_p, curve.p}, Mod{w256_n, curve.n}}) {
    EXPECT_EQ(words8(c.m.m), words_of(c.value));
    Num r512("1" + std::string(128, '0')), rr;
    mp_copy(r512, rr);
    mp_remainder(rr, c.value);
    EXPECT_EQ(words8(c.m.rr), words_of(rr));
    EXPECT_EQ(c.m.ndash * c.m.m[0], 0xFFFFFFFFu);  // ndash m0 = -1 mod 2^32
  }
  EXPECT_EQ(words8(w256_p_one), words_of(&mp_current()->one));
  std::uint32_t less[8];
  w256_order_minus(2, less);
  Num n2;
  mp_sub_int(curve.n, 2, n2);
  EXPECT_EQ(words8(less), words_of(n2));
}

// The engines' products modulo n against the rows, on edge and random values.
TEST(W256Field, ProductsModuloNMatchTheRows) {
  std::mt19937 g(71);
  std::vector<Words> v = {Words(8, 0), Words{1, 0, 0, 0, 0, 0, 0, 0},
                          Words{2, 0, 0, 0, 0, 0, 0, 0}};
  Words nm1(w256_n_words, w256_n_words + 8);
  nm1[0] -= 1;
  v.push_back(nm1);
  for (int i = 0; i < 30; ++i) v.push_back(random_words(g));
  for (Words &a : v) {
    w256_mont_reduce_once(a.data(), w256_n);
    std::uint32_t am[8], plain[8], rows[8];
    w256_mont_enter(am, a.data(), w256_n);
    w256_mont_mul(rows, am, a.data(), w256_n);
    for (Sm2Engine e : engines_here()) {
      w256_n_mul(e, plain, am, a.data());
      EXPECT_EQ(words8(plain), words8(rows)) << sm2_engine_name(e) << " " << words8(a.data())[0];
    }
  }
}

// The divstep inverse s / a modulo p and n against Euclid (mp_inverse), on
// values at the edges of the limbs and of the moduli (0, 1, 2, m - 2, m - 1,
// m and m + 1, which are any eight words, powers of two, all ones) and
// random ones; with s = 1, with a random s, and through the Montgomery forms
// that the curve code uses.
TEST(W256Inverse, MatchesEuclidModuloPAndN) {
  CurveScope curve;
  ASSERT_TRUE(curve.opened);
  std::mt19937 g(29);
  struct Mod {
    const W256Modulus &m;
    const MpNumber *value;
    void (*invert_mont)(std::uint32_t *, const std::uint32_t *);
  };
  for (const Mod &c : {Mod{w256_p, curve.p, w256_p_invert}, Mod{w256_n, curve.n, w256_n_invert}}) {
    const Words m = words8(c.m.m);
    std::vector<Words> v = {Words(8, 0), Words{1, 0, 0, 0, 0, 0, 0, 0},
                            Words{2, 0, 0, 0, 0, 0, 0, 0}, Words(8, 0xFFFFFFFFu), m};
    for (std::uint32_t below : {1u, 2u}) {
      Words w = m;
      w[0] -= below;
      v.push_back(w);
    }
    Words mp1 = m;
    mp1[0] += 1;
    v.push_back(mp1);
    for (int bit : {1, 29, 30, 31, 32, 60, 63, 64, 128, 239, 240, 241, 255}) {
      Words w(8, 0);
      w[bit / 32] = 1u << (bit % 32);
      v.push_back(w);
    }
    for (int i = 0; i < 120; ++i) v.push_back(random_words(g));
    const std::uint32_t one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    for (const Words &a : v) {
      Num ma, expect, ms, scaled;
      set_words(a.data(), ma);
      mp_remainder(ma, c.value);
      const bool zero = mp_is_zero(ma);
      if (!zero) {
        ASSERT_EQ(mp_inverse(ma, c.value, expect), 1);
      }
      std::uint32_t r[8];
      w256_invert(r, a.data(), one, c.m.m);
      EXPECT_EQ(words8(r), zero ? Words(8, 0) : words_of(expect)) << mp_hex(ma);
      Words s = random_words(g);
      w256_mont_reduce_once(s.data(), c.m);
      set_words(s.data(), ms);
      mp_mul_remainder(expect, ms, c.value, scaled);
      w256_invert(r, a.data(), s.data(), c.m.m);
      EXPECT_EQ(words8(r), zero ? Words(8, 0) : words_of(scaled)) << "s / " << mp_hex(ma);
      // x R in, x^-1 R out.
      Words reduced = words_of(ma);
      std::uint32_t am[8], inv[8], plain[8];
      w256_mont_enter(am, reduced.data(), c.m);
      c.invert_mont(inv, am);
      w256_mont_leave(plain, inv, c.m);
      EXPECT_EQ(words8(plain), zero ? Words(8, 0) : words_of(expect))
          << "Montgomery " << mp_hex(ma);
    }
  }
  EXPECT_EQ(mp_error(), 0);
}

// a a^-1 = 1 on many random values and on values a few steps from the
// moduli and from 2^256: a wrong limb carry or step count shows here.
TEST(W256Inverse, TimesItselfIsOneOnManyValues) {
  std::mt19937 g(5);
  for (const W256Modulus *m : {&w256_p, &w256_n}) {
    for (int i = 0; i < 4000; ++i) {
      Words a = random_words(g);
      if (i % 8 == 1) {  // just below m, low words stirred
        a = words8(m->m);
        a[0] -= 1 + g() % 64;
        a[g() % 4] ^= static_cast<std::uint32_t>(g());
      }
      if (i % 8 == 2) a[7] |= 0xFFFF0000u;
      if (i % 8 == 3) std::fill(a.begin() + 1 + g() % 7, a.end(), 0u);
      w256_mont_reduce_once(a.data(), *m);
      if (w256_mask_zero(a.data()) != 0) continue;
      const std::uint32_t one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
      std::uint32_t inv[8], t[8];
      w256_invert(inv, a.data(), one, m->m);
      // a inv / R = R^-1; times R^2 / R: 1.
      w256_mont_mul(t, a.data(), inv, *m);
      w256_mont_mul(t, t, m->rr, *m);
      ASSERT_EQ(words8(t), (Words{1, 0, 0, 0, 0, 0, 0, 0})) << i;
    }
  }
}

// Entry [i][j - 1] of the comb is j 2^(wi) G, affine in Montgomery form:
// each one against ec_mul of that scalar on the context's numbers.
TEST(W256Comb, EveryEntryIsItsMultipleOfG) {
  CurveScope curve;
  ASSERT_TRUE(curve.opened);
  Num weight("1"), scalar;
  for (int i = 0; i < sm2_comb_windows; ++i) {
    for (std::uint32_t j = 1; j <= sm2_comb_entries; ++j) {
      mp_mul_word(weight, j, scalar);
      Point P;
      ec_mul(scalar, curve.G, P);
      ASSERT_EQ(ec_normalise(P), 1);
      const std::uint32_t *e = sm2_base_table[i][j - 1];
      ASSERT_EQ(words8(e), words_of(P->X)) << "x of " << j << " 2^" << sm2_comb_width * i << " G";
      ASSERT_EQ(words8(e + 8), words_of(P->Y))
          << "y of " << j << " 2^" << sm2_comb_width * i << " G";
    }
    for (int b = 0; b < sm2_comb_width; ++b) mp_add(weight, weight, weight);
  }
  EXPECT_EQ(mp_error(), 0);
}

#if !defined(__SIZEOF_INT128__)
// The 32-bit target's full-product engines (each one the CPU runs) against
// the portable one and against mp_mul, on edge words (0, 1, all ones,
// the top bit alone) and random ones, squares through the same pointer; the SM2 reduction against
// the word-serial one (mont_leave) on those products and on the largest ones below p^2.
TEST(W256Field, ProductEnginesOfThe32BitTargetAgree) {
  ContextScope scope;
  Num p(sm2_p);
  mont_prepare(p);
  std::mt19937 rng(18);
  std::vector<std::array<std::uint32_t, 8>> values;
  for (std::uint32_t w : {0u, 1u, 0xFFFFFFFFu, 0x80000000u}) {
    std::array<std::uint32_t, 8> v;
    v.fill(w);
    values.push_back(v);
  }
  std::array<std::uint32_t, 8> pm1;
  for (int i = 0; i < 8; ++i) pm1[i] = w256_p_words[i];
  pm1[0] -= 1;
  values.push_back(pm1);
  for (int i = 0; i < 60; ++i) {
    std::array<std::uint32_t, 8> v;
    for (auto &w : v) w = rng();
    if (i % 3 == 0) v[rng() % 8] = 0;
    values.push_back(v);
  }
  // Each product engine this CPU runs.
  struct Engine {
    Sm2Engine engine;
    void (*product)(const std::uint32_t *, const std::uint32_t *, std::uint32_t *);
  };
  std::vector<Engine> engines;
  for (Engine e : {Engine{Sm2Engine::sse2, w256_p_product_sse2},
                   Engine{Sm2Engine::avx2, w256_p_product_avx2}}) {
    if (sm2_engine_available(e.engine)) engines.push_back(e);
  }
  auto to_num = [](const std::uint32_t *w, int n) {
    std::string h;
    for (int i = n; i-- > 0;) {
      char buf[9];
      std::snprintf(buf, sizeof buf, "%08X", w[i]);
      h += buf;
    }
    return h;
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = i; j < values.size(); j += (i < 6 ? 1 : 5)) {
      const std::uint32_t *x = values[i].data(), *y = values[j].data();
      std::uint32_t a[16], b[16], sa[16], sb[16];
      w256_p_product_portable(x, y, a);
      Num nx(to_num(x, 8)), ny(to_num(y, 8)), wide;
      mp_mul(nx, ny, wide);
      ASSERT_EQ(mp_hex(Num(to_num(a, 16))), mp_hex(wide)) << i << " " << j;
      w256_p_product_portable(y, y, sa);
      mp_mul(ny, ny, wide);
      ASSERT_EQ(mp_hex(Num(to_num(sa, 16))), mp_hex(wide)) << "square " << j;
      for (const Engine &e : engines) {
        e.product(x, y, b);
        ASSERT_EQ(std::vector<std::uint32_t>(a, a + 16), std::vector<std::uint32_t>(b, b + 16))
            << sm2_engine_name(e.engine) << " " << i << " " << j;
        e.product(y, y, sb);
        ASSERT_EQ(std::vector<std::uint32_t>(sa, sa + 16), std::vector<std::uint32_t>(sb, sb + 16))
            << sm2_engine_name(e.engine) << " square " << j;
      }
      // The reduction is defined for products below p^2 (operands below p).
      if (mp_compare(nx, p) < 0 && mp_compare(ny, p) < 0) {
        std::uint32_t r[8], rp[8];
        w256_p_reduce(a, r);
        Num expect;
        mont_leave(Num(to_num(a, 16)), expect);
        ASSERT_EQ(mp_hex(Num(to_num(r, 8))), mp_hex(expect)) << i << " " << j;
        w256_p_reduce_portable(a, rp);
        ASSERT_EQ(std::vector<std::uint32_t>(rp, rp + 8), std::vector<std::uint32_t>(r, r + 8));
      }
    }
  }
  EXPECT_EQ(mp_error(), 0);
}

// The reduction by the prime's shape in each form this target has (the
// chosen one, the portable one) against the word-serial reduction, on any t
// below p^2: the edges (0, 1, R - 1, p, (p - 1) R, p (p - 1), p^2 - R,
// p^2 - p, p^2 - 1, words of all ones in halves) and random values, where
// the carries between the columns and the final subtraction take every
// turn.
TEST(W256Field, ReductionFormsOfThe32BitTargetAgreeBelowPSquared) {
  ContextScope scope;
  Num p(sm2_p);
  mont_prepare(p);
  Num p2, pm1, r("10000000000000000000000000000000000000000000000000000000000000000");
  mp_mul(p, p, p2);
  mp_sub_int(p, 1, pm1);
  std::vector<std::string> hexes = {"0", "1", std::string(64, 'F'), sm2_p};
  auto push = [&](const MpNumber *x) { hexes.push_back(mp_hex(x)); };
  Num t;
  mp_mul(pm1, r, t);
  push(t);
  mp_mul(p, pm1, t);
  push(t);
  mp_sub(p2, r, t);
  push(t);
  mp_sub(p2, p, t);
  push(t);
  mp_sub_int(p2, 1, t);
  push(t);
  for (const char *h : {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
                        "0000000000000000000000000000000000000000000000000000000000000000",
                        "FFFFFFFF00000000FFFFFFFF00000000FFFFFFFF00000000FFFFFFFF00000000"
                        "FFFFFFFF00000000FFFFFFFF00000000FFFFFFFF00000000FFFFFFFF00000000",
                        "00000000FFFFFFFF00000000FFFFFFFF00000000FFFFFFFF00000000FFFFFFFF"
                        "00000000FFFFFFFF00000000FFFFFFFF00000000FFFFFFFF00000000FFFFFFFF"})
    hexes.push_back(h);
  std::mt19937 rng(56);
  for (int i = 0; i < 2000; ++i) {
    std::string h;
    for (int w = 0; w < 16; ++w) {
      char buf[9];
      // Whole words of zeros or ones now and then, where carries run far.
      const std::uint32_t v = i % 5 == 0 && rng() % 3 == 0 ? (rng() % 2 ? 0xFFFFFFFFu : 0u) : rng();
      std::snprintf(buf, sizeof buf, "%08X", v);
      h += buf;
    }
    hexes.push_back(h);
  }
  for (const std::string &h : hexes) {
    Num x(h);
    mp_remainder(x, p2);
    std::uint32_t words[16] = {0}, chosen[8], portable[8];
    for (std::uint32_t w = 0; w < mp_count(x); ++w) words[w] = x.p->words[w];
    w256_p_reduce(words, chosen);
    w256_p_reduce_portable(words, portable);
    Num expect;
    mont_leave(x, expect);
    std::uint32_t want[8] = {0};
    for (std::uint32_t w = 0; w < mp_count(expect); ++w) want[w] = expect.p->words[w];
    ASSERT_EQ(std::vector<std::uint32_t>(chosen, chosen + 8),
              std::vector<std::uint32_t>(want, want + 8))
        << h;
    ASSERT_EQ(std::vector<std::uint32_t>(portable, portable + 8),
              std::vector<std::uint32_t>(want, want + 8))
        << h;
  }
  EXPECT_EQ(mp_error(), 0);
}
#endif
