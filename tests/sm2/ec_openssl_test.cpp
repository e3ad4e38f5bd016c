// Curve arithmetic against OpenSSL's EC as an independent peer, on a group
// built from the published SM2 constants: k*G, k*Q and s*G + t*Q for random
// scalars, including scalars of n and above.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <random>
#include <string>

#include "ec_support.h"
#include "sm2/sm2_curve.h"

namespace {

struct Peer {
  BN_CTX *bn = BN_CTX_new();
  EC_GROUP *group = nullptr;
  BIGNUM *v[6];
  Peer() {
    for (int i = 0; i < 6; ++i) v[i] = BN_bin2bn(sm2_curve_constants[i], 32, nullptr);
    group = EC_GROUP_new_curve_GFp(v[SM2_P], v[SM2_A], v[SM2_B], bn);
    EC_POINT *g = EC_POINT_new(group);
    EC_POINT_set_affine_coordinates(group, g, v[SM2_XG], v[SM2_YG], bn);
    BIGNUM *one = BN_new();
    BN_one(one);
    EC_GROUP_set_generator(group, g, v[SM2_N], one);
    BN_free(one);
    EC_POINT_free(g);
  }
  ~Peer() {
    for (BIGNUM *b : v) BN_free(b);
    EC_GROUP_free(group);
    BN_CTX_free(bn);
  }
  std::string affine(const EC_POINT *p) const {
    if (EC_POINT_is_at_infinity(group, p)) return "0,0";
    BIGNUM *x = BN_new(), *y = BN_new();
    EC_POINT_get_affine_coordinates(group, p, x, y, bn);
    char *hx = BN_bn2hex(x), *hy = BN_bn2hex(y);
    // Strip leading zeros the way mp_hex writes.
    auto strip = [](const char *h) {
      std::string t(h);
      const auto i = t.find_first_not_of('0');
      return i == std::string::npos ? std::string("0") : t.substr(i);
    };
    const std::string s = strip(hx) + "," + strip(hy);
    OPENSSL_free(hx);
    OPENSSL_free(hy);
    BN_free(x);
    BN_free(y);
    return s;
  }
};

std::string random_scalar_hex(std::mt19937 &rng, int bytes) {
  std::string s;
  char buf[3];
  for (int i = 0; i < bytes; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(rng() & 0xFF));
    s += buf;
  }
  return s;
}

}  // namespace

TEST(EcAgainstOpenSsl, TheBuiltInGroupHasTheSameConstants) {
  Peer peer;
  EC_GROUP *sm2 = EC_GROUP_new_by_curve_name(NID_sm2);
  ASSERT_NE(sm2, nullptr);
  BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new();
  EC_GROUP_get_curve(sm2, p, a, b, peer.bn);
  EXPECT_EQ(BN_cmp(p, peer.v[SM2_P]), 0);
  EXPECT_EQ(BN_cmp(a, peer.v[SM2_A]), 0);
  EXPECT_EQ(BN_cmp(b, peer.v[SM2_B]), 0);
  EXPECT_EQ(BN_cmp(EC_GROUP_get0_order(sm2), peer.v[SM2_N]), 0);
  EXPECT_EQ(
      EC_POINT_cmp(sm2, EC_GROUP_get0_generator(sm2), EC_GROUP_get0_generator(peer.group), peer.bn),
      0);
  BN_free(p);
  BN_free(a);
  BN_free(b);
  EC_GROUP_free(sm2);
}

TEST(EcAgainstOpenSsl, ScalarAndJointMultiplication) {
  Peer peer;
  std::mt19937 rng(65);
  EC_POINT *q = EC_POINT_new(peer.group), *r = EC_POINT_new(peer.group);
  BIGNUM *k = BN_new(), *t = BN_new(), *qk = BN_new();
  for (int round = 0; round < 300; ++round) {
    CurveScope curve;
    const int bytes = round % 10 == 0 ? 1 + static_cast<int>(rng() % 31) : 32;
    const std::string kh = random_scalar_hex(rng, bytes), th = random_scalar_hex(rng, 32),
                      qh = random_scalar_hex(rng, 32);
    Num kn(kh), tn(th), qn(qh);
    BN_hex2bn(&k, kh.c_str());
    BN_hex2bn(&t, th.c_str());
    BN_hex2bn(&qk, qh.c_str());
    Point R, Q, R2;
    ec_mul(kn, curve.G, R);
    EC_POINT_mul(peer.group, r, k, nullptr, nullptr, peer.bn);
    ASSERT_EQ(affine(R), peer.affine(r)) << "k*G, k = " << kh;
    // A second point Q = qk*G, then k*Q and k*G + t*Q.
    ec_mul(qn, curve.G, Q);
    EC_POINT_mul(peer.group, q, qk, nullptr, nullptr, peer.bn);
    ec_mul(kn, Q, R);
    EC_POINT_mul(peer.group, r, nullptr, q, k, peer.bn);
    ASSERT_EQ(affine(R), peer.affine(r)) << "k*Q";
    ec_mul2(kn, curve.G, tn, Q, R2);
    EC_POINT_mul(peer.group, r, k, q, t, peer.bn);
    ASSERT_EQ(affine(R2), peer.affine(r)) << "k*G + t*Q";
    ASSERT_EQ(mp_error(), 0);
  }
  BN_free(k);
  BN_free(t);
  BN_free(qk);
  EC_POINT_free(q);
  EC_POINT_free(r);
}
