// The fixed-window exponentiation for secret exponents against the sliding
// window: the same number for random bases, exponents and moduli of every
// window width, on both row loops, and at the edges (exponent 0 and 1, top
// digits zero, all ones, base 0, base above the modulus).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rsa/num.h"
#include "rsa/num_support.h"

namespace {

void random_number(RsaNumber *x, std::mt19937 &g, std::size_t bytes, bool odd = false) {
  std::vector<std::uint8_t> b(bytes);
  for (auto &v : b) v = static_cast<std::uint8_t>(g());
  if (!b.empty()) {
    b[0] |= 0x80;
    if (odd) b.back() |= 1;
  }
  ASSERT_EQ(rsa_num_read_bytes(x, b.data(), b.size()), 0);
}

void expect_same(const RsaNumber *a, const RsaNumber *e, const RsaNumber *n,
                 const std::string &what) {
  for (RsaEngine loop : usable_engines()) {
    TestNumber slide, fixed;
    ASSERT_EQ(rsa_num_exp_mod_engine(slide.get(), a, e, n, loop), 0) << what;
    ASSERT_EQ(rsa_num_exp_mod_secret_engine(fixed.get(), a, e, n, loop), 0) << what;
    EXPECT_EQ(num_text(fixed.get()), num_text(slide.get())) << what;
  }
}

}  // namespace

TEST(RsaSecretExponent, MatchesTheSlidingWindowOnRandomInputs) {
  std::mt19937 g(5);
  // Exponent lengths that give every width (1, 3, 4, 5, 6) and moduli of
  // the prime sizes of 512- to 4096-bit keys.
  const struct {
    std::size_t n_bytes, e_bytes;
  } sizes[] = {{8, 2}, {16, 4}, {16, 12}, {32, 32}, {64, 64}, {128, 128}, {256, 256}, {96, 3}};
  for (const auto &sz : sizes) {
    for (int round = 0; round < 3; ++round) {
      TestNumber n, a, e;
      random_number(n.get(), g, sz.n_bytes, true);
      random_number(a.get(), g, sz.n_bytes - 1);
      random_number(e.get(), g, sz.e_bytes);
      expect_same(a.get(), e.get(), n.get(),
                  std::to_string(sz.n_bytes) + "/" + std::to_string(sz.e_bytes));
    }
  }
}

TEST(RsaSecretExponent, MatchesTheSlidingWindowAtTheEdges) {
  std::mt19937 g(9);
  TestNumber n, a, big;
  random_number(n.get(), g, 64, true);
  random_number(a.get(), g, 63);
  random_number(big.get(), g, 80);  // a base above the modulus
  const char *exponents[] = {"0",
                             "1",
                             "2",
                             "3",
                             "10001",
                             "FFFFFFFF",
                             "100000000",
                             "8000000000000000000000000000000000000000000000000000000000000001",
                             "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"};
  for (const char *text : exponents) {
    TestNumber e;
    ASSERT_TRUE(num_from_text(e.get(), text));
    expect_same(a.get(), e.get(), n.get(), text);
    expect_same(big.get(), e.get(), n.get(), std::string("big base, ") + text);
    TestNumber zero;
    ASSERT_TRUE(num_from_text(zero.get(), "0"));
    expect_same(zero.get(), e.get(), n.get(), std::string("base 0, ") + text);
  }
  // Digits above the value: a 32-digit exponent whose top digits are zero
  // (the window count follows the digits as held).
  TestNumber e;
  ASSERT_TRUE(num_from_text(e.get(), "1234567"));
  ASSERT_EQ(rsa_num_grow(e.get(), 32), 0);
  expect_same(a.get(), e.get(), n.get(), "grown exponent");
  // An even modulus is refused by both.
  TestNumber even, x;
  ASSERT_TRUE(num_from_text(even.get(), "1000"));
  EXPECT_EQ(rsa_num_exp_mod_secret(x.get(), a.get(), e.get(), even.get()), -4);
}
