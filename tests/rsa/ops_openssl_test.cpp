// RSA_Private with prime exponents whose top digits are zero, against
// OpenSSL's BN: the Chinese remainder recombination of c^DP mod P and
// c^DQ mod Q worked out with BN_mod_exp on keys that OpenSSL made, DP and DQ
// shortened in the key block. Also holds the stored results that the DLL
// suites compare with to BN's.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <random>
#include <vector>

#include "hostbridge.h"
#include "rsa/key_material.h"
#include "rsa/short_exponent_cases.h"
#include "support/cavp.h"
#include "support/library.h"

namespace {

struct Bn {
  BIGNUM *v = BN_new();
  Bn() = default;
  explicit Bn(const ByteString &b) : v(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)) {}
  Bn(const Bn &) = delete;
  Bn &operator=(const Bn &) = delete;
  ~Bn() { BN_clear_free(v); }
};

// m = m2 + Q x (((m1 - m2) x InverseQ) mod P), m1 = c^DP mod P, m2 = c^DQ mod Q.
ByteString bn_private(const ByteString &c, const ByteString &p, const ByteString &q,
                      const ByteString &dp, const ByteString &dq, const ByteString &qinv,
                      std::size_t len) {
  BN_CTX *ctx = BN_CTX_new();
  Bn bc(c), bp(p), bq(q), bdp(dp), bdq(dq), bqinv(qinv), m1, m2, t;
  BN_mod_exp(m1.v, bc.v, bdp.v, bp.v, ctx);
  BN_mod_exp(m2.v, bc.v, bdq.v, bq.v, ctx);
  BN_sub(t.v, m1.v, m2.v);
  BN_mul(t.v, t.v, bqinv.v, ctx);
  BN_nnmod(t.v, t.v, bp.v, ctx);
  BN_mul(t.v, t.v, bq.v, ctx);
  BN_add(t.v, t.v, m2.v);
  ByteString out(len);
  BN_bn2binpad(t.v, out.data(), static_cast<int>(len));
  BN_CTX_free(ctx);
  return out;
}

ByteString param(EVP_PKEY *key, const char *name, std::size_t len) {
  BIGNUM *v = nullptr;
  EVP_PKEY_get_bn_param(key, name, &v);
  ByteString out(len);
  BN_bn2binpad(v, out.data(), static_cast<int>(len));
  BN_free(v);
  return out;
}

ByteString cleared(ByteString v, std::size_t bytes) {
  std::fill_n(v.begin(), std::min(bytes, v.size()), 0);
  return v;
}

TEST(RsaOpsOpenssl, StoredShortExponentResultsAreBns) {
  std::vector<VectorKey> keys;
  ASSERT_TRUE(load_signature_vectors(&keys));
  for (const ShortExponentCase &c : short_exponent_cases) {
    const VectorKey &k = keys.at(c.key);
    const ByteString want = bn_private(k.signatures[0], k.p, k.q, cleared(k.dp, c.dp_cleared),
                                       cleared(k.dq, c.dq_cleared), k.qinv, k.n.size());
    EXPECT_EQ(to_hex(want), to_hex(hex_bytes(c.result))) << c.key << " " << c.dp_cleared;
  }
}

TEST(RsaOpsOpenssl, ShortPrimeExponentsOnOpensslKeys) {
  const auto priv = HB_EXPORT_FN(RSA_Private);
  std::mt19937 rng(41);
  for (int bits : {1024, 1536, 2048}) {
    EVP_PKEY *key = EVP_RSA_gen(static_cast<unsigned>(bits));
    ASSERT_NE(key, nullptr);
    const std::size_t l = bits / 8, h = l / 2;
    const ByteString n = param(key, OSSL_PKEY_PARAM_RSA_N, l);
    const ByteString p = param(key, OSSL_PKEY_PARAM_RSA_FACTOR1, h);
    const ByteString q = param(key, OSSL_PKEY_PARAM_RSA_FACTOR2, h);
    const ByteString dp = param(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, h);
    const ByteString dq = param(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, h);
    const ByteString qinv = param(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, h);
    EVP_PKEY_free(key);
    // Cleared bytes: none, one digit, two, all but one digit, all but one
    // byte, all (an exponent of zero), and a few at random.
    std::vector<std::size_t> counts = {0, 4, 8, h - 4, h - 1, h};
    for (int i = 0; i < 4; ++i) counts.push_back(rng() % (h + 1));
    for (std::size_t zp : counts) {
      for (std::size_t zq : {zp, std::size_t{0}, h - zp}) {
        VectorKey vk;
        vk.n = n;
        vk.p = p;
        vk.q = q;
        vk.dp = cleared(dp, zp);
        vk.dq = cleared(dq, zq);
        vk.qinv = qinv;
        vk.d = ByteString(1, 0);  // not read by the private operation
        const ByteString block = key_block_of(vk, 1);
        ByteString c(l), out(l);
        for (auto &b : c) b = static_cast<std::uint8_t>(rng());
        c[0] = static_cast<std::uint8_t>(c[0] % n[0]);  // below N
        ASSERT_EQ(priv(out.data(), c.data(), bits, block.data()), 0);
        EXPECT_EQ(to_hex(out), to_hex(bn_private(c, p, q, vk.dp, vk.dq, qinv, l)))
            << bits << " bits, DP less " << zp << " bytes, DQ less " << zq;
      }
    }
  }
}

}  // namespace
