// The fixed-length digit layer of key generation and the prime tests built
// on it.
#include "rsa/keygen_digits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "rsa/digit_cases.h"
#include "rsa/keygen.h"
#include "rsa/keygen_digit_rows.h"
#include "rsa/num.h"
#include "rsa/num_support.h"

namespace {

using Digits = std::vector<DigDigit>;

// A dig_alloc array filled from v, for the operations that take one over.
DigDigit *owned(const Digits &v) {
  DigDigit *a = dig_alloc(static_cast<std::uint32_t>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a[i] = v[i];
  return a;
}

TEST(RsaKeygenDigits, AddSubCompareShiftWrapAtTheTop) {
  const std::uint32_t n = 3;
  Digits ones(n, 0xFFFFFFFFu), one{1, 0, 0}, zero(n, 0), a(n);
  EXPECT_EQ(dig_add(a.data(), ones.data(), one.data(), n), 1u);
  EXPECT_EQ(a, zero);
  EXPECT_EQ(dig_sub(a.data(), zero.data(), one.data(), n), 1u);
  EXPECT_EQ(a, ones);
  EXPECT_EQ(dig_sub(a.data(), ones.data(), one.data(), n), 0u);
  EXPECT_EQ(a, (Digits{0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
  // in place
  EXPECT_EQ(dig_add(a.data(), a.data(), a.data(), n), 1u);
  EXPECT_EQ(a, (Digits{0xFFFFFFFCu, 0xFFFFFFFFu, 0xFFFFFFFFu}));

  EXPECT_EQ(dig_cmp(ones.data(), zero.data(), n), 1);
  EXPECT_EQ(dig_cmp(one.data(), ones.data(), n), -1);
  EXPECT_EQ(dig_cmp(one.data(), one.data(), n), 0);
  const Digits top{0, 0, 1}, low{0xFFFFFFFFu, 0xFFFFFFFFu, 0};
  EXPECT_EQ(dig_cmp(top.data(), low.data(), n), 1);

  const Digits v{0x80000001u, 0x12345678u, 0xF0000000u};
  EXPECT_EQ(dig_shift_left(a.data(), v.data(), 4, n), 0xFu);
  EXPECT_EQ(a, (Digits{0x00000010u, 0x23456788u, 0x00000001u}));
  EXPECT_EQ(dig_shift_left(a.data(), v.data(), 0, n), 0u);
  EXPECT_EQ(a, v);
  Digits untouched{7, 7, 7};
  EXPECT_EQ(dig_shift_left(untouched.data(), v.data(), 32, n), 0u);
  EXPECT_EQ(untouched, (Digits{7, 7, 7}));

  dig_set_pow2(a.data(), 65, n);
  EXPECT_EQ(a, (Digits{0, 0, 2}));
  dig_set_pow2(a.data(), 96, n);
  EXPECT_EQ(a, zero);
}

TEST(RsaKeygenDigits, Products) {
  const std::uint32_t n = 3;
  const Digits b{0xFFFFFFFFu, 0xFFFFFFFFu, 0}, c{0xFFFFFFFFu, 2, 0};
  Digits a(2 * n, 0xABu);
  ASSERT_EQ(dig_mul(a.data(), b.data(), c.data(), n), 0);
  // (2^64 - 1)(2^33 + 2^32 - 1), worked out independently
  EXPECT_EQ(a, (Digits{1, 0xFFFFFFFDu, 0xFFFFFFFEu, 2, 0, 0}));
  std::uint32_t m = 0;
  DigDigit *p = dig_mul_alloc(b.data(), c.data(), n, &m);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(m, 4u);  // sb + sc = 4 > n + 1
  EXPECT_EQ(Digits(p, p + m), (Digits{1, 0xFFFFFFFDu, 0xFFFFFFFEu, 2}));
  dig_release(p, m);
  const Digits small{5, 0, 0};
  p = dig_mul_alloc(small.data(), small.data(), n, &m);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(m, n + 1);
  EXPECT_EQ(Digits(p, p + m), (Digits{25, 0, 0, 0}));
  dig_release(p, m);
}

TEST(RsaKeygenDigits, DivisionShortLongAndFullTopDigitDivisors) {
  const struct {
    Digits c, d, q, r;
  } cases[] = {
      // c < d: q = 0, r = c
      {{5, 0, 0}, {7, 0}, {0, 0, 0}, {5, 0}},
      // one-digit divisor
      {{0x89ABCDEFu, 0x01234567u, 0}, {10, 0}, {0x5A912E31u, 0x001D208Au, 0}, {5, 0}},
      // a divisor with zero top digits: r keeps zeros above its digits
      {{0, 0, 1}, {3, 0, 0}, {0x55555555u, 0x55555555u, 0}, {1, 0, 0}},
      // a top digit of 2^32 - 1 takes the remainder's top digit as the estimate
      {{0, 0, 0, 1}, {1, 0xFFFFFFFFu}, {0, 1, 0, 0}, {0, 0xFFFFFFFFu}},
      // divisor equal to the dividend
      {{9, 8, 7}, {9, 8, 7}, {1, 0, 0}, {0, 0, 0}},
  };
  for (const auto &c : cases) {
    const auto cn = static_cast<std::uint32_t>(c.c.size()),
               dn = static_cast<std::uint32_t>(c.d.size());
    Digits q(cn, 0xAAu), r(dn, 0xAAu), input = c.c;
    ASSERT_EQ(dig_div(q.data(), r.data(), input.data(), cn, c.d.data(), dn, false), 0);
    EXPECT_EQ(q, c.q);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(input, c.c);
    // released after reading
    Digits r2(dn);
    ASSERT_EQ(dig_div(nullptr, r2.data(), owned(c.c), cn, c.d.data(), dn, true), 0);
    EXPECT_EQ(r2, c.r);
    // the remainder in place
    if (dn == cn) {
      Digits inplace = c.c;
      ASSERT_EQ(dig_div(nullptr, inplace.data(), inplace.data(), cn, c.d.data(), dn, false), 0);
      EXPECT_EQ(inplace, c.r);
    }
  }
  // A zero divisor does nothing.
  Digits c{1, 2}, zero{0, 0}, r{7, 7};
  ASSERT_EQ(dig_div(nullptr, r.data(), c.data(), 2, zero.data(), 2, false), 0);
  EXPECT_EQ(r, (Digits{7, 7}));
}

TEST(RsaKeygenDigits, ExponentiationInverseAndGcd) {
  const std::uint32_t n = 2;
  const Digits two{2, 0}, zero{0, 0}, p{0xFFFFFFFBu, 0}, big_p{0xFFFFFFC5u, 0xFFFFFFFFu};
  DigDigit *t = dig_exp_mod(two.data(), zero.data(), n, p.data(), n);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Digits(t, t + n), (Digits{1, 0}));
  dig_release(t, n);
  for (const Digits *prime : {&p, &big_p}) {  // 2^32 - 5 and 2^64 - 59 are prime
    t = dig_exp_mod(two.data(), prime->data(), n, prime->data(), n);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Digits(t, t + n), two);
    dig_release(t, n);
  }
  const Digits three{3, 0}, exponent{0x10001u, 0};
  t = dig_exp_mod(three.data(), exponent.data(), n, big_p.data(), n);
  ASSERT_NE(t, nullptr);
  // 3^65537 mod (2^64 - 59), worked out independently
  EXPECT_EQ(Digits(t, t + n), (Digits{0xE6EE34DCu, 0x324D0EB5u}));
  dig_release(t, n);

  const struct {
    Digits b, c, inverse;
  } inverses[] = {
      {{3, 0}, {20, 0}, {7, 0}},
      {{7, 0}, {3, 0}, {1, 0}},
      {{3, 0}, {0xFFFFFFFBu, 0}, {0x55555554u, 0}},
  };
  for (const auto &c : inverses) {
    Digits a(n);
    ASSERT_EQ(dig_mod_inverse(a.data(), c.b.data(), c.c.data(), n), 0);
    EXPECT_EQ(a, c.inverse);
  }

  const struct {
    Digits b, c, g;
  } gcds[] = {
      {{0, 0}, {12, 1}, {12, 1}},
      {{12, 1}, {0, 0}, {12, 1}},
      {{12, 0}, {18, 0}, {6, 0}},
      {{0xFFFFFFFBu, 0}, {3, 0}, {1, 0}},
  };
  for (const auto &c : gcds) {
    Digits a(n);
    ASSERT_EQ(dig_gcd(a.data(), owned(c.b), c.c.data(), n), 0);
    EXPECT_EQ(a, c.g);
  }
}

// The exponentiation against the signed numbers of the RSA operations (a
// layer that shares nothing with this one), bit by bit with rsa_num_mul and
// rsa_num_mod: moduli with zero top digits, a full top digit, even ones, the
// sizes of key generation, and the Fermat case 2^a mod a. The native peer
// test holds it to OpenSSL's BN_mod_exp as well.
TEST(RsaKeygenDigits, ExponentiationMatchesTheSignedNumbers) {
  std::mt19937 rng(18);
  auto to_num = [](const Digits &v, RsaNumber *x) {
    std::vector<std::uint8_t> bytes(4 * v.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[bytes.size() - 1 - i] = static_cast<std::uint8_t>(v[i / 4] >> (8 * (i % 4)));
    ASSERT_EQ(rsa_num_read_bytes(x, bytes.data(), bytes.size()), 0);
  };
  auto reference = [&](const Digits &b, const Digits &c, const Digits &d) {
    TestNumber nb, nd, t;
    to_num(b, nb.get());
    to_num(d, nd.get());
    EXPECT_EQ(rsa_num_set_int(t.get(), 1), 0);
    EXPECT_EQ(rsa_num_mod(t.get(), t.get(), nd.get()), 0);
    for (std::size_t i = c.size(); i-- > 0;) {
      for (int bit = 31; bit >= 0; --bit) {
        EXPECT_EQ(rsa_num_mul(t.get(), t.get(), t.get()), 0);
        EXPECT_EQ(rsa_num_mod(t.get(), t.get(), nd.get()), 0);
        if ((c[i] >> bit) & 1u) {
          EXPECT_EQ(rsa_num_mul(t.get(), t.get(), nb.get()), 0);
          EXPECT_EQ(rsa_num_mod(t.get(), t.get(), nd.get()), 0);
        }
      }
    }
    Digits out(d.size(), 0);
    for (std::uint32_t j = 0; j < t.get()->count && j < out.size(); ++j)
      out[j] = t.get()->digits[j];
    return out;
  };
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t dn = round < 4 ? 64 : 1 + rng() % 20;
    Digits d(dn), b(dn), c(1 + rng() % 3);
    for (auto &v : d) v = rng();
    for (auto &v : b) v = rng();
    for (auto &v : c) v = rng();
    const int kind = round % 5;
    shape_exponent_case(kind, &d, &b, &c);
    DigDigit *t =
        dig_exp_mod(b.data(), c.data(), static_cast<std::uint32_t>(c.size()), d.data(), dn);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Digits(t, t + dn), reference(b, c, d)) << "round " << round;
    dig_release(t, dn);
  }
}

// The row products of both engines, against each other and against the
// schoolbook value of each digit product rebuilt from 16-bit pieces: edge
// digits and factors, and lengths around the eight-digit steps.
TEST(RsaKeygenDigits, RowProductEnginesAgree) {
  std::mt19937 rng(81);
  const DigDigit edges[] = {0, 1, 0xFFFFu, 0x10000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  for (std::uint32_t n : {1u, 7u, 8u, 9u, 17u, 64u}) {
    for (int round = 0; round < 12; ++round) {
      Digits d(n);
      for (std::uint32_t j = 0; j < n; ++j) d[j] = round < 7 ? edges[(j + round) % 7] : rng();
      const DigDigit q = round < 7 ? edges[round] : rng();
      Digits lo(n), hi(n);
      dig_row_products(RsaEngine::portable, q, d.data(), n, lo.data(), hi.data());
      for (std::uint32_t j = 0; j < n; ++j) {
        // q x d[j] = hi x 2^32 + lo, checked on 16-bit pieces
        const DigDigit ql = q & 0xFFFFu, qh = q >> 16, dl = d[j] & 0xFFFFu, dh = d[j] >> 16;
        DigDigit p0 = ql * dl, p1 = ql * dh, p2 = qh * dl, p3 = qh * dh;
        DigDigit c0 = p0 & 0xFFFFu;
        DigDigit c1 = (p0 >> 16) + (p1 & 0xFFFFu) + (p2 & 0xFFFFu);
        DigDigit c2 = (c1 >> 16) + (p1 >> 16) + (p2 >> 16) + (p3 & 0xFFFFu);
        DigDigit c3 = (c2 >> 16) + (p3 >> 16);
        ASSERT_EQ(lo[j], ((c1 & 0xFFFFu) << 16) | c0) << n << " " << round << " " << j;
        ASSERT_EQ(hi[j], (c3 << 16) | (c2 & 0xFFFFu)) << n << " " << round << " " << j;
      }
      for (RsaEngine engine : rsa_engines) {
        if (!rsa_engine_available(engine)) continue;
        Digits other_lo(n), other_hi(n);
        dig_row_products(engine, q, d.data(), n, other_lo.data(), other_hi.data());
        ASSERT_EQ(other_lo, lo) << rsa_engine_name(engine) << " " << n << " " << round;
        ASSERT_EQ(other_hi, hi) << rsa_engine_name(engine) << " " << n << " " << round;
      }
    }
  }
}

TEST(RsaKeygenDigits, EncodeDropsOrPadsAtTheTop) {
  const Digits a{0x0C0D0E0Fu, 0x08090A0Bu, 0x04050607u};
  std::vector<std::uint8_t> eight(8, 0xEE), sixteen(16, 0xEE);
  dig_encode(eight.data(), 8, a.data(), 3);
  EXPECT_EQ(eight, (std::vector<std::uint8_t>{8, 9, 10, 11, 12, 13, 14, 15}));
  dig_encode(sixteen.data(), 16, a.data(), 3);
  EXPECT_EQ(sixteen,
            (std::vector<std::uint8_t>{0, 0, 0, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

struct PrimeTable {
  Scratch<std::uint16_t> holder = rsa_small_primes_build();
  const std::uint16_t *table = holder.get();
};

TEST(RsaKeygenPrimes, SmallPrimeTable) {
  PrimeTable t;
  ASSERT_NE(t.table, nullptr);
  std::uint32_t count = 0;
  while (t.table[count] != 0) ++count;
  EXPECT_EQ(count, rsa_small_prime_count);
  EXPECT_EQ(t.table[0], 3);
  EXPECT_EQ(t.table[1], 5);
  EXPECT_EQ(t.table[3], 11);
  EXPECT_EQ(t.table[count - 1], 8191);
  for (std::uint32_t i = 1; i < count; ++i) EXPECT_LT(t.table[i - 1], t.table[i]);
}

TEST(RsaKeygenPrimes, ProbablePrimeCases) {
  PrimeTable t;
  const struct {
    Digits a;
    bool expected;
    const char *what;
  } cases[] = {
      {{67092481u}, false, "8191 x 8191: a table prime divides it"},
      {{67469771u}, false, "8209 x 8219: no table prime divides it, Fermat fails"},
      {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFFu}, true, "2^127 - 1"},
      {{0xFFFFFFFFu, 0xFFFFFFFFu, 7}, true, "2^67 - 1 = 193707721 x 761838257287 passes"},
      {{8191}, true, "a table prime"},
      {{3}, true, "the first table prime"},
      {{8193}, false, "3 x 2731"},
      {{0xFFFFFFFBu}, true, "2^32 - 5"},
      {{561}, false, "a Carmichael number with a small factor"},
  };
  for (const auto &c : cases) {
    bool prime = !c.expected;
    ASSERT_EQ(
        rsa_probable_prime(c.a.data(), static_cast<std::uint32_t>(c.a.size()), t.table, &prime), 0)
        << c.what;
    EXPECT_EQ(prime, c.expected) << c.what;
  }
}

TEST(RsaKeygenPrimes, FilterKeepsPrimesThatAreTwoModThree) {
  const Digits e{3, 0};
  const struct {
    Digits a;
    bool kept;
  } cases[] = {{{11, 0}, true}, {{13, 0}, false}, {{0xFFFFFFFBu, 0}, true}};  // 2^32 - 5 is 2 mod 3
  for (const auto &c : cases) {
    bool kept = !c.kept;
    ASSERT_EQ(rsa_prime_filter(c.a.data(), 2, e.data(), &kept), 0);
    EXPECT_EQ(kept, c.kept) << c.a[0];
  }
}

TEST(RsaKeygenPrimes, SearchStaysInItsRange) {
  PrimeTable t;
  // low = 3 x 2^62, high = 2^64 - 1, as for a 64-bit prime.
  const Digits low{0, 0xC0000000u}, high{0xFFFFFFFFu, 0xFFFFFFFFu};
  for (int round = 0; round < 20; ++round) {
    Digits a(2);
    ASSERT_EQ(rsa_generate_prime(a.data(), low.data(), high.data(), 2, 2, t.table), 0);
    EXPECT_GE(dig_cmp(a.data(), low.data(), 2), 0);
    EXPECT_LE(dig_cmp(a.data(), high.data(), 2), 0);
    EXPECT_EQ(a[0] & 1, 1u);
    bool prime = false;
    ASSERT_EQ(rsa_probable_prime(a.data(), 2, t.table, &prime), 0);
    EXPECT_TRUE(prime);
  }
  // A range without a prime ends the search with failure: 24 to 28.
  const Digits none_low{24}, none_high{28};
  Digits a(1);
  EXPECT_NE(rsa_generate_prime(a.data(), none_low.data(), none_high.data(), 2, 1, t.table), 0);
}

}  // namespace
