// Montgomery-form field arithmetic over the SM2 prime: the identities of
// the set-up, conversions and each operation, and its refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mp_support.h"
#include "platform/cpu.h"
#include "sm2/mont.h"
#include "sm2/mont8_engines.h"

namespace {

const char sm2_p[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";

struct Field {
  ContextScope scope;
  Num p{sm2_p};
  Field() { mont_prepare(p); }
  const MpNumber *one() const { return &mp_current()->one; }
};

std::string plain(const MpNumber *m) {
  Num t;
  mont_leave(m, t);
  return mp_hex(t);
}

}  // namespace

TEST(Mont, SetUpAndConversions) {
  Field f;
  MpContext *c = mp_current();
  EXPECT_EQ(c->k, 8u);
  EXPECT_EQ(c->ndash, 1u);           // p = -1 mod 2^32
  EXPECT_EQ(mont_prepare(f.p), 1u);  // the same modulus again
  // R mod p = 2^256 - p for this p.
  EXPECT_EQ(mp_hex(f.one()), "100000000000000000000000000000000FFFFFFFF0000000000000001");
  Num x, y;
  mont_enter(f.p, x);
  EXPECT_EQ(mp_hex(x), "0");
  Num p1;
  mp_add_int(f.p, 1, p1);
  mont_enter(p1, x);
  EXPECT_EQ(mp_compare(x, f.one()), 0);
  Num minus("-5"), five("5");
  mont_enter(minus, x);
  mont_enter(five, y);
  mont_add(x, y, x);
  EXPECT_EQ(mp_hex(x), "0");
  EXPECT_EQ(plain(f.one()), "1");
  Num a("123456789ABCDEF0123456789ABCDEF");
  mont_enter(a, x);
  mont_mul(f.one(), x, y);
  EXPECT_EQ(mp_compare(x, y), 0);
  EXPECT_EQ(plain(x), "123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(mp_error(), 0);
}

TEST(Mont, AddSubNegHalf) {
  Field f;
  Num zero, d, pm1;
  mp_sub_int(f.p, 1, pm1);
  mont_sub(zero, f.one(), d);
  EXPECT_EQ(plain(d), mp_hex(pm1));
  mont_neg(f.one(), d);
  EXPECT_EQ(plain(d), mp_hex(pm1));
  mont_neg(zero, d);
  EXPECT_EQ(mp_hex(d), "0");
  // half of one is (p + 1) / 2
  Num half, expect;
  mont_half(f.one(), half);
  mp_add_int(f.p, 1, expect);
  mp_div_word(expect, 2, expect);
  EXPECT_EQ(plain(half), mp_hex(expect));
  mont_add(half, half, half);
  EXPECT_EQ(mp_compare(half, f.one()), 0);
  // a + (p - a) wraps to 0
  Num a("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFF0"), b, s;
  mont_enter(a, a);
  mont_neg(a, b);
  mont_add(a, b, s);
  EXPECT_EQ(mp_hex(s), "0");
  mont_sub(a, a, s);
  EXPECT_EQ(mp_hex(s), "0");
  EXPECT_EQ(mp_error(), 0);
}

TEST(Mont, SmallMultiplesTable) {
  Field f;
  Num x("C0FFEE0123456789ABCDEFFEDCBA9876543210FEDCBA9876543210FEDCBA98"), xm;
  mont_enter(x, xm);
  for (int cv : {0, 1, 2, 3, 4, 5, 6, 7, 13, 1000, -1, -3, -6, -7}) {
    Num z, expect, cn;
    mont_mul_small(xm, cv, z);
    // Reference: the Montgomery product with the entered constant.
    mp_from_int(cv, cn);
    mont_enter(cn, cn);
    mont_mul(xm, cn, expect);
    EXPECT_EQ(mp_hex(z), mp_hex(expect)) << cv;
  }
  Num three, neg3;
  mont_mul_small(xm, 3, three);
  mont_mul_small(xm, -3, neg3);
  mont_neg(three, three);
  EXPECT_EQ(mp_compare(three, neg3), 0);
  EXPECT_EQ(mp_error(), 0);
}

TEST(Mont, DivisionAndInverses) {
  Field f;
  Num a("1234567"), b("89ABCDEF0123456789"), am, bm, q, back;
  mont_enter(a, am);
  mont_enter(b, bm);
  EXPECT_EQ(mont_div(am, bm, q), 1);
  mont_mul(q, bm, back);
  EXPECT_EQ(mp_compare(back, am), 0);
  Num inv;
  EXPECT_EQ(mont_div(f.one(), bm, inv), 1);
  mont_mul(inv, bm, back);
  EXPECT_EQ(mp_compare(back, f.one()), 0);
  // By zero: a gcd other than 1 and a zero result.
  Num zero, z("77");
  EXPECT_NE(mont_div(am, zero, z), 1);
  EXPECT_EQ(mp_hex(z), "0");
  EXPECT_EQ(mp_error(), 0);

  Num xs[8], ys[8];
  MpNumber *x[8], *y[8];
  for (int i = 0; i < 8; ++i) {
    mp_from_int(1000003 * (i + 1), xs[i]);
    mont_enter(xs[i], xs[i]);
    x[i] = xs[i];
    y[i] = ys[i];
  }
  EXPECT_EQ(mont_inverse8(x, y), 1);
  for (int i = 0; i < 8; ++i) {
    mont_mul(x[i], y[i], back);
    EXPECT_EQ(mp_compare(back, f.one()), 0) << i;
  }
  EXPECT_EQ(mp_error(), 0);
  mp_zero(xs[5]);
  EXPECT_EQ(mont_inverse8(x, y), 0);
  EXPECT_EQ(mp_error(), MP_ERR_DIV_ZERO);
}

TEST(Mont, RefusedModuli) {
  for (const char *m : {"2", "1", "0", "-7", "10"}) {
    ContextScope scope;
    Num p(m);
    EXPECT_EQ(mont_prepare(p), 0u) << m;
    EXPECT_EQ(mp_error(), MP_ERR_BAD_MODULUS) << m;
  }
  ContextScope scope;
  Num x("5"), y;
  mont_enter(x, y);
  EXPECT_EQ(mp_error(), MP_ERR_NO_MODULUS);
}

// The eight-word product (interleaved with its reduction, and shortened
// when ndash is 1) against the general route: the full product by mp_mul,
// then the word-serial reduction of mont_leave. Moduli with ndash 1 (the
// SM2 prime) and other than 1 (2^256 - 2^32 - 977 and 2^255 - 19); edge
// elements and random ones, distinct operands, squares and a result that
// overwrites its operand.
TEST(Mont, EightWordProductMatchesGeneralRoute) {
  const char *moduli[] = {sm2_p, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F",
                          "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED"};
  std::mt19937 rng(8);
  for (const char *ph : moduli) {
    ContextScope scope;
    Num p(ph);
    const std::uint32_t nd = mont_prepare(p);
    EXPECT_EQ(nd == 1, ph == sm2_p) << ph;
    std::vector<std::string> values = {"1", "2", "FFFFFFFF", "100000000",
                                       mp_hex(&mp_current()->one)};
    Num t;
    for (int d : {1, 2, 3}) {
      mp_sub_int(p, d, t);
      values.push_back(mp_hex(t));
    }
    mp_div_word(p, 2, t);
    values.push_back(mp_hex(t));
    for (int i = 0; i < 40; ++i) {
      std::string h;
      for (int w = 0; w < 8; ++w) {
        char buf[9];
        std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(rng()));
        h += buf;
      }
      Num r(h);
      mp_divide(r, p, p);  // below p
      values.push_back(mp_hex(r));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      for (std::size_t j = i; j < values.size(); j += (i < 12 ? 1 : 7)) {
        Num x(values[i]), y(values[j]), fast, wide, product, square;
        mont_mul(x, y, fast);
        mp_mul(x, y, wide);
        mont_leave(wide, product);
        ASSERT_EQ(mp_hex(fast), mp_hex(product)) << ph << " " << values[i] << " * " << values[j];
        mont_mul(y, y, fast);
        mp_mul(y, y, wide);
        mont_leave(wide, square);
        ASSERT_EQ(mp_hex(fast), mp_hex(square)) << ph << " square " << values[j];
        mont_mul(x, y, x);
        ASSERT_EQ(mp_hex(x), mp_hex(product)) << ph << " into x " << values[i];
        mont_mul(y, y, y);
        ASSERT_EQ(mp_hex(y), mp_hex(square)) << ph << " square in place " << values[j];
      }
    }
    EXPECT_EQ(mp_error(), 0) << ph;
  }
}

// The product engines of the eight-word path (each one the CPU runs, and the
// one chosen for it) against the portable one and against mp_mul, on edge words (0, 1, all ones,
// the top bit alone) and random ones, squares through the same pointer; the SM2 reduction against
// the word-serial one (mont_leave) on those products and on the largest ones below p^2.
TEST(Mont, EightWordEnginesAgree) {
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
  for (int i = 0; i < 8; ++i) pm1[i] = mont8_sm2_p[i];
  pm1[0] -= 1;
  values.push_back(pm1);
  for (int i = 0; i < 60; ++i) {
    std::array<std::uint32_t, 8> v;
    for (auto &w : v) w = rng();
    if (i % 3 == 0) v[rng() % 8] = 0;
    values.push_back(v);
  }
  // Each engine this CPU can run; the chosen one among them.
  struct Engine {
    const char *name;
    Mont8ProductFn fn;
  };
  std::vector<Engine> engines;
  if (cpu_facts().sse2) engines.push_back({"sse2", mont8_product_sse2});
  if (cpu_facts().avx2) engines.push_back({"avx2", mont8_product_avx2});
  engines.push_back({"chosen", mont8_product_engine()});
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
      mont8_product_portable(x, y, a);
      Num nx(to_num(x, 8)), ny(to_num(y, 8)), wide;
      mp_mul(nx, ny, wide);
      ASSERT_EQ(mp_hex(Num(to_num(a, 16))), mp_hex(wide)) << i << " " << j;
      mont8_product_portable(y, y, sa);
      mp_mul(ny, ny, wide);
      ASSERT_EQ(mp_hex(Num(to_num(sa, 16))), mp_hex(wide)) << "square " << j;
      for (const Engine &e : engines) {
        e.fn(x, y, b);
        ASSERT_EQ(std::vector<std::uint32_t>(a, a + 16), std::vector<std::uint32_t>(b, b + 16))
            << e.name << " " << i << " " << j;
        e.fn(y, y, sb);
        ASSERT_EQ(std::vector<std::uint32_t>(sa, sa + 16), std::vector<std::uint32_t>(sb, sb + 16))
            << e.name << " square " << j;
      }
      // The reduction is defined for products below p^2 (operands below p).
      if (mp_compare(nx, p) < 0 && mp_compare(ny, p) < 0) {
        std::uint32_t r[8], rp[8];
        mont8_reduce_sm2(a, r);
        Num expect;
        mont_leave(Num(to_num(a, 16)), expect);
        ASSERT_EQ(mp_hex(Num(to_num(r, 8))), mp_hex(expect)) << i << " " << j;
        mont8_reduce_sm2_portable(a, rp);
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
TEST(Mont, Sm2ReductionFormsAgreeBelowPSquared) {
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
    mont8_reduce_sm2(words, chosen);
    mont8_reduce_sm2_portable(words, portable);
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
