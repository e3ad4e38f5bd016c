// Generated keys beside OpenSSL: the raw private operation of OpenSSL on the
// same key gives the bytes RSA_Private gives, and the digit layer of key
// generation agrees with BN on random division, products, exponentiation,
// inverses and greatest common divisors.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "hostbridge.h"
#include "rsa/digit_cases.h"
#include "rsa/key_material.h"
#include "rsa/keygen_digits.h"
#include "rsa/openssl_rsa.h"
#include "rsa/seeded_keys.h"
#include "support/library.h"

namespace {

// The keys come from the seeded random source (seeded_keys.h), so that the
// test takes the same short time on every run.
TEST(RsaKeygenOpenssl, PrivateOperationMatchesOpensslRawRsa) {
  const auto priv = HB_EXPORT_FN(RSA_Private);
  const auto pub = HB_EXPORT_FN(RSA_Public);
  std::mt19937 rng(5);
  for (int bits : {1024, 2048}) {
    SCOPED_TRACE(bits);
    const std::string text = seeded_key_text(bits, seeded_key_seed(bits));
    std::map<std::string, ByteString> f;
    ASSERT_TRUE(parse_key_text(text, &f));
    ByteString block;
    ASSERT_TRUE(key_block_from_fields(f, &block));
    EVP_PKEY *key =
        peer_key({f["N"], {3}, f["D"], f["P"], f["Q"], f["DP"], f["DQ"], f["InverseQ"]});
    ASSERT_NE(key, nullptr);
    EVP_PKEY_CTX *dec = peer_raw_context(key, true), *enc = peer_raw_context(key, false);
    ASSERT_NE(dec, nullptr);
    ASSERT_NE(enc, nullptr);
    const std::size_t l = bits / 8;
    for (int round = 0; round < 16; ++round) {
      ByteString m(l), ours(l), theirs(l);
      for (auto &b : m) b = static_cast<std::uint8_t>(rng());
      m[0] = static_cast<std::uint8_t>(m[0] % f["N"][0]);
      ASSERT_EQ(priv(ours.data(), m.data(), bits, block.data()), 0);
      ASSERT_TRUE(peer_raw(dec, true, m.data(), l, theirs.data()));
      EXPECT_EQ(ours, theirs);
      ASSERT_EQ(pub(ours.data(), m.data(), bits, block.data()), 0);
      ASSERT_TRUE(peer_raw(enc, false, m.data(), l, theirs.data()));
      EXPECT_EQ(ours, theirs);
    }
    EVP_PKEY_CTX_free(dec);
    EVP_PKEY_CTX_free(enc);
    EVP_PKEY_free(key);
  }
}

struct Bn {
  BIGNUM *b = BN_new();
  ~Bn() { BN_free(b); }
};

using Digits = std::vector<DigDigit>;

void to_bn(const Digits &v, Bn *out) {
  std::vector<std::uint8_t> bytes(v.size() * 4);
  dig_encode(bytes.data(), bytes.size(), v.data(), static_cast<std::uint32_t>(v.size()));
  BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), out->b);
}

Digits from_bn(const BIGNUM *b, std::uint32_t n) {
  std::vector<std::uint8_t> bytes(n * 4);
  EXPECT_NE(BN_bn2binpad(b, bytes.data(), static_cast<int>(bytes.size())), -1);
  Digits v(n);
  for (std::uint32_t i = 0; i < 4 * n; ++i)
    v[i / 4] |= static_cast<DigDigit>(bytes[4 * n - 1 - i]) << (8 * (i % 4));
  return v;
}

Digits random_digits(std::mt19937 &rng, std::uint32_t n, std::uint32_t used) {
  Digits v(n, 0);
  for (std::uint32_t i = 0; i < used; ++i) {
    switch (rng() % 6) {
      case 0:
        v[i] = 0xFFFFFFFFu;
        break;
      case 1:
        v[i] = 0;
        break;
      default:
        v[i] = rng();
        break;
    }
  }
  if (used && v[used - 1] == 0) v[used - 1] = 1;
  return v;
}

// Quotient and remainder of c by d against BN_div.
void expect_division_like_bn(const Digits &c, const Digits &d, BN_CTX *ctx) {
  const auto cn = static_cast<std::uint32_t>(c.size()), dn = static_cast<std::uint32_t>(d.size());
  Bn bc, bd, bq, br;
  to_bn(c, &bc);
  to_bn(d, &bd);
  Digits q(cn), r(dn), input = c;
  ASSERT_EQ(dig_div(q.data(), r.data(), input.data(), cn, d.data(), dn, false), 0);
  ASSERT_EQ(BN_div(bq.b, br.b, bc.b, bd.b, ctx), 1);
  EXPECT_EQ(q, from_bn(bq.b, cn)) << cn << " by " << dn << " digits";
  EXPECT_EQ(r, from_bn(br.b, dn)) << cn << " by " << dn << " digits";
}

TEST(RsaKeygenDigitsOpenssl, RandomOperandsAgreeWithBn) {
  std::mt19937 rng(17);
  BN_CTX *ctx = BN_CTX_new();
  for (int round = 0; round < 1500; ++round) {
    const std::uint32_t cn = 1 + rng() % 40, dn = 1 + rng() % 40;
    const Digits c = random_digits(rng, cn, 1 + rng() % cn);
    const Digits d = random_digits(rng, dn, 1 + rng() % dn);
    expect_division_like_bn(c, d, ctx);
    Bn bc;
    to_bn(c, &bc);

    const std::uint32_t n = cn;
    const Digits b = random_digits(rng, n, 1 + rng() % n);
    Bn bb, bp;
    to_bn(b, &bb);
    Digits p(2 * n);
    ASSERT_EQ(dig_mul(p.data(), b.data(), c.data(), n), 0);
    ASSERT_EQ(BN_mul(bp.b, bb.b, bc.b, ctx), 1);
    ASSERT_EQ(p, from_bn(bp.b, 2 * n));
  }
  // Dividends longer than any key generation uses (their working copies
  // are not on the stack).
  for (int round = 0; round < 20; ++round) {
    const std::uint32_t cn = 280 + rng() % 40, dn = 1 + rng() % 300;
    expect_division_like_bn(random_digits(rng, cn, cn), random_digits(rng, dn, 1 + rng() % dn),
                            ctx);
  }
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t n = 1 + rng() % 16;
    Digits m = random_digits(rng, n, n);
    m[0] |= 1;
    const Digits base = random_digits(rng, n, 1 + rng() % n);
    const std::uint32_t en = 1 + rng() % n;
    const Digits e = random_digits(rng, en, en);
    Bn bm, bbase, be, bx;
    to_bn(m, &bm);
    to_bn(base, &bbase);
    to_bn(e, &be);
    BN_nnmod(bbase.b, bbase.b, bm.b, ctx);
    const Digits reduced = from_bn(bbase.b, n);
    DigDigit *x = dig_exp_mod(reduced.data(), e.data(), en, m.data(), n);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(BN_mod_exp(bx.b, bbase.b, be.b, bm.b, ctx), 1);
    EXPECT_EQ(Digits(x, x + n), from_bn(bx.b, n)) << "round " << round;
    dig_release(x, n);

    // inverse and gcd
    Bn bg, binv;
    ASSERT_EQ(BN_gcd(bg.b, bbase.b, bm.b, ctx), 1);
    DigDigit *owned = dig_alloc(n);
    std::copy(reduced.begin(), reduced.end(), owned);
    Digits g(n);
    ASSERT_EQ(dig_gcd(g.data(), owned, m.data(), n), 0);
    EXPECT_EQ(g, from_bn(bg.b, n));
    if (BN_is_one(bg.b) && !BN_is_zero(bbase.b)) {
      ASSERT_NE(BN_mod_inverse(binv.b, bbase.b, bm.b, ctx), nullptr);
      Digits inv(n);
      ASSERT_EQ(dig_mod_inverse(inv.data(), reduced.data(), m.data(), n), 0);
      EXPECT_EQ(inv, from_bn(binv.b, n)) << "round " << round;
    }
  }
  BN_CTX_free(ctx);
}

// The exponentiation of key generation against BN_mod_exp on the shapes
// that matter to it: moduli of key generation's sizes (up to 64 digits),
// with zero top digits, a full top digit, even ones, bases above the
// modulus, and the Fermat case 2^a mod a.
TEST(RsaKeygenDigitsOpenssl, ExponentiationAgreesWithBnModExp) {
  std::mt19937 rng(23);
  BN_CTX *ctx = BN_CTX_new();
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t dn = round < 10 ? 64 : round < 20 ? 32 : 1 + rng() % 20;
    Digits d = random_digits(rng, dn, dn), b = random_digits(rng, dn, dn);
    Digits c = random_digits(rng, 1 + rng() % 3, 1);
    const int kind = round % 5;
    shape_exponent_case(kind, &d, &b, &c);
    if (dig_length(d.data(), dn) <= 1 && d[0] < 2) d[0] = 3;  // a modulus above 1
    Bn bb, bc, bd, bx;
    to_bn(b, &bb);
    to_bn(c, &bc);
    to_bn(d, &bd);
    ASSERT_EQ(BN_mod_exp(bx.b, bb.b, bc.b, bd.b, ctx), 1);
    DigDigit *x =
        dig_exp_mod(b.data(), c.data(), static_cast<std::uint32_t>(c.size()), d.data(), dn);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(Digits(x, x + dn), from_bn(bx.b, dn)) << "round " << round << ", kind " << kind;
    dig_release(x, dn);
  }
  BN_CTX_free(ctx);
}

}  // namespace
