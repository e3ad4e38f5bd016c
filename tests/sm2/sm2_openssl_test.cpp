// SM2 against OpenSSL 3's SM2 as an independent peer: public keys from
// random private keys, signatures each way over the identity digest, and
// ciphertexts each way (OpenSSL's ASN.1 form converted to both raw layouts).
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <random>
#include <vector>

#include "sm2/sm2.h"
#include "support/cavp.h"
#include "support/random_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// OpenSSL's key for our 32-byte d and 64-byte x || y.
EVP_PKEY *peer_key(const Bytes &priv, const Bytes &pub) {
  Bytes point = {0x04};
  point.insert(point.end(), pub.begin(), pub.end());
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  BIGNUM *d = priv.empty() ? nullptr : BN_bin2bn(priv.data(), 32, nullptr);
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  if (d != nullptr) OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d);
  OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY *key = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &key, d != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(d);
  return key;
}

struct PeerKey {
  EVP_PKEY *key;
  PeerKey(const Bytes &priv, const Bytes &pub) : key(peer_key(priv, pub)) {}
  ~PeerKey() { EVP_PKEY_free(key); }
};

// Signs or verifies msg with the distinguishing identifier id over SM3.
bool peer_digest_sign(EVP_PKEY *key, const Bytes &id, const Bytes &msg, Bytes *der, bool sign) {
  EVP_MD_CTX *m = EVP_MD_CTX_new();
  EVP_PKEY_CTX *pc = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_CTX_set1_id(pc, id.data(), id.size());
  EVP_MD_CTX_set_pkey_ctx(m, pc);
  bool ok;
  if (sign) {
    std::size_t len = 128;
    der->assign(len, 0);
    ok = EVP_DigestSignInit(m, nullptr, EVP_sm3(), nullptr, key) == 1 &&
         EVP_DigestSign(m, der->data(), &len, msg.data(), msg.size()) == 1;
    der->resize(len);
  } else {
    ok = EVP_DigestVerifyInit(m, nullptr, EVP_sm3(), nullptr, key) == 1 &&
         EVP_DigestVerify(m, der->data(), der->size(), msg.data(), msg.size()) == 1;
  }
  EVP_MD_CTX_free(m);
  EVP_PKEY_CTX_free(pc);
  return ok;
}

// Minimal DER: the SEQUENCE of INTEGERs and OCTET STRINGs that the peer's
// signatures and ciphertexts use.
void der_put(Bytes *out, std::uint8_t tag, const Bytes &content) {
  out->push_back(tag);
  const std::size_t n = content.size();
  if (n < 128) {
    out->push_back(static_cast<std::uint8_t>(n));
  } else if (n < 256) {
    out->push_back(0x81);
    out->push_back(static_cast<std::uint8_t>(n));
  } else {
    out->push_back(0x82);
    out->push_back(static_cast<std::uint8_t>(n >> 8));
    out->push_back(static_cast<std::uint8_t>(n));
  }
  out->insert(out->end(), content.begin(), content.end());
}

Bytes der_integer(const std::uint8_t *be32) {
  std::size_t i = 0;
  while (i < 31 && be32[i] == 0) ++i;
  Bytes v(be32 + i, be32 + 32);
  if (v[0] & 0x80) v.insert(v.begin(), 0);
  Bytes out;
  der_put(&out, 0x02, v);
  return out;
}

// The contents of the SEQUENCE's items in order.
std::vector<Bytes> der_items(const Bytes &der) {
  std::vector<Bytes> items;
  std::size_t pos = 0;
  auto read_len = [&](std::size_t *at) {
    std::size_t n = der[(*at)++];
    if (n & 0x80) {
      const std::size_t count = n & 0x7F;
      n = 0;
      for (std::size_t k = 0; k < count; ++k) n = n << 8 | der[(*at)++];
    }
    return n;
  };
  if (der.empty() || der[pos++] != 0x30) return items;
  const std::size_t total = read_len(&pos), end = pos + total;
  while (pos < end && pos < der.size()) {
    ++pos;  // tag
    const std::size_t n = read_len(&pos);
    items.emplace_back(der.begin() + static_cast<long>(pos),
                       der.begin() + static_cast<long>(pos + n));
    pos += n;
  }
  return items;
}

Bytes fixed32(const Bytes &integer) {
  Bytes v = integer;
  while (v.size() > 32 && v[0] == 0) v.erase(v.begin());
  Bytes out(32 - v.size(), 0);
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

Bytes sig_to_der(const Bytes &rs) {
  Bytes body = der_integer(rs.data()), s = der_integer(rs.data() + 32), out;
  body.insert(body.end(), s.begin(), s.end());
  der_put(&out, 0x30, body);
  return out;
}

Bytes sig_from_der(const Bytes &der) {
  const auto items = der_items(der);
  Bytes rs = fixed32(items.at(0)), s = fixed32(items.at(1));
  rs.insert(rs.end(), s.begin(), s.end());
  return rs;
}

struct Keys {
  Bytes priv, pub;
};

Keys our_keys() {
  Bytes out(96);
  EXPECT_EQ(sm2_generate_keys(out.data()), 0);
  return {Bytes(out.begin() + 64, out.end()), Bytes(out.begin(), out.begin() + 64)};
}

}  // namespace

TEST(Sm2AgainstOpenSsl, PublicKeysOfRandomPrivateKeys) {
  std::mt19937 rng(66);
  EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_sm2);
  BN_CTX *bn = BN_CTX_new();
  EC_POINT *q = EC_POINT_new(group);
  for (int round = 0; round < 300; ++round) {
    Bytes d = random_bytes(rng, 32), pub(64);
    if (round % 50 == 0) std::fill(d.begin(), d.begin() + 20, 0);  // small keys
    BIGNUM *k = BN_bin2bn(d.data(), 32, nullptr);
    EC_POINT_mul(group, q, k, nullptr, nullptr, bn);
    Bytes expect(65);
    EC_POINT_point2oct(group, q, POINT_CONVERSION_UNCOMPRESSED, expect.data(), 65, bn);
    BN_free(k);
    ASSERT_EQ(sm2_calc_public_key(pub.data(), d.data()), 0);
    ASSERT_EQ(to_hex(pub), to_hex(expect.data() + 1, 64)) << to_hex(d);
  }
  EC_POINT_free(q);
  BN_CTX_free(bn);
  EC_GROUP_free(group);
}

TEST(Sm2AgainstOpenSsl, SignaturesBothWays) {
  std::mt19937 rng(67);
  for (int round = 0; round < 200; ++round) {
    const Keys k = our_keys();
    PeerKey peer(k.priv, k.pub);
    ASSERT_NE(peer.key, nullptr);
    const Bytes msg = random_bytes(rng, 1 + rng() % 200), id = random_bytes(rng, 1 + rng() % 40);
    Bytes e(32), sig(64);
    ASSERT_EQ(sm2_pboc_hash(k.pub.data(), msg.data(), static_cast<int>(msg.size()), id.data(),
                            static_cast<int>(id.size()), e.data()),
              0);
    ASSERT_EQ(sm2_sign(e.data(), 32, k.priv.data(), sig.data()), 0);
    Bytes der = sig_to_der(sig);
    EXPECT_TRUE(peer_digest_sign(peer.key, id, msg, &der, false)) << "peer verifies ours";
    ASSERT_TRUE(peer_digest_sign(peer.key, id, msg, &der, true));
    EXPECT_EQ(sm2_verify(e.data(), 32, sig_from_der(der).data(), k.pub.data()), 0)
        << "we verify the peer's";
    EXPECT_EQ(sm2_verify_general(e.data(), 32, sig_from_der(der).data(), k.pub.data()), 0)
        << "the general route verifies the peer's";
    // The peer's signature under another identity does not verify.
    Bytes other_id = id;
    other_id[0] ^= 1;
    Bytes e2(32);
    ASSERT_EQ(sm2_pboc_hash(k.pub.data(), msg.data(), static_cast<int>(msg.size()), other_id.data(),
                            static_cast<int>(other_id.size()), e2.data()),
              0);
    EXPECT_EQ(sm2_verify(e2.data(), 32, sig_from_der(der).data(), k.pub.data()), -1);
    EXPECT_EQ(sm2_verify_general(e2.data(), 32, sig_from_der(der).data(), k.pub.data()), -1);
  }
}

TEST(Sm2AgainstOpenSsl, CiphertextsBothWays) {
  std::mt19937 rng(68);
  for (int round = 0; round < 200; ++round) {
    const Keys k = our_keys();
    PeerKey peer(k.priv, k.pub);
    const Bytes msg = random_bytes(rng, 1 + rng() % 300);
    const std::size_t L = msg.size();
    // The peer's ciphertext: SEQUENCE { x, y, C3, C2 }.
    EVP_PKEY_CTX *pc = EVP_PKEY_CTX_new(peer.key, nullptr);
    std::size_t len = 0;
    EVP_PKEY_encrypt_init(pc);
    EVP_PKEY_encrypt(pc, nullptr, &len, msg.data(), L);
    Bytes der(len);
    ASSERT_EQ(EVP_PKEY_encrypt(pc, der.data(), &len, msg.data(), L), 1);
    der.resize(len);
    const auto items = der_items(der);
    ASSERT_EQ(items.size(), 4u);
    const Bytes x = fixed32(items[0]), y = fixed32(items[1]), c3 = items[2], c2 = items[3];
    for (int mode : {0, 1}) {
      Bytes cipher = x;
      cipher.insert(cipher.end(), y.begin(), y.end());
      const Bytes &first = mode == 0 ? c2 : c3, &second = mode == 0 ? c3 : c2;
      cipher.insert(cipher.end(), first.begin(), first.end());
      cipher.insert(cipher.end(), second.begin(), second.end());
      Bytes out(L);
      EXPECT_EQ(sm2_private_decrypt(cipher.data(), static_cast<int>(cipher.size()), k.priv.data(),
                                    out.data()),
                mode == 0 ? 0 : static_cast<int>(L));
      EXPECT_EQ(out, msg);
    }
    // Ours, in either layout, turned into the peer's form.
    const int mode = round % 2;
    Bytes ours(L + 96);
    ASSERT_EQ(sm2_public_encrypt(msg.data(), static_cast<int>(L), k.pub.data(), mode, ours.data()),
              static_cast<int>(L + 96));
    const Bytes oc3 = mode == 0 ? Bytes(ours.begin() + 64 + static_cast<long>(L), ours.end())
                                : Bytes(ours.begin() + 64, ours.begin() + 96);
    const Bytes oc2 = mode == 0 ? Bytes(ours.begin() + 64, ours.begin() + 64 + static_cast<long>(L))
                                : Bytes(ours.begin() + 96, ours.end());
    Bytes body = der_integer(ours.data()), yi = der_integer(ours.data() + 32), peer_der;
    body.insert(body.end(), yi.begin(), yi.end());
    der_put(&body, 0x04, oc3);
    der_put(&body, 0x04, oc2);
    der_put(&peer_der, 0x30, body);
    EVP_PKEY_decrypt_init(pc);
    std::size_t plain_len = 0;
    EVP_PKEY_decrypt(pc, nullptr, &plain_len, peer_der.data(), peer_der.size());
    Bytes plain(plain_len);
    ASSERT_EQ(EVP_PKEY_decrypt(pc, plain.data(), &plain_len, peer_der.data(), peer_der.size()), 1);
    plain.resize(plain_len);
    EXPECT_EQ(plain, msg);
    EVP_PKEY_CTX_free(pc);
  }
}
