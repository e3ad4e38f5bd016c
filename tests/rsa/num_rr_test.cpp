// RR = 2^(64 n) mod N as the exponentiation computes it (rows of long
// division, then Montgomery squarings) against the schoolbook remainder of
// the shifted one, on moduli of every length and top-digit shape, both row
// loops and every count of squarings; and the rows' power of two alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rsa/num.h"
#include "rsa/num_support.h"

namespace {

using u32 = std::uint32_t;

u32 next_random(u32 *seed) {
  *seed = *seed * 1103515245u + 12345u;
  return (*seed >> 16) | (*seed << 16);
}

// Shapes of a modulus of n digits; the low bit is set afterwards.
enum class Shape {
  random_top_set,    // top bit of the top digit set
  random_top_clear,  // top digit random below 2^31
  top_one,           // top digit 1
  top_small,         // top digit below 2^8
  all_ones,          // 2^(32 n) - 1
  ones_below,        // 2^k - 1 with k not a multiple of 32
  above_power,       // 2^k + 1
  above_power_near,  // 2^k + a few low random bits
  below_all_ones,    // 2^(32 n) - 3
  top_set_rest_ones  // 0x80000000 then all ones
};
constexpr Shape shapes[] = {Shape::random_top_set,   Shape::random_top_clear, Shape::top_one,
                            Shape::top_small,        Shape::all_ones,         Shape::ones_below,
                            Shape::above_power,      Shape::above_power_near, Shape::below_all_ones,
                            Shape::top_set_rest_ones};

void make_modulus(RsaNumber *x, u32 n, Shape shape, u32 *seed) {
  ASSERT_EQ(rsa_num_grow(x, n), 0);
  u32 *d = x->digits;
  for (u32 i = 0; i < n; ++i) d[i] = next_random(seed);
  const u32 bit = next_random(seed) % 32;
  switch (shape) {
    case Shape::random_top_set:
      d[n - 1] |= 0x80000000u;
      break;
    case Shape::random_top_clear:
      d[n - 1] = (d[n - 1] & 0x7FFFFFFFu) | 0x10000u;
      break;
    case Shape::top_one:
      d[n - 1] = 1;
      break;
    case Shape::top_small:
      d[n - 1] = (d[n - 1] & 0xFFu) | 1u;
      break;
    case Shape::all_ones:
      for (u32 i = 0; i < n; ++i) d[i] = 0xFFFFFFFFu;
      break;
    case Shape::ones_below:
      for (u32 i = 0; i < n; ++i) d[i] = 0xFFFFFFFFu;
      d[n - 1] = 0xFFFFFFFFu >> (1 + bit % 31);
      break;
    case Shape::above_power:
      for (u32 i = 0; i < n; ++i) d[i] = 0;
      d[n - 1] = 1u << bit;
      break;
    case Shape::above_power_near:
      for (u32 i = 1; i < n; ++i) d[i] = 0;
      d[0] &= 0xFFu;
      d[n - 1] |= 1u << bit;
      break;
    case Shape::below_all_ones:
      for (u32 i = 0; i < n; ++i) d[i] = 0xFFFFFFFFu;
      d[0] = 0xFFFFFFFDu;
      break;
    case Shape::top_set_rest_ones:
      for (u32 i = 0; i < n; ++i) d[i] = 0xFFFFFFFFu;
      d[n - 1] = 0x80000000u;
      break;
  }
  d[0] |= 1u;
}

// 2^e mod N by shifting and the schoolbook remainder.
void schoolbook_power(RsaNumber *x, const RsaNumber *nn, u32 e) {
  ASSERT_EQ(rsa_num_set_int(x, 1), 0);
  ASSERT_EQ(rsa_num_shift_left(x, e), 0);
  ASSERT_EQ(rsa_num_mod(x, x, nn), 0);
}

TEST(RsaNumRR, EqualsTheSchoolbookRemainderOnEveryShapeAndLength) {
  std::vector<u32> lengths;
  for (u32 n = 1; n <= 40; ++n) lengths.push_back(n);
  for (u32 n : {47u, 48u, 63u, 64u, 65u, 96u, 127u, 128u, 129u, 143u}) lengths.push_back(n);
  u32 seed = 20261224;
  for (u32 n : lengths) {
    for (Shape shape : shapes) {
      TestNumber nn, want;
      make_modulus(nn.get(), n, shape, &seed);
      schoolbook_power(want.get(), nn.get(), 64 * n);
      const std::string expected = num_text(want.get());
      for (RsaEngine loop : usable_engines()) {
        // The count the exponentiation takes, none (rows only), counts that
        // leave s0 x 2^k at 32 n exactly and counts that overshoot it (one
        // product more), and one above what the length allows.
        std::vector<u32> counts = {rsa_num_rr_squarings(n, loop), 0, 1, 2};
        if (n <= 40 || shape == Shape::random_top_set) {
          for (u32 k : {3u, 5u, 6u, 7u, 40u}) counts.push_back(k);
        }
        for (u32 k : counts) {
          TestNumber got;
          ASSERT_EQ(rsa_num_mont_rr(got.get(), nn.get(), loop, k), 0);
          EXPECT_EQ(num_text(got.get()), expected)
              << n << " digits, modulus " << num_text(nn.get()) << ", " << k << " squarings, "
              << rsa_engine_name(loop) << " rows";
        }
      }
    }
  }
}

TEST(RsaNumRR, SmallModuli) {
  // 1 (everything is 0), 3, and moduli of one digit on both sides of 2^16.
  for (const char *text : {"1", "3", "5", "FFFF", "10001", "FFFFFFFF", "80000001", "7FFFFFFF"}) {
    TestNumber nn, want;
    ASSERT_TRUE(num_from_text(nn.get(), text));
    schoolbook_power(want.get(), nn.get(), 64);
    for (RsaEngine loop : usable_engines()) {
      for (u32 k : {0u, 1u, 2u, 5u, 6u, 7u}) {
        TestNumber got;
        ASSERT_EQ(rsa_num_mont_rr(got.get(), nn.get(), loop, k), 0);
        EXPECT_EQ(num_text(got.get()), num_text(want.get())) << text << ", " << k;
      }
    }
  }
}

TEST(RsaNumRR, PowerOfTwoFromRowsAtEveryExponentAroundTheBitLength) {
  // Below the bit length (no row), at it, one bit over, partial and whole
  // rows, and far over.
  u32 seed = 777;
  for (u32 n : {1u, 2u, 3u, 8u, 17u, 33u}) {
    for (Shape shape : shapes) {
      TestNumber nn;
      make_modulus(nn.get(), n, shape, &seed);
      const u32 bits = rsa_num_bit_length(nn.get());
      std::vector<u32> exponents = {0, 1, 31, 32};
      for (u32 over : {0u, 1u, 2u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 32 * n + 1})
        exponents.push_back(bits - 1 + over);
      if (bits >= 2) exponents.push_back(bits - 2);
      std::vector<u32> x(n + 1), norm(n);
      for (u32 e : exponents) {
        TestNumber want;
        schoolbook_power(want.get(), nn.get(), e);
        x.assign(n + 1, 0xA5A5A5A5u);
        rsa_num_pow2_mod(x.data(), norm.data(), nn.get()->digits, n, e);
        EXPECT_EQ(x[n], 0u);
        RsaNumber view{1, n, x.data()};
        EXPECT_EQ(num_text(&view), num_text(want.get()))
            << "2^" << e << " mod " << num_text(nn.get());
      }
    }
  }
}

}  // namespace
