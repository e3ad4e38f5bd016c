// The signed number layer through its own operations: bytes, comparison,
// the signed sums, products, remainders, limits and the exponentiation.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "rsa/num.h"
#include "rsa/num_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TestNumber *make(TestNumber *x, const std::string &text) {
  EXPECT_TRUE(num_from_text(x->get(), text)) << text;
  return x;
}

TEST(RsaNumBytes, ReadSkipsLeadingZerosAndPacksFromTheEnd) {
  struct Case {
    Bytes in;
    std::string value;
    std::uint32_t digits;  // allocated by a read into a new number
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 1}, "1", 1},
      {{0, 0, 0, 0}, "0", 0},
      {{}, "0", 0},
      {{0x01, 0x02, 0x03, 0x04, 0x05}, "102030405", 2},
      {{0x00, 0xFF, 0xEE, 0xDD, 0xCC}, "FFEEDDCC", 1},
  };
  for (const Case &c : cases) {
    TestNumber x;
    ASSERT_EQ(rsa_num_read_bytes(x.get(), c.in.data(), c.in.size()), 0);
    EXPECT_EQ(num_text(x), c.value);
    EXPECT_EQ(x.get()->count, c.digits);
    EXPECT_EQ(x.get()->sign, 1);
  }
}

TEST(RsaNumBytes, WriteIsRightAlignedAndRefusesAShortBuffer) {
  TestNumber x;
  Bytes value(129, 0xA5);
  ASSERT_EQ(rsa_num_read_bytes(x.get(), value.data(), value.size()), 0);
  Bytes out(128, 0x5A);
  EXPECT_EQ(rsa_num_write_bytes(x.get(), out.data(), out.size()), rsa_num_too_small);
  EXPECT_EQ(out, Bytes(128, 0x5A));

  Bytes wide(140, 0x5A);
  ASSERT_EQ(rsa_num_write_bytes(x.get(), wide.data(), wide.size()), 0);
  EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 11), Bytes(11, 0));
  EXPECT_EQ(Bytes(wide.begin() + 11, wide.end()), value);

  TestNumber zero;
  Bytes z(16, 0x77);
  ASSERT_EQ(rsa_num_write_bytes(zero.get(), z.data(), z.size()), 0);
  EXPECT_EQ(z, Bytes(16, 0));
  // A negative number writes its magnitude.
  TestNumber m;
  make(&m, "-1234");
  Bytes two(2);
  ASSERT_EQ(rsa_num_write_bytes(m.get(), two.data(), 2), 0);
  EXPECT_EQ(two, (Bytes{0x12, 0x34}));
}

TEST(RsaNumStorage, GrowKeepsDigitsNeverShrinksAndStopsAtTheLimit) {
  TestNumber x;
  make(&x, "123456789ABCDEF0");
  ASSERT_EQ(rsa_num_grow(x.get(), 40), 0);
  EXPECT_EQ(x.get()->count, 40u);
  EXPECT_EQ(num_text(x), "123456789ABCDEF0");
  ASSERT_EQ(rsa_num_grow(x.get(), 3), 0);
  EXPECT_EQ(x.get()->count, 40u);
  EXPECT_EQ(rsa_num_grow(x.get(), 10000), 0);
  EXPECT_EQ(rsa_num_grow(x.get(), 10001), rsa_num_too_many_digits);
  EXPECT_EQ(num_text(x), "123456789ABCDEF0");

  rsa_num_free(x.get());
  EXPECT_EQ(x.get()->count, 0u);
  EXPECT_EQ(x.get()->digits, nullptr);
  EXPECT_EQ(x.get()->sign, 1);

  // A product or a shift past 10000 digits fails the same way.
  TestNumber a, p;
  ASSERT_EQ(rsa_num_set_int(a.get(), 1), 0);
  ASSERT_EQ(rsa_num_shift_left(a.get(), 32 * 5000), 0);
  EXPECT_EQ(rsa_num_mul(p.get(), a.get(), a.get()), rsa_num_too_many_digits);
  EXPECT_EQ(rsa_num_shift_left(a.get(), 32 * 5000), rsa_num_too_many_digits);
  Bytes huge(40001, 1);
  EXPECT_EQ(rsa_num_read_bytes(p.get(), huge.data(), huge.size()), rsa_num_too_many_digits);
}

TEST(RsaNumStorage, CopyAndSetInt) {
  TestNumber x, y;
  make(&y, "-FFFFFFFF00000001");
  ASSERT_EQ(rsa_num_grow(x.get(), 6), 0);
  std::memset(x.get()->digits, 0xAB, 6 * 4);
  ASSERT_EQ(rsa_num_copy(x.get(), y.get()), 0);
  EXPECT_EQ(num_text(x), "-FFFFFFFF00000001");
  ASSERT_EQ(rsa_num_copy(x.get(), x.get()), 0);
  EXPECT_EQ(num_text(x), "-FFFFFFFF00000001");

  const struct {
    std::int32_t z;
    const char *text;
  } ints[] = {{0, "0"}, {1, "1"}, {-1, "-1"}, {INT_MAX, "7FFFFFFF"}, {INT_MIN, "-80000000"}};
  for (const auto &c : ints) {
    ASSERT_EQ(rsa_num_set_int(x.get(), c.z), 0);
    EXPECT_EQ(num_text(x), c.text);
  }
}

TEST(RsaNumCompare, MagnitudeAndSignedOrder) {
  const struct {
    const char *a, *b;
    int abs, sig;
  } cases[] = {
      {"0", "-0", 0, 0},
      {"5", "-5", 0, 1},
      {"-5", "3", 1, -1},
      {"-5", "-3", 1, -1},
      {"100000000", "FFFFFFFF", 1, 1},
      {"-100000000", "-FFFFFFFF", 1, -1},
      {"0", "-1", -1, 1},
  };
  for (const auto &c : cases) {
    TestNumber a, b;
    make(&a, c.a);
    make(&b, c.b);
    EXPECT_EQ(rsa_num_cmp_abs(a.get(), b.get()), c.abs) << c.a << " " << c.b;
    EXPECT_EQ(rsa_num_cmp(a.get(), b.get()), c.sig) << c.a << " " << c.b;
  }
  // A zero whose sign field says -1 still equals zero.
  TestNumber z, zero;
  ASSERT_EQ(rsa_num_set_int(z.get(), 0), 0);
  z.get()->sign = -1;
  EXPECT_EQ(rsa_num_cmp(z.get(), zero.get()), 0);
}

TEST(RsaNumArithmetic, SignedSumsAndProductsWithAliasing) {
  const std::int64_t values[] = {0,
                                 1,
                                 -1,
                                 7,
                                 -7,
                                 0xFFFFFFFFll,
                                 -0xFFFFFFFFll,
                                 0x100000000ll,
                                 -0x1234567890ll,
                                 0x7FFFFFFFFFFFll};
  for (std::int64_t a : values) {
    for (std::int64_t b : values) {
      auto text = [](std::int64_t v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%llX", v < 0 ? "-" : "",
                      static_cast<unsigned long long>(v < 0 ? -v : v));
        return std::string(buf);
      };
      auto big = [](std::int64_t a, std::int64_t b) -> std::string {
        // the product as text from 32-bit halves of the magnitudes
        const bool negative = (a < 0) != (b < 0) && a != 0 && b != 0;
        const std::uint64_t x = a < 0 ? -static_cast<std::uint64_t>(a) : a;
        const std::uint64_t y = b < 0 ? -static_cast<std::uint64_t>(b) : b;
        const std::uint64_t x0 = x & 0xFFFFFFFFu, x1 = x >> 32, y0 = y & 0xFFFFFFFFu, y1 = y >> 32;
        const std::uint64_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
        const std::uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        const std::uint64_t lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
        const std::uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
        char buf[48];
        if (hi)
          std::snprintf(buf, sizeof buf, "%llX%016llX", static_cast<unsigned long long>(hi),
                        static_cast<unsigned long long>(lo));
        else
          std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(lo));
        std::string out = buf;
        if (negative) out.insert(out.begin(), '-');
        return out;
      };
      TestNumber x, y, r;
      make(&x, text(a));
      make(&y, text(b));
      ASSERT_EQ(rsa_num_add(r.get(), x.get(), y.get()), 0);
      EXPECT_EQ(num_text(r), text(a + b)) << a << " + " << b;
      ASSERT_EQ(rsa_num_sub(r.get(), x.get(), y.get()), 0);
      EXPECT_EQ(num_text(r), text(a - b)) << a << " - " << b;
      ASSERT_EQ(rsa_num_mul(r.get(), x.get(), y.get()), 0);
      EXPECT_EQ(num_text(r), big(a, b)) << a << " * " << b;
      if (r.get()->sign < 0) {
        EXPECT_NE(rsa_num_bit_length(r.get()), 0u);
      }

      // The destination may be either operand.
      TestNumber s;
      make(&s, text(a));
      ASSERT_EQ(rsa_num_sub(s.get(), s.get(), y.get()), 0);
      EXPECT_EQ(num_text(s), text(a - b));
      make(&s, text(b));
      ASSERT_EQ(rsa_num_sub(s.get(), x.get(), s.get()), 0);
      EXPECT_EQ(num_text(s), text(a - b));
      make(&s, text(a));
      ASSERT_EQ(rsa_num_mul(s.get(), s.get(), s.get()), 0);
      EXPECT_EQ(num_text(s), big(a, a));
    }
  }
}

TEST(RsaNumArithmetic, MagnitudeSubtractionRefusesANegativeResult) {
  TestNumber a, b, x;
  make(&a, "-5");
  make(&b, "7");
  EXPECT_EQ(rsa_num_sub_abs(x.get(), a.get(), b.get()), rsa_num_negative);
  ASSERT_EQ(rsa_num_sub_abs(x.get(), b.get(), a.get()), 0);
  EXPECT_EQ(num_text(x), "2");
  ASSERT_EQ(rsa_num_add_abs(x.get(), a.get(), b.get()), 0);
  EXPECT_EQ(num_text(x), "C");
  // A carry that runs past every allocated digit grows the destination.
  make(&a, "FFFFFFFFFFFFFFFFFFFFFFFF");
  make(&b, "1");
  ASSERT_EQ(rsa_num_add_abs(a.get(), a.get(), b.get()), 0);
  EXPECT_EQ(num_text(a), "1000000000000000000000000");
}

TEST(RsaNumArithmetic, RemainderKeepsTheDividendsSignAndModIsNonNegative) {
  const struct {
    const char *a, *b, *rem, *mod;
    int rem_rc, mod_rc;
  } cases[] = {
      {"-7", "3", "-1", "2", 0, 0},
      {"7", "3", "1", "1", 0, 0},
      {"7", "-3", "1", nullptr, 0, rsa_num_negative},
      {"-7", "-3", "-1", nullptr, 0, rsa_num_negative},
      {"-6", "3", "0", "0", 0, 0},
      {"2", "3", "2", "2", 0, 0},
      {"-2", "3", "-2", "1", 0, 0},
      {"7", "0", nullptr, nullptr, rsa_num_divide_zero, rsa_num_divide_zero},
      // divisors whose top digit is full, or has one bit, or shifts into a new digit
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "FFFFFFFF", "0", "0", 0, 0},
      {"123456789ABCDEF0123456789ABCDEF0", "100000001", "111110EF", "111110EF", 0, 0},
      {"-123456789ABCDEF0123456789ABCDEF0", "80000000FFFFFFFF", "-49F49F6B876542EE",
       "360B6095789ABD11", 0, 0},
  };
  for (const auto &c : cases) {
    TestNumber a, b, r;
    make(&a, c.a);
    make(&b, c.b);
    EXPECT_EQ(rsa_num_rem(r.get(), a.get(), b.get()), c.rem_rc) << c.a << " rem " << c.b;
    if (c.rem) {
      EXPECT_EQ(num_text(r), c.rem) << c.a << " rem " << c.b;
    }
    EXPECT_EQ(rsa_num_mod(r.get(), a.get(), b.get()), c.mod_rc) << c.a << " mod " << c.b;
    if (c.mod) {
      EXPECT_EQ(num_text(r), c.mod) << c.a << " mod " << c.b;
    }
    // in place
    if (c.mod) {
      ASSERT_EQ(rsa_num_mod(a.get(), a.get(), b.get()), 0);
      EXPECT_EQ(num_text(a), c.mod);
    }
  }
}

TEST(RsaNumArithmetic, ShiftsMoveTheMagnitude) {
  TestNumber x;
  make(&x, "-8000000000000001");
  ASSERT_EQ(rsa_num_shift_left(x.get(), 67), 0);
  EXPECT_EQ(num_text(x), "-400000000000000080000000000000000");
  ASSERT_EQ(rsa_num_shift_right(x.get(), 3), 0);
  EXPECT_EQ(num_text(x), "-80000000000000010000000000000000");
  ASSERT_EQ(rsa_num_shift_right(x.get(), 64), 0);
  EXPECT_EQ(num_text(x), "-8000000000000001");
  ASSERT_EQ(rsa_num_shift_right(x.get(), 200), 0);
  EXPECT_EQ(rsa_num_bit_length(x.get()), 0u);
}

// a^e mod n by square and multiply over products and remainders: a
// reference inside this layer that shares nothing with the Montgomery path.
void reference_exp_mod(RsaNumber *x, const RsaNumber *a, const RsaNumber *e, const RsaNumber *n) {
  TestNumber base;
  ASSERT_EQ(rsa_num_mod(base.get(), a, n), 0);
  ASSERT_EQ(rsa_num_set_int(x, 1), 0);
  ASSERT_EQ(rsa_num_mod(x, x, n), 0);
  for (std::uint32_t i = rsa_num_bit_length(e); i-- > 0;) {
    ASSERT_EQ(rsa_num_mul(x, x, x), 0);
    ASSERT_EQ(rsa_num_mod(x, x, n), 0);
    if ((e->digits[i / 32] >> (i % 32)) & 1) {
      ASSERT_EQ(rsa_num_mul(x, x, base.get()), 0);
      ASSERT_EQ(rsa_num_mod(x, x, n), 0);
    }
  }
}

TEST(RsaNumExpMod, RefusesModuliThatAreNotOddAndPositive) {
  TestNumber a, e, x;
  make(&a, "5");
  make(&e, "3");
  for (const char *n : {"0", "-7", "10", "100000000"}) {
    TestNumber m;
    make(&m, n);
    EXPECT_EQ(rsa_num_exp_mod(x.get(), a.get(), e.get(), m.get()), rsa_num_bad_input) << n;
  }
}

TEST(RsaNumExpMod, SmallCases) {
  const struct {
    const char *a, *e, *n, *x;
  } cases[] = {
      {"5", "0", "B", "1"},
      {"0", "0", "B", "1"},
      {"5", "0", "1", "0"},
      {"0", "5", "B", "0"},
      {"2", "A", "3E9", "17"},  // 1024 mod 1001 = 23
      // A >= N is reduced first: (N + 2)^3 = 8 mod N
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6D", "3",
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6B", "8"},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6B", "10001",
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6B", "0"},
  };
  for (const auto &c : cases) {
    TestNumber a, e, n, x;
    make(&a, c.a);
    make(&e, c.e);
    make(&n, c.n);
    ASSERT_EQ(rsa_num_exp_mod(x.get(), a.get(), e.get(), n.get()), 0);
    EXPECT_EQ(num_text(x), c.x) << c.a << "^" << c.e << " mod " << c.n;
  }
}

TEST(RsaNumExpMod, EveryWindowSizeAgreesWithSquareAndMultiply) {
  // Exponent lengths on both sides of each window boundary, and the public
  // exponents 3 and 65537 (window 1).
  const struct {
    std::uint32_t bits;
    std::uint32_t window;
  } lengths[] = {{2, 1},   {17, 1},  {23, 1},  {24, 3},  {79, 3},  {80, 4},
                 {239, 4}, {240, 5}, {671, 5}, {672, 6}, {1024, 6}};
  const char *modulus =
      "C5A4F1C3B9E2D7A6918273645A5B6C7D8E9FA0B1C2D3E4F5061728394A5B6C7D"
      "8E9FA0B1C2D3E4F5061728394A5B6C7D8E9FA0B1C2D3E4F5061728394A5B6C7F";
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed;
  };
  for (const auto &len : lengths) {
    EXPECT_EQ(rsa_num_window_size(len.bits), len.window) << len.bits;
    TestNumber e, a, n, x, ref;
    make(&n, modulus);
    ASSERT_EQ(rsa_num_grow(e.get(), (len.bits + 31) / 32), 0);
    for (std::uint32_t i = 0; i < e.get()->count; ++i) e.get()->digits[i] = next();
    const std::uint32_t top = len.bits % 32;
    std::uint32_t &hi = e.get()->digits[e.get()->count - 1];
    if (top) hi &= (1u << top) - 1;
    hi |= 1u << ((len.bits - 1) % 32);
    ASSERT_EQ(rsa_num_bit_length(e.get()), len.bits);
    ASSERT_EQ(rsa_num_grow(a.get(), 8), 0);
    for (std::uint32_t i = 0; i < 8; ++i) a.get()->digits[i] = next();
    ASSERT_EQ(rsa_num_exp_mod(x.get(), a.get(), e.get(), n.get()), 0);
    reference_exp_mod(ref.get(), a.get(), e.get(), n.get());
    EXPECT_EQ(num_text(x), num_text(ref)) << "exponent of " << len.bits << " bits";
    // Every row loop this processor has, whichever it would pick.
    for (RsaEngine loop : usable_engines()) {
      TestNumber each;
      ASSERT_EQ(rsa_num_exp_mod_engine(each.get(), a.get(), e.get(), n.get(), loop), 0);
      EXPECT_EQ(num_text(each), num_text(ref));
    }
    // The destination may be the base.
    ASSERT_EQ(rsa_num_exp_mod(a.get(), a.get(), e.get(), n.get()), 0);
    EXPECT_EQ(num_text(a), num_text(ref));
  }
}

}  // namespace

namespace {

// Moduli whose digits are all or mostly 2^32 - 1, at lengths on either side
// of the avx2 loop's blocks and of the lengths from which either loop squares
// by the squaring, with bases of all ones (above N, so reduced first) and
// just below N: every row loop agrees with square-and-multiply.
TEST(RsaNumExpMod, RowLoopsAgreeOnAllOnesOperands) {
  std::uint32_t seed = 4242;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed;
  };
  const std::vector<RsaEngine> loops = usable_engines();
  for (std::uint32_t digits : {1u, 7u, 8u, 9u, 16u, 17u, 23u, 24u, 25u, 32u, 33u, 64u, 65u}) {
    for (bool all_ones : {true, false}) {
      TestNumber n, e, ref;
      ASSERT_EQ(rsa_num_grow(n.get(), digits), 0);
      for (std::uint32_t i = 0; i < digits; ++i)
        n.get()->digits[i] = all_ones || i + 2 >= digits ? 0xFFFFFFFFu : next();
      n.get()->digits[0] |= 1u;
      ASSERT_EQ(rsa_num_grow(e.get(), 10), 0);
      for (std::uint32_t i = 0; i < 10; ++i) e.get()->digits[i] = all_ones ? 0xFFFFFFFFu : next();
      TestNumber ones, below;
      ASSERT_EQ(rsa_num_grow(ones.get(), digits + 1), 0);
      for (std::uint32_t i = 0; i <= digits; ++i) ones.get()->digits[i] = 0xFFFFFFFFu;
      TestNumber two;
      make(&two, "2");
      ASSERT_EQ(rsa_num_sub(below.get(), n.get(), two.get()), 0);
      for (TestNumber *a : {&ones, &below}) {
        reference_exp_mod(ref.get(), a->get(), e.get(), n.get());
        for (RsaEngine loop : loops) {
          TestNumber x;
          ASSERT_EQ(rsa_num_exp_mod_engine(x.get(), a->get(), e.get(), n.get(), loop), 0);
          EXPECT_EQ(num_text(x), num_text(ref)) << digits << " digits, base " << num_text(*a);
        }
      }
    }
  }
}

TEST(RsaNumExpMod, EveryRowLoopAddsTheSameHalves) {
  std::uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  const std::uint32_t pad = rsa_num_row_padding;
  // Rows of lengths on either side of the avx2 loop's blocks of eight,
  // starting at and between block boundaries; one length with every half
  // 0xFFFF in both factors.
  for (std::uint32_t positions : {1u, 2u, 4u, 7u, 8u, 9u, 16u, 17u, 33u, 65u}) {
    for (std::uint32_t first : {0u, 1u, 7u, 8u, 13u}) {
      const std::uint32_t halves = 2 * (positions - 1);
      const std::uint32_t room = (first + positions + 7) / 8 * 8, columns = 2 * room;
      std::vector<std::uint16_t> hb(halves, 0), hn(halves, 0);
      for (std::uint32_t k = 0; k < halves; ++k) {
        hb[k] = static_cast<std::uint16_t>(next());
        hn[k] = static_cast<std::uint16_t>(next() >> 7);
      }
      if (positions == 17) {
        std::fill(hb.begin(), hb.end(), 0xFFFF);
        std::fill(hn.begin(), hn.end(), 0xFFFF);
      }
      // the factors as the loops read them: digits of two halves, zero
      // digits around
      std::vector<std::uint32_t> db(positions - 1 + 3 * pad, 0), dn(db);
      for (std::uint32_t j = 0; j + 1 < positions; ++j) {
        db[pad + j] = hb[2 * j] | static_cast<std::uint32_t>(hb[2 * j + 1]) << 16;
        dn[pad + j] = hn[2 * j] | static_cast<std::uint32_t>(hn[2 * j + 1]) << 16;
      }
      const std::uint32_t factors[][2] = {
          {0u, 0u},         {1u, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0x10000u, 0xFFFFu},
          {next(), next()}, {next(), 0u}};
      for (const auto &f : factors) {
        const std::uint32_t u0 = f[0], u1 = f[1];
        std::vector<std::uint32_t> col(columns + 2);
        for (auto &c : col) c = next() >> 8;
        // the two-words-per-position form of the columns
        auto sums_of = [&] {
          std::vector<std::uint32_t> v(room);
          for (std::uint32_t k = 0; k < room; ++k) v[k] = col[2 * k] + (col[2 * k + 1] << 16);
          return v;
        };
        auto odd_of = [&] {
          std::vector<std::uint32_t> v(room);
          for (std::uint32_t k = 0; k < room; ++k) v[k] = col[2 * k + 1];
          return v;
        };
        const std::vector<std::uint32_t> start_sums = sums_of(), start_odd = odd_of();
        // product by product: the low half of s0 x h[k] into column k, its
        // high half into k + 1; s1 x h[k] one column further up
        for (std::uint32_t k = 0; k < halves; ++k) {
          for (const auto &[s, h] : {std::pair{u0, &hb}, std::pair{u1, &hn}}) {
            const std::uint32_t p0 = (s & 0xFFFFu) * (*h)[k];
            const std::uint32_t p1 = (s >> 16) * (*h)[k];
            const std::uint32_t c = 2 * first + k;
            col[c] += p0 & 0xFFFFu;
            col[c + 1] += (p0 >> 16) + (p1 & 0xFFFFu);
            col[c + 2] += p1 >> 16;
          }
        }
        const std::vector<std::uint32_t> want_sums = sums_of(), want_odd = odd_of();
        for (RsaEngine loop : usable_engines()) {
          std::vector<std::uint32_t> sums = start_sums, odd = start_odd;
          rsa_num_rows(loop, sums.data(), odd.data(), db.data() + pad, dn.data() + pad, first,
                       positions, u0, u1);
          EXPECT_EQ(sums, want_sums) << rsa_engine_name(loop) << ": " << positions << " from "
                                     << first << ", u0 " << u0 << " u1 " << u1;
          EXPECT_EQ(odd, want_odd) << rsa_engine_name(loop) << ": " << positions << " from "
                                   << first << ", u0 " << u0 << " u1 " << u1;
        }
      }
    }
  }
}

// The Montgomery squaring against the product of a with a copy of itself,
// on both row loops, and against a x a = X x R mod N worked out with the
// plain product and remainder: odd and even lengths around the avx2 loop's
// blocks and the squaring's pairs of rows, moduli of random digits and of
// all ones, operands zero, one, N - 2, N - 1, all ones below N's top digit
// and random.
TEST(RsaNumMontSquare, MatchesTheProductOfTheOperandWithItself) {
  std::uint32_t seed = 2718;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed ^ (seed >> 15);
  };
  const std::vector<RsaEngine> loops = usable_engines();
  const std::uint32_t lengths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  15,  16,  17,  23, 24,
                                   25, 31, 32, 33, 63, 64, 65, 96, 127, 128, 129, 130, 131, 160};
  for (std::uint32_t digits : lengths) {
    for (int shape = 0; shape < 3; ++shape) {
      // random digits; all ones; random with the top digit just above one
      TestNumber n;
      ASSERT_EQ(rsa_num_grow(n.get(), digits), 0);
      for (std::uint32_t i = 0; i < digits; ++i) n.get()->digits[i] = shape == 1 ? ~0u : next();
      if (shape == 2) n.get()->digits[digits - 1] = 2;
      n.get()->digits[0] |= 1u;
      n.get()->digits[digits - 1] |= 1u << (shape == 2 ? 1 : 31);
      std::vector<TestNumber> operands(8);
      TestNumber one, two, r;
      make(&one, "1");
      make(&two, "2");
      make(&operands[1], "1");
      ASSERT_EQ(rsa_num_sub(operands[2].get(), n.get(), two.get()), 0);
      ASSERT_EQ(rsa_num_sub(operands[3].get(), n.get(), one.get()), 0);
      ASSERT_EQ(rsa_num_grow(operands[4].get(), digits), 0);
      for (std::uint32_t i = 0; i + 1 < digits; ++i) operands[4].get()->digits[i] = ~0u;
      for (std::size_t k = 5; k < operands.size(); ++k) {
        TestNumber raw;
        ASSERT_EQ(rsa_num_grow(raw.get(), digits + 1), 0);
        for (std::uint32_t i = 0; i <= digits; ++i) raw.get()->digits[i] = next();
        ASSERT_EQ(rsa_num_mod(operands[k].get(), raw.get(), n.get()), 0);
      }
      for (TestNumber &a : operands) {
        // a x a mod N, the reference for X x R mod N
        TestNumber sq, want;
        ASSERT_EQ(rsa_num_mul(sq.get(), a.get(), a.get()), 0);
        ASSERT_EQ(rsa_num_mod(want.get(), sq.get(), n.get()), 0);
        TestNumber copy;
        ASSERT_EQ(rsa_num_copy(copy.get(), a.get()), 0);
        std::string first;
        for (RsaEngine loop : loops) {
          TestNumber square, product, back, got;
          ASSERT_EQ(rsa_num_mont_mul_engine(square.get(), a.get(), a.get(), n.get(), loop), 0);
          ASSERT_EQ(rsa_num_mont_mul_engine(product.get(), a.get(), copy.get(), n.get(), loop), 0);
          const std::string where = std::to_string(digits) + " digits, shape " +
                                    std::to_string(shape) + ", a " + num_text(a);
          EXPECT_EQ(num_text(square), num_text(product)) << where;
          ASSERT_EQ(rsa_num_copy(back.get(), square.get()), 0);
          ASSERT_EQ(rsa_num_shift_left(back.get(), 32 * digits), 0);
          ASSERT_EQ(rsa_num_mod(got.get(), back.get(), n.get()), 0);
          EXPECT_EQ(num_text(got), num_text(want)) << where;
          if (first.empty()) first = num_text(square);
          EXPECT_EQ(num_text(square), first) << where << ": the row loops differ";
        }
      }
    }
  }
}

// Operands at or above N and negative ones are refused.
TEST(RsaNumMontSquare, RefusesOperandsOutsideTheResidues) {
  TestNumber n, big, negative, x;
  make(&n, "F1234567");
  make(&big, "F1234567");
  make(&negative, "-3");
  EXPECT_EQ(rsa_num_mont_mul_engine(x.get(), big.get(), big.get(), n.get(), RsaEngine::portable),
            rsa_num_bad_input);
  EXPECT_EQ(rsa_num_mont_mul_engine(x.get(), negative.get(), negative.get(), n.get(),
                                    RsaEngine::portable),
            rsa_num_bad_input);
}

}  // namespace
