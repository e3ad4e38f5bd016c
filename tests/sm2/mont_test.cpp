// Montgomery-form field arithmetic over the SM2 prime: the identities of
// the set-up, conversions and each operation, and its refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mp_support.h"
#include "sm2/mont.h"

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
