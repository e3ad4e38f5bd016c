// The signed number layer beside OpenSSL's BN on random operands: products,
// remainders and reductions with every sign, and modular exponentiation
// over moduli and exponents of many lengths.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <random>
#include <string>
#include <vector>

#include "rsa/num.h"
#include "rsa/num_support.h"

namespace {

struct BnCtx {
  BN_CTX *ctx = BN_CTX_new();
  ~BnCtx() { BN_CTX_free(ctx); }
};

struct Bn {
  BIGNUM *b = BN_new();
  ~Bn() { BN_free(b); }
};

std::string bn_text(const BIGNUM *b) {
  char *hex = BN_bn2hex(b);
  std::string s = hex;
  OPENSSL_free(hex);
  // BN prints an even number of digits and "0" for zero; match num_text.
  bool negative = !s.empty() && s[0] == '-';
  std::string digits = negative ? s.substr(1) : s;
  std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  return (negative && digits != "0" ? "-" : "") + digits;
}

// A random value of up to max_digits digits, often with runs of zero or
// all-one digits, and a random sign when signed_value is set.
std::string random_text(std::mt19937 &rng, int max_digits, bool signed_value) {
  const int digits = 1 + static_cast<int>(rng() % max_digits);
  std::string s;
  for (int i = 0; i < digits; ++i) {
    std::uint32_t d = rng();
    switch (rng() % 8) {
      case 0:
        d = 0;
        break;
      case 1:
        d = 0xFFFFFFFFu;
        break;
      case 2:
        d = 1u << (rng() % 32);
        break;
      default:
        break;
    }
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", d);
    s += buf;
  }
  if (signed_value && rng() % 2) s.insert(s.begin(), '-');
  return s;
}

void load(TestNumber *x, Bn *b, const std::string &text) {
  ASSERT_TRUE(num_from_text(x->get(), text));
  BIGNUM *p = b->b;
  ASSERT_NE(BN_hex2bn(&p, text.c_str()), 0);
}

TEST(RsaNumOpenssl, ProductsAndRemaindersOfRandomSignedOperands) {
  std::mt19937 rng(20261222);
  BnCtx ctx;
  for (int round = 0; round < 3000; ++round) {
    const int size = round % 3 == 0 ? 4 : round % 3 == 1 ? 20 : 80;
    TestNumber a, b, x;
    Bn ba, bb, bx, bq;
    load(&a, &ba, random_text(rng, size, true));
    load(&b, &bb, random_text(rng, size, true));

    ASSERT_EQ(rsa_num_mul(x.get(), a.get(), b.get()), 0);
    ASSERT_EQ(BN_mul(bx.b, ba.b, bb.b, ctx.ctx), 1);
    ASSERT_EQ(num_text(x), bn_text(bx.b)) << num_text(a) << " * " << num_text(b);

    if (BN_is_zero(bb.b)) continue;
    // BN_div truncates and gives the remainder the dividend's sign.
    ASSERT_EQ(rsa_num_rem(x.get(), a.get(), b.get()), 0);
    ASSERT_EQ(BN_div(bq.b, bx.b, ba.b, bb.b, ctx.ctx), 1);
    ASSERT_EQ(num_text(x), bn_text(bx.b)) << num_text(a) << " rem " << num_text(b);

    BN_set_negative(bb.b, 0);
    b.get()->sign = 1;
    ASSERT_EQ(rsa_num_mod(x.get(), a.get(), b.get()), 0);
    ASSERT_EQ(BN_nnmod(bx.b, ba.b, bb.b, ctx.ctx), 1);
    ASSERT_EQ(num_text(x), bn_text(bx.b)) << num_text(a) << " mod " << num_text(b);

    // A long dividend over a short divisor.
    TestNumber wide;
    Bn bwide;
    load(&wide, &bwide, random_text(rng, 90, false) + random_text(rng, 30, false));
    ASSERT_EQ(rsa_num_rem(x.get(), wide.get(), b.get()), 0);
    ASSERT_EQ(BN_div(nullptr, bx.b, bwide.b, bb.b, ctx.ctx), 1);
    ASSERT_EQ(num_text(x), bn_text(bx.b)) << num_text(wide) << " rem " << num_text(b);
  }
}

TEST(RsaNumOpenssl, ModularExponentiationOfRandomOperands) {
  std::mt19937 rng(7);
  BnCtx ctx;
  const int modulus_digits[] = {1, 2, 3, 7, 16, 17, 32, 33, 64};
  for (int digits : modulus_digits) {
    for (int round = 0; round < 12; ++round) {
      TestNumber a, e, n, x;
      Bn ba, be, bn, bx;
      std::string modulus = random_text(rng, 1, false);
      while (static_cast<int>(modulus.size()) < 8 * digits) modulus += random_text(rng, 1, false);
      modulus.back() = "13579BDF"[rng() % 8];  // odd
      if (modulus[0] == '0') modulus[0] = '8';
      load(&n, &bn, modulus);
      // bases below, at and above N; exponents of every window size
      std::string base = random_text(rng, digits + (round % 3 == 2 ? 2 : 0), false);
      if (round % 4 == 1) base = modulus;
      load(&a, &ba, base);
      const int exponent_digits = 1 + round * 3;
      load(&e, &be, random_text(rng, exponent_digits, false));

      ASSERT_EQ(rsa_num_exp_mod(x.get(), a.get(), e.get(), n.get()), 0);
      ASSERT_EQ(BN_mod_exp(bx.b, ba.b, be.b, bn.b, ctx.ctx), 1);
      ASSERT_EQ(num_text(x), bn_text(bx.b))
          << num_text(a) << " ^ " << num_text(e) << " mod " << num_text(n);
      // The portable row loop, which processors without AVX2 run, agrees too.
      TestNumber y;
      ASSERT_EQ(rsa_num_exp_mod_engine(y.get(), a.get(), e.get(), n.get(), RsaEngine::portable), 0);
      ASSERT_EQ(num_text(y), bn_text(bx.b));
    }
  }
}

}  // namespace
