// The multiprecision layer on its own: conversions, signs, the division
// paths and their aliasing, extended Euclid, and the sticky errors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mp_support.h"
#include "sm2/ec.h"

TEST(MpBytes, ConversionsInAndOut) {
  ContextScope scope;
  Num x;
  std::vector<std::uint8_t> zeros(32, 0);
  mp_from_bytes(32, zeros.data(), x);
  EXPECT_EQ(x->length, 0u);

  std::vector<std::uint8_t> b33(33);
  for (int i = 1; i < 33; ++i) b33[i] = static_cast<std::uint8_t>(i * 7 + 1);
  Num y;
  mp_from_bytes(33, b33.data(), x);
  mp_from_bytes(32, b33.data() + 1, y);
  EXPECT_EQ(mp_compare(x, y), 0);
  EXPECT_EQ(mp_count(x), 8u);

  std::vector<std::uint8_t> ff(35, 0xFF);
  mp_from_bytes(35, ff.data(), x);
  EXPECT_EQ(mp_count(x), 9u);
  EXPECT_EQ(mp_bits(x), 280u);
  EXPECT_EQ(x->words[8], 0xFFFFFFu);

  // Five bytes: the top word takes the first byte.
  const std::uint8_t five[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  mp_from_bytes(5, five, x);
  EXPECT_EQ(mp_hex(x), "102030405");
  mp_from_bytes(0, five, x);
  EXPECT_EQ(x->length, 0u);
  mp_from_bytes(-3, five, x);
  EXPECT_EQ(x->length, 0u);

  std::uint8_t out[32];
  Num v248("ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789");
  mp_shift_words(v248, 0, v248);
  Num small("11223344556677889900AABBCCDDEEFF11223344556677889900AABBCCDDEE");  // 248 bits
  EXPECT_EQ(mp_to_bytes32(small, out), 32);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0x11);
  EXPECT_EQ(out[31], 0xEE);

  std::memset(out, 0x5A, sizeof out);
  Num zero;
  EXPECT_EQ(mp_to_bytes32(zero, out), 0);
  EXPECT_EQ(out[0], 0x5A);
  Num negative("-FF");
  EXPECT_EQ(mp_to_bytes32(negative, out), 32);
  EXPECT_EQ(out[31], 0xFF);
  EXPECT_EQ(out[30], 0);
  EXPECT_EQ(mp_error(), 0);

  std::memset(out, 0x5A, sizeof out);
  std::string bits257(65, '0');
  bits257[0] = '1';
  Num big(bits257);  // 257 bits
  EXPECT_EQ(mp_to_bytes32(big, out), 0);
  EXPECT_EQ(mp_error(), MP_ERR_TOO_BIG);
  EXPECT_EQ(out[0], 0x5A);
}

TEST(MpBytes, InputBeyondTheWordCountOverflows) {
  ContextScope scope;
  Num x("77");
  std::vector<std::uint8_t> b(85, 0x01);  // 22 words
  mp_from_bytes(85, b.data(), x);
  EXPECT_EQ(mp_error(), MP_ERR_OVERFLOW);
  EXPECT_EQ(x->words[0], 0x77u);
}

TEST(MpSigns, ZeroHasNoSign) {
  ContextScope scope;
  Num a("-123456789ABCDEF0123");
  mp_sub(a, a, a);
  EXPECT_EQ(a->length, 0u);
  Num x("FEDCBA9876543210FFFF"), y("-FEDCBA9876543210FFFF"), z;
  mp_add(x, y, z);
  EXPECT_EQ(z->length, 0u);
  mp_sub_int(Num("5"), 5, z);
  EXPECT_EQ(z->length, 0u);
  mp_mul(y, x, z);
  EXPECT_EQ(mp_hex(z), "-FDBAC097C8DC5ACEDCA3E44F1BC1B8789BDE0001");
  EXPECT_EQ(mp_compare(y, x), -1);
  EXPECT_EQ(mp_compare(x, y), 1);
  EXPECT_EQ(mp_compare(y, y), 0);
  EXPECT_EQ(mp_error(), 0);
}

TEST(MpSigns, AddAndSubtractTable) {
  ContextScope scope;
  struct Case {
    const char *x, *y, *sum, *difference;
  } cases[] = {
      {"5", "3", "8", "2"},
      {"-5", "3", "-2", "-8"},
      {"5", "-3", "2", "8"},
      {"-5", "-3", "-8", "-2"},
      {"3", "5", "8", "-2"},
      {"FFFFFFFF", "1", "100000000", "FFFFFFFE"},
      {"100000000", "-1", "FFFFFFFF", "100000001"},
      {"-100000000000000000", "FFFFFFFFFFFFFFFF", "-F0000000000000001", "-10FFFFFFFFFFFFFFFF"},
  };
  for (const Case &c : cases) {
    Num x(c.x), y(c.y), z;
    mp_add(x, y, z);
    EXPECT_EQ(mp_hex(z), c.sum) << c.x << " + " << c.y;
    mp_sub(x, y, z);
    EXPECT_EQ(mp_hex(z), c.difference) << c.x << " - " << c.y;
    // Results aliasing an operand.
    mp_add(x, y, x);
    EXPECT_EQ(mp_hex(x), c.sum);
    x.set(c.x);
    mp_sub(x, y, y);
    EXPECT_EQ(mp_hex(y), c.difference);
  }
  Num x("-10");
  mp_add_int(x, -7, x);
  EXPECT_EQ(mp_hex(x), "-17");
  mp_sub_int(x, -0x17, x);
  EXPECT_EQ(x->length, 0u);
  mp_from_int(-2147483647 - 1, x);
  EXPECT_EQ(mp_hex(x), "-80000000");
  EXPECT_EQ(mp_error(), 0);
}

TEST(MpSigns, SmallValueAndBits) {
  ContextScope scope;
  struct Case {
    const char *x;
    std::int32_t small;
    std::uint32_t bits;
  } cases[] = {
      {"0", 0, 0},
      {"1", 1, 1},
      {"-3", -3, 2},
      {"3FFFFFFF", 0x3FFFFFFF, 30},
      {"40000000", mp_large, 31},
      {"-40000000", -mp_large, 31},
      {"100000000", mp_large, 33},
      {"-10000000000000000", -mp_large, 65},
  };
  for (const Case &c : cases) {
    Num x(c.x);
    EXPECT_EQ(mp_small_value(x), c.small) << c.x;
    EXPECT_EQ(mp_bits(x), c.bits) << c.x;
  }
}

TEST(MpWords, WordOperations) {
  ContextScope scope;
  Num x("-123456789ABCDEF0FEDCBA98"), z;
  mp_mul_word(x, 0x10001, z);
  EXPECT_EQ(mp_hex(z), "-123468ACF13579ADDDCDB974BA98");
  EXPECT_EQ(mp_div_word(z, 0x10001, z), 0);
  EXPECT_EQ(mp_hex(z), "-123456789ABCDEF0FEDCBA98");
  EXPECT_EQ(mp_div_word(x, 2, z), 0);
  EXPECT_EQ(mp_hex(z), "-91A2B3C4D5E6F787F6E5D4C");
  Num odd("-7");
  EXPECT_EQ(mp_div_word(odd, 2, z), -1);
  EXPECT_EQ(mp_hex(z), "-3");
  Num y("1000000000000000F");
  EXPECT_EQ(mp_div_word(y, 16, z), 15);
  EXPECT_EQ(mp_hex(z), "1000000000000000");

  mp_shift_words(x, 2, z);
  EXPECT_EQ(mp_hex(z), "-123456789ABCDEF0FEDCBA980000000000000000");
  mp_shift_words(z, -3, z);
  EXPECT_EQ(mp_hex(z), "-123456789ABCDEF0");
  mp_shift_words(z, -2, z);
  EXPECT_EQ(z->length, 0u);
  EXPECT_EQ(mp_error(), 0);
  mp_div_word(x, 0, z);
  EXPECT_EQ(mp_error(), MP_ERR_DIV_ZERO);
}

TEST(MpWords, ShorterCopyClearsTheWordsAbove) {
  ContextScope scope;
  Num big("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), small("5");
  mp_copy(small, big);
  for (std::uint32_t i = 1; i < big->capacity; ++i) EXPECT_EQ(big->words[i], 0u) << i;
  Num a("FFFFFFFFFFFFFFFFFFFFFFFF");
  mp_add_int(a, 1, a);
  mp_sub_int(a, 1, a);
  mp_shift_words(a, -2, a);
  EXPECT_EQ(mp_hex(a), "FFFFFFFF");
  for (std::uint32_t i = 1; i < a->capacity; ++i) EXPECT_EQ(a->words[i], 0u) << i;
}

TEST(MpMul, SquaringMatchesTheGeneralProduct) {
  ContextScope scope;
  for (const char *hex : {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                          "-123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF",
                          "80000000000000000000000000000000000000000000000000000000000001"}) {
    Num x(hex), copy(hex), sq, prod;
    mp_mul(x, x, sq);
    mp_mul(x, copy, prod);
    EXPECT_EQ(mp_hex(sq), mp_hex(prod)) << hex;
    EXPECT_FALSE(mp_negative(sq));
    mp_mul(x, x, x);  // result over its operand
    EXPECT_EQ(mp_hex(x), mp_hex(prod));
  }
}

TEST(MpMul, ElevenWordsByElevenOverflows) {
  ContextScope scope;
  Num x(std::string(88, 'F')), y(std::string(88, 'E')), z("1");
  EXPECT_EQ(mp_count(x), 11u);
  Num ten(std::string(80, 'F'));
  mp_mul(x, ten, z);  // 21 words: fits
  EXPECT_EQ(mp_error(), 0);
  mp_mul(x, y, z);
  EXPECT_EQ(mp_error(), MP_ERR_OVERFLOW);
  EXPECT_EQ(mp_count(z), 21u);  // unchanged
}

TEST(MpDivide, SignsAndAliasing) {
  ContextScope scope;
  struct Case {
    const char *x, *y, *q, *r;
  } cases[] = {
      {"-7", "2", "-3", "-1"},
      {"7", "-2", "-3", "1"},
      {"-7", "-2", "3", "-1"},
      {"6", "3", "2", "0"},
      {"3", "7", "0", "3"},
      {"-3", "7", "0", "-3"},
      // multi-word divisor, small quotient by subtraction
      {"30000000000000000", "10000000000000001", "2", "FFFFFFFFFFFFFFFE"},
      // one-word divisor
      {"123456789ABCDEF0123456789", "10001", "123444445678887789BCC", "CBBD"},
      // the q-hat = 2^32 - 1 estimate: the dividend's top word equals the divisor's
      {"800000000000000512345678", "80000000FFFFFFFF", "FFFFFFFE", "812345676"},
      {"FFFFFFFF000000000000000000000000", "FFFFFFFF00000000FFFFFFFF", "FFFFFFFF",
       "FFFFFFFE00000001FFFFFFFF"},
      {"FFFFFFFF00000000FFFFFFFF00000000", "FFFFFFFF00000001", "FFFFFFFFFFFFFFFF",
       "FFFFFFFE00000001"},
      {"80000000000000000000000000000000", "8000000000000001", "FFFFFFFFFFFFFFFE", "2"},
  };
  for (const Case &c : cases) {
    Num x(c.x), y(c.y), q;
    mp_divide(x, y, q);
    EXPECT_EQ(mp_hex(q), c.q) << c.x << " / " << c.y;
    EXPECT_EQ(mp_hex(x), c.r) << c.x << " % " << c.y;
    // q = y: remainder only, y unchanged.
    x.set(c.x);
    mp_divide(x, y, y);
    EXPECT_EQ(mp_hex(x), c.r);
    EXPECT_EQ(mp_hex(y), std::string(c.y).find_first_not_of("0-") == std::string::npos
                             ? "0"
                             : mp_hex(Num(c.y)));
    // q = x: the quotient replaces x.
    x.set(c.x);
    mp_divide(x, y, x);
    EXPECT_EQ(mp_hex(x), c.q);
    // The remainder alone, y unchanged.
    x.set(c.x);
    Num y_before(c.y);
    mp_remainder(x, y);
    EXPECT_EQ(mp_hex(x), c.r) << c.x << " rem " << c.y;
    EXPECT_EQ(mp_compare(y, y_before), 0);
  }
  EXPECT_EQ(mp_error(), 0);
}

TEST(MpDivide, ErrorsAreStickyAndLaterOperationsInert) {
  for (int which = 0; which < 2; ++which) {
    ContextScope scope;
    Num x("1234"), zero, q("99");
    if (which == 0) {
      mp_divide(x, zero, q);
      EXPECT_EQ(mp_error(), MP_ERR_DIV_ZERO);
    } else {
      mp_divide(x, x, q);
      EXPECT_EQ(mp_error(), MP_ERR_BAD_PARAMS);
    }
    EXPECT_EQ(mp_hex(x), "1234");
    EXPECT_EQ(mp_hex(q), "99");
    // Everything after is inert, and the first error stays.
    mp_add(x, x, x);
    mp_from_int(5, q);
    mp_mul(x, x, q);
    mp_mul_word(x, 0, x);
    std::uint8_t out[32] = {};
    EXPECT_EQ(mp_to_bytes32(x, out), 0);
    EXPECT_EQ(mp_new(), nullptr);
    EXPECT_EQ(mp_hex(x), "1234");
    EXPECT_EQ(mp_hex(q), "99");
    mp_divide(x, zero, zero);
    EXPECT_EQ(mp_error(), which == 0 ? MP_ERR_DIV_ZERO : MP_ERR_BAD_PARAMS);
  }
}

TEST(MpDivide, MulAddDivAliasing) {
  ContextScope scope;
  Num x("123456789ABCDEF0123456789"), y("FEDCBA9876543210"), z("77777777777"),
      w("1000000000000000000000061"), q, r;
  mp_mul_add_div(x, y, z, w, q, r);
  // (x*y + z) = q*w + r
  Num check;
  mp_mul(q, w, check);
  mp_add(check, r, check);
  Num expect;
  mp_mul(x, y, expect);
  mp_add(expect, z, expect);
  EXPECT_EQ(mp_compare(check, expect), 0);
  EXPECT_LT(mp_compare(r, w), 0);
  // z = x: no addend.
  Num r2, q2;
  mp_mul_add_div(x, y, x, w, q2, r2);
  mp_mul(x, y, expect);
  mp_mul(q2, w, check);
  mp_add(check, r2, check);
  EXPECT_EQ(mp_compare(check, expect), 0);
  // q = w: remainder only.
  Num r3;
  mp_mul_add_div(x, y, x, w, w, r3);
  EXPECT_EQ(mp_compare(r3, r2), 0);
  EXPECT_EQ(mp_hex(w), "1000000000000000000000061");
  // The product's remainder alone: the same, no operand changed.
  Num r4;
  mp_mul_remainder(x, y, w, r4);
  EXPECT_EQ(mp_compare(r4, r2), 0);
  EXPECT_EQ(mp_hex(x), "123456789ABCDEF0123456789");
  EXPECT_EQ(mp_hex(w), "1000000000000000000000061");
  EXPECT_EQ(mp_error(), 0);
  mp_mul_add_div(x, y, x, w, q, w);
  EXPECT_EQ(mp_error(), MP_ERR_BAD_PARAMS);
}

TEST(MpInverse, SmallCasesAndNonInvertible) {
  ContextScope scope;
  Num x("3"), m("7"), out;
  EXPECT_EQ(mp_inverse(x, m, out), 1);
  EXPECT_EQ(mp_hex(out), "5");
  Num neg("-3");
  EXPECT_EQ(mp_inverse(neg, m, out), 1);
  EXPECT_EQ(mp_hex(out), "2");
  Num big("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF");
  EXPECT_EQ(mp_inverse(big, big, out), mp_large);
  Num prod;
  mp_mul(big, out, prod);
  mp_divide(prod, big, big == nullptr ? nullptr : static_cast<MpNumber *>(big));
  EXPECT_NE(mp_hex(prod), "1");
  Num six("6"), nine("9");
  EXPECT_EQ(mp_inverse(six, nine, out), 3);
  // The inverse of the low word modulo 2^32, as the Montgomery set-up uses it.
  Num word("FFFFFFFF"), two32("100000000");
  EXPECT_EQ(mp_inverse(word, two32, out), 1);
  EXPECT_EQ(mp_hex(out), "FFFFFFFF");
  EXPECT_EQ(mp_error(), 0);
}

namespace {
// Counts the non-zero bytes of each block handed back.
int released_blocks = 0;
std::size_t nonzero_bytes = 0;
void watch_release(const void *memory, std::size_t bytes) {
  const auto *p = static_cast<const std::uint8_t *>(memory);
  // The record's words pointer is not a secret; every other byte must be 0.
  const std::size_t pointer_at = offsetof(MpNumber, words);
  for (std::size_t i = 0; i < bytes; ++i) {
    if (i >= pointer_at && i < pointer_at + sizeof(void *)) continue;
    nonzero_bytes += p[i] != 0;
  }
  ++released_blocks;
}
}  // namespace

TEST(MpFree, WipesTheWordsBeforeRelease) {
  ContextScope scope;
  mp_current()->watch_release = watch_release;
  released_blocks = 0;
  nonzero_bytes = 0;
  {
    Num secret(std::string(128, 'A')), other("-123456789");
    mp_mul(secret, other, other);
  }
  EXPECT_EQ(released_blocks, 2);
  EXPECT_EQ(nonzero_bytes, 0u);
  // A point: its three coordinates and its record.
  EXPECT_EQ(mp_error(), 0);
  EcPoint *P = ec_point_new();
  ASSERT_NE(P, nullptr);
  Num v(std::string(64, 'C'));
  mp_copy(v, P->X);
  mp_copy(v, P->Y);
  mp_copy(v, P->Z);
  P->marker = EC_GENERAL;
  released_blocks = 0;
  ec_point_free(P);
  EXPECT_EQ(released_blocks, 4);
  EXPECT_EQ(nonzero_bytes, 0u);
}

TEST(MpContext, NumbersNeedAContext) {
  EXPECT_EQ(mp_current(), nullptr);
  EXPECT_EQ(mp_new(), nullptr);
  EXPECT_EQ(mp_error(), MP_ERR_NO_CONTEXT);
  {
    ContextScope scope;
    ASSERT_TRUE(scope.created);
    EXPECT_NE(mp_current(), nullptr);
    EXPECT_EQ(mp_current()->word_count, 21);
    EXPECT_TRUE(mp_current()->overflow_check);
    mp_current()->active = false;
    EXPECT_EQ(mp_new(), nullptr);
    EXPECT_EQ(mp_error(), MP_ERR_NO_CONTEXT);
  }
  EXPECT_EQ(mp_current(), nullptr);
}
