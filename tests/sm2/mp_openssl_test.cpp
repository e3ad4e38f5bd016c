// The multiprecision layer against OpenSSL's BN as an independent peer:
// random products, quotients, remainders and inverses, with word patterns
// that reach the rare corrections of long division.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <random>
#include <string>

#include "mp_support.h"

namespace {

struct BnCtx {
  BN_CTX *p = BN_CTX_new();
  ~BnCtx() { BN_CTX_free(p); }
  operator BN_CTX *() const { return p; }
};

struct Bn {
  BIGNUM *p = BN_new();
  ~Bn() { BN_free(p); }
  operator BIGNUM *() const { return p; }
};

std::string random_hex(std::mt19937 &rng, unsigned words, bool allow_negative) {
  static const std::uint32_t specials[] = {0, 0xFFFFFFFFu, 0x80000000u, 1u, 0x7FFFFFFFu};
  std::string s;
  char buf[9];
  for (unsigned i = 0; i < words; ++i) {
    std::uint32_t w = rng();
    if (rng() % 4 == 0) w = specials[rng() % 5];
    if (i == 0 && w == 0) w = 1 + rng() % 0xFFFFu;
    std::snprintf(buf, sizeof buf, "%08X", w);
    s += buf;
  }
  return (allow_negative && rng() % 2 ? "-" : "") + s;
}

void to_bn(const MpNumber *x, BIGNUM *out) { BN_hex2bn(&out, mp_hex(x).c_str()); }

void bn_set(BIGNUM *b, const std::string &hex) { BN_hex2bn(&b, hex.c_str()); }

}  // namespace

TEST(MpAgainstOpenSsl, ProductsQuotientsAndRemainders) {
  std::mt19937 rng(61);
  BnCtx bn;
  for (int round = 0; round < 3000; ++round) {
    ContextScope scope;
    const unsigned nx = 1 + rng() % 20, ny = 1 + rng() % (nx < 11 ? nx : 10);
    const std::string hx = random_hex(rng, nx, true), hy = random_hex(rng, ny, true);
    Num x(hx), y(hy), q, prod;
    Bn bx, by, bq, br, bp, ours;
    bn_set(bx, hx);
    bn_set(by, hy);

    if (nx + ny <= 21) {
      mp_mul(x, y, prod);
      BN_mul(bp, bx, by, bn);
      to_bn(prod, ours);
      ASSERT_EQ(BN_cmp(ours, bp), 0) << hx << " * " << hy;
    }
    mp_divide(x, y, q);
    ASSERT_EQ(mp_error(), 0);
    BN_div(bq, br, bx, by, bn);  // truncating, remainder takes the dividend's sign
    to_bn(q, ours);
    ASSERT_EQ(BN_cmp(ours, bq), 0) << hx << " / " << hy;
    to_bn(x, ours);
    ASSERT_EQ(BN_cmp(ours, br), 0) << hx << " % " << hy;
    EXPECT_EQ(mp_hex(y), mp_hex(Num(hy))) << "divisor restored";
  }
}

TEST(MpAgainstOpenSsl, MulAddDiv) {
  std::mt19937 rng(62);
  BnCtx bn;
  for (int round = 0; round < 1000; ++round) {
    ContextScope scope;
    const std::string hx = random_hex(rng, 1 + rng() % 10, false);
    const std::string hy = random_hex(rng, 1 + rng() % 10, false);
    const std::string hz = random_hex(rng, 1 + rng() % 12, false);
    const std::string hw = random_hex(rng, 1 + rng() % 9, false);
    Num x(hx), y(hy), z(hz), w(hw), q, r;
    mp_mul_add_div(x, y, z, w, q, r);
    ASSERT_EQ(mp_error(), 0);
    Bn bx, by, bz, bw, t, bq, br, ours;
    bn_set(bx, hx);
    bn_set(by, hy);
    bn_set(bz, hz);
    bn_set(bw, hw);
    BN_mul(t, bx, by, bn);
    BN_add(t, t, bz);
    BN_div(bq, br, t, bw, bn);
    to_bn(q, ours);
    ASSERT_EQ(BN_cmp(ours, bq), 0);
    to_bn(r, ours);
    ASSERT_EQ(BN_cmp(ours, br), 0);
  }
}

TEST(MpAgainstOpenSsl, Inverses) {
  std::mt19937 rng(63);
  BnCtx bn;
  const char *moduli[] = {
      "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF",  // the SM2 prime
      "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123",  // the SM2 order
  };
  int invertible = 0;
  for (int round = 0; round < 2000; ++round) {
    ContextScope scope;
    const bool random_modulus = round % 3 == 2;
    const std::string hm = random_modulus ? random_hex(rng, 1 + rng() % 9, false)
                                          : std::string(moduli[round % 3 == 0 ? 0 : 1]);
    const std::string hx = random_hex(rng, 1 + rng() % 9, true);
    Num x(hx), m(hm), out;
    Bn bx, bm, g, inv, ours;
    bn_set(bx, hx);
    bn_set(bm, hm);
    BN_gcd(g, bx, bm, bn);
    const std::int32_t gcd = mp_inverse(x, m, out);
    ASSERT_EQ(mp_error(), 0);
    if (BN_num_bits(g) <= 30) {
      ASSERT_EQ(gcd, static_cast<std::int32_t>(BN_get_word(g))) << hx << " mod " << hm;
    } else {
      ASSERT_EQ(gcd, mp_large);
    }
    if (BN_is_one(g)) {
      ++invertible;
      BN_mod_inverse(inv, bx, bm, bn);
      to_bn(out, ours);
      ASSERT_EQ(BN_cmp(ours, inv), 0) << hx << " mod " << hm;
    }
  }
  EXPECT_GT(invertible, 1000);
}
