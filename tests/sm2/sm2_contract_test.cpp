// The SM2 exports' contract as a host meets it: argument refusals, the
// checks that reject a changed signature, digest, key or ciphertext, and
// the length edges of digests, messages and ciphertexts.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "hostbridge.h"
#include "support/cavp.h"
#include "support/library.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes order_n = hex_bytes("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123");

struct KeyPair {
  Bytes pub, priv;
};

KeyPair new_keys() {
  Bytes out(96);
  EXPECT_EQ(HB_EXPORT_FN(SM2_GenerateKeys)(out.data()), 0);
  return {Bytes(out.begin(), out.begin() + 64), Bytes(out.begin() + 64, out.end())};
}

int sign(const Bytes &e, const Bytes &priv, Bytes *sig) {
  sig->assign(64, 0);
  return HB_EXPORT_FN(SM2_Sign)(e.data(), static_cast<int>(e.size()), priv.data(), sig->data());
}

int verify(const Bytes &e, const Bytes &sig, const Bytes &pub) {
  return HB_EXPORT_FN(SM2_Verify)(e.data(), static_cast<int>(e.size()), sig.data(), pub.data());
}

int encrypt(const Bytes &msg, const Bytes &pub, int mode, Bytes *out) {
  out->assign(msg.size() + 96, 0);
  return HB_EXPORT_FN(SM2_PublicEncrypt)(msg.data(), static_cast<int>(msg.size()), pub.data(), mode,
                                         out->data());
}

int decrypt(Bytes *cipher, const Bytes &priv, Bytes *out) {
  out->assign(cipher->size() > 96 ? cipher->size() - 96 : 1, 0);
  return HB_EXPORT_FN(SM2_PrivateDecrypt)(cipher->data(), static_cast<int>(cipher->size()),
                                          priv.data(), out->data());
}

// 32-byte big-endian a + b (no overflow in the uses below).
Bytes add32(const Bytes &a, const Bytes &b) {
  Bytes r(32);
  unsigned carry = 0;
  for (int i = 31; i >= 0; --i) {
    carry += a[i] + b[i];
    r[i] = static_cast<std::uint8_t>(carry);
    carry >>= 8;
  }
  return r;
}

Bytes small32(unsigned v) {
  Bytes r(32, 0);
  r[31] = static_cast<std::uint8_t>(v);
  r[30] = static_cast<std::uint8_t>(v >> 8);
  return r;
}

// Whether the library takes the 64 bytes as a point of the curve:
// SM2_PublicEncrypt refuses keys off the curve with -1.
bool accepted_as_public_key(const Bytes &pub) {
  Bytes out;
  return encrypt(Bytes{1}, pub, 0, &out) == 97;
}

}  // namespace

// Every refusal, and every failure after which the header says what `out`
// holds, as a case of its own: each call gets a fresh 200-byte `out` of 0x5A
// (for the decryptions also the ciphertext buffer) and one key pair.
namespace {

const KeyPair &keys() {
  static const KeyPair k = new_keys();
  return k;
}

const Bytes input(36, 0x11);  // e, msg or id: 36 bytes, one more than the longest e
const Bytes sig64(64, 0x22);

Bytes off_curve(Bytes pub) {  // y + 1
  for (int i = 63; i >= 32 && ++pub[i] == 0; --i) {
  }
  return pub;
}

Bytes n_less_one() {
  Bytes d = order_n;
  d[31] -= 1;
  return d;
}

// After the call: `out` as it was, or only C1 (64 bytes, a point of the
// curve) written and the rest as it was.
enum class After { untouched, c1_only };

struct Case {
  const char *name;
  int (*call)(const KeyPair &k, std::uint8_t *out);
  int rc;
  After after;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

using K = const KeyPair &;
using O = std::uint8_t *;
const std::uint8_t *const m = input.data();

const Case cases[] = {
    {"GenerateKeys_NullOut", [](K, O) { return HB_EXPORT_FN(SM2_GenerateKeys)(nullptr); }, -2,
     After::untouched},
    {"CalcPublicKey_NullOut",
     [](K k, O) { return HB_EXPORT_FN(SM2_CalcPublicKey)(nullptr, k.priv.data()); }, -2,
     After::untouched},
    {"CalcPublicKey_NullPriv",
     [](K, O out) { return HB_EXPORT_FN(SM2_CalcPublicKey)(out, nullptr); }, -2, After::untouched},
    {"CalcPublicKey_DZero",
     [](K, O out) { return HB_EXPORT_FN(SM2_CalcPublicKey)(out, Bytes(32, 0).data()); }, -2,
     After::untouched},
    {"CalcPublicKey_DEqualToN",
     [](K, O out) { return HB_EXPORT_FN(SM2_CalcPublicKey)(out, order_n.data()); }, -2,
     After::untouched},
    {"Hash_NullPub",
     [](K, O out) { return HB_EXPORT_FN(SM2_CalcPBOCHash)(nullptr, m, 4, m, 4, out); }, -2,
     After::untouched},
    {"Hash_NullMsg",
     [](K k, O out) { return HB_EXPORT_FN(SM2_CalcPBOCHash)(k.pub.data(), nullptr, 4, m, 4, out); },
     -2, After::untouched},
    {"Hash_MsgLen0",
     [](K k, O out) { return HB_EXPORT_FN(SM2_CalcPBOCHash)(k.pub.data(), m, 0, m, 4, out); }, -2,
     After::untouched},
    {"Hash_MsgLenMinus1",
     [](K k, O out) { return HB_EXPORT_FN(SM2_CalcPBOCHash)(k.pub.data(), m, -1, m, 4, out); }, -2,
     After::untouched},
    {"Hash_IdLenMinus1",
     [](K k, O out) { return HB_EXPORT_FN(SM2_CalcPBOCHash)(k.pub.data(), m, 4, m, -1, out); }, -2,
     After::untouched},
    {"Hash_NullIdWithIdLen1",
     [](K k, O out) { return HB_EXPORT_FN(SM2_CalcPBOCHash)(k.pub.data(), m, 4, nullptr, 1, out); },
     -2, After::untouched},
    {"Hash_NullOut",
     [](K k, O) { return HB_EXPORT_FN(SM2_CalcPBOCHash)(k.pub.data(), m, 4, m, 4, nullptr); }, -2,
     After::untouched},
    {"Sign_NullE",
     [](K k, O out) { return HB_EXPORT_FN(SM2_Sign)(nullptr, 32, k.priv.data(), out); }, -2,
     After::untouched},
    {"Sign_ELen0", [](K k, O out) { return HB_EXPORT_FN(SM2_Sign)(m, 0, k.priv.data(), out); }, -2,
     After::untouched},
    {"Sign_ELen36", [](K k, O out) { return HB_EXPORT_FN(SM2_Sign)(m, 36, k.priv.data(), out); },
     -2, After::untouched},
    {"Sign_NullPriv", [](K, O out) { return HB_EXPORT_FN(SM2_Sign)(m, 32, nullptr, out); }, -2,
     After::untouched},
    {"Sign_NullOut", [](K k, O) { return HB_EXPORT_FN(SM2_Sign)(m, 32, k.priv.data(), nullptr); },
     -2, After::untouched},
    // d = 0 modulo n: every s would be the nonce k itself.
    {"Sign_DZero", [](K, O out) { return HB_EXPORT_FN(SM2_Sign)(m, 32, Bytes(32, 0).data(), out); },
     -2, After::untouched},
    {"Sign_DEqualToN", [](K, O out) { return HB_EXPORT_FN(SM2_Sign)(m, 32, order_n.data(), out); },
     -2, After::untouched},
    // n - 1 is the only 32-byte value of n - 1 modulo n (2n - 1 needs 33).
    {"Sign_DNMinus1",
     [](K, O out) { return HB_EXPORT_FN(SM2_Sign)(m, 32, n_less_one().data(), out); }, -2,
     After::untouched},
    {"Verify_NullE",
     [](K k, O) { return HB_EXPORT_FN(SM2_Verify)(nullptr, 32, sig64.data(), k.pub.data()); }, -2,
     After::untouched},
    {"Verify_ELen0",
     [](K k, O) { return HB_EXPORT_FN(SM2_Verify)(m, 0, sig64.data(), k.pub.data()); }, -2,
     After::untouched},
    {"Verify_ELen36",
     [](K k, O) { return HB_EXPORT_FN(SM2_Verify)(m, 36, sig64.data(), k.pub.data()); }, -2,
     After::untouched},
    {"Verify_NullSig",
     [](K k, O) { return HB_EXPORT_FN(SM2_Verify)(m, 32, nullptr, k.pub.data()); }, -2,
     After::untouched},
    {"Verify_NullPub", [](K, O) { return HB_EXPORT_FN(SM2_Verify)(m, 32, sig64.data(), nullptr); },
     -2, After::untouched},
    {"Encrypt_NullMsg",
     [](K k, O out) { return HB_EXPORT_FN(SM2_PublicEncrypt)(nullptr, 4, k.pub.data(), 0, out); },
     -2, After::untouched},
    {"Encrypt_MsgLen0",
     [](K k, O out) { return HB_EXPORT_FN(SM2_PublicEncrypt)(m, 0, k.pub.data(), 0, out); }, -2,
     After::untouched},
    {"Encrypt_NullPub",
     [](K, O out) { return HB_EXPORT_FN(SM2_PublicEncrypt)(m, 4, nullptr, 0, out); }, -2,
     After::untouched},
    {"Encrypt_NullOut",
     [](K k, O) { return HB_EXPORT_FN(SM2_PublicEncrypt)(m, 4, k.pub.data(), 0, nullptr); }, -2,
     After::untouched},
    {"Encrypt_Mode2",
     [](K k, O out) { return HB_EXPORT_FN(SM2_PublicEncrypt)(m, 4, k.pub.data(), 2, out); }, -2,
     After::untouched},
    {"Encrypt_ModeMinus1",
     [](K k, O out) { return HB_EXPORT_FN(SM2_PublicEncrypt)(m, 4, k.pub.data(), -1, out); }, -2,
     After::untouched},
    {"Encrypt_MsgLenBeyondTheResultRange",
     [](K k, O out) {
       return HB_EXPORT_FN(SM2_PublicEncrypt)(m, 2147483647 - 95, k.pub.data(), 0, out);
     },
     -2, After::untouched},
    {"Encrypt_PublicKeyOffTheCurve",
     [](K k, O out) {
       return HB_EXPORT_FN(SM2_PublicEncrypt)(m, 4, off_curve(k.pub).data(), 0, out);
     },
     -1, After::c1_only},
    {"Decrypt_NullCipher",
     [](K k, O out) { return HB_EXPORT_FN(SM2_PrivateDecrypt)(nullptr, 100, k.priv.data(), out); },
     -2, After::untouched},
    {"Decrypt_95Bytes",
     [](K k, O out) { return HB_EXPORT_FN(SM2_PrivateDecrypt)(out, 95, k.priv.data(), out + 100); },
     -2, After::untouched},
    {"Decrypt_NullPriv",
     [](K, O out) { return HB_EXPORT_FN(SM2_PrivateDecrypt)(out, 100, nullptr, out + 100); }, -2,
     After::untouched},
    {"Decrypt_NullOut",
     [](K k, O out) { return HB_EXPORT_FN(SM2_PrivateDecrypt)(out, 100, k.priv.data(), nullptr); },
     -2, After::untouched},
};

class Sm2ContractCase : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(Sm2ContractCase, ResultAndOutAfterwards) {
  const Case &c = GetParam();
  const KeyPair &k = keys();
  ASSERT_EQ(k.pub.size(), 64u);
  const Bytes before(200, 0x5A);
  Bytes out = before;
  EXPECT_EQ(c.call(k, out.data()), c.rc);
  switch (c.after) {
    case After::untouched:
      EXPECT_EQ(out, before);
      break;
    case After::c1_only:
      EXPECT_TRUE(accepted_as_public_key(Bytes(out.begin(), out.begin() + 64))) << "C1";
      EXPECT_EQ(Bytes(out.begin() + 64, out.end()), Bytes(before.begin() + 64, before.end()));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Sm2Contract, Sm2ContractCase, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Sm2Contract, KeysAndPublicKeys) {
  const auto pubf = HB_EXPORT_FN(SM2_CalcPublicKey);
  for (int i = 0; i < 5; ++i) {
    const KeyPair k = new_keys();
    Bytes pub(64);
    ASSERT_EQ(pubf(pub.data(), k.priv.data()), 0);
    EXPECT_EQ(pub, k.pub);
    EXPECT_TRUE(accepted_as_public_key(pub));
  }
  // d and d + n give one public key.
  const Bytes d = small32(7);
  Bytes p1(64), p2(64);
  ASSERT_EQ(pubf(p1.data(), d.data()), 0);
  ASSERT_EQ(pubf(p2.data(), add32(d, order_n).data()), 0);
  EXPECT_EQ(p1, p2);
}

TEST(Sm2Contract, IdentityDigestLayout) {
  const KeyPair k = new_keys();
  const auto hash = HB_EXPORT_FN(SM2_CalcPBOCHash);
  const Bytes msg = {'a', 'b', 'c'};
  Bytes e1(32), e2(32);
  // id null with id_len 0 is the empty identity.
  ASSERT_EQ(hash(k.pub.data(), msg.data(), 3, nullptr, 0, e1.data()), 0);
  const Bytes some_id(16, 'x');
  ASSERT_EQ(hash(k.pub.data(), msg.data(), 3, some_id.data(), 0, e2.data()), 0);
  EXPECT_EQ(e1, e2);
  ASSERT_EQ(hash(k.pub.data(), msg.data(), 3, some_id.data(), 16, e2.data()), 0);
  EXPECT_NE(e1, e2);
  // Identities and messages longer than a 204,800-byte working buffer.
  const Bytes long_id(300000, 0x42), long_msg(300000, 0x43);
  ASSERT_EQ(hash(k.pub.data(), long_msg.data(), 300000, long_id.data(), 300000, e1.data()), 0);
  ASSERT_EQ(hash(k.pub.data(), long_msg.data(), 300000, long_id.data(), 299999, e2.data()), 0);
  EXPECT_NE(e1, e2);
}

TEST(Sm2Contract, SignaturesRejectEveryChange) {
  const KeyPair k = new_keys();
  const Bytes e = hex_bytes("8A9B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F9");
  Bytes sig;
  ASSERT_EQ(sign(e, k.priv, &sig), 0);
  ASSERT_EQ(verify(e, sig, k.pub), 0);
  for (int bit = 0; bit < 512; bit += 7) {
    Bytes s = sig;
    s[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
    EXPECT_EQ(verify(e, s, k.pub), -1) << "signature bit " << bit;
  }
  for (int bit = 0; bit < 256; bit += 5) {
    Bytes e2 = e;
    e2[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
    EXPECT_EQ(verify(e2, sig, k.pub), -1) << "digest bit " << bit;
  }
  for (int bit = 0; bit < 512; bit += 11) {
    Bytes p = k.pub;
    p[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
    EXPECT_EQ(verify(e, sig, p), -1) << "key bit " << bit;
  }
  EXPECT_EQ(verify(e, sig, off_curve(k.pub)), -1);
  // r or s of 0 or n.
  const Bytes r(sig.begin(), sig.begin() + 32), s(sig.begin() + 32, sig.end());
  for (const Bytes &bad : {Bytes(32, 0), order_n}) {
    Bytes t = bad;
    t.insert(t.end(), s.begin(), s.end());
    EXPECT_EQ(verify(e, t, k.pub), -1);
    t = r;
    t.insert(t.end(), bad.begin(), bad.end());
    EXPECT_EQ(verify(e, t, k.pub), -1);
  }
  // Another key pair does not verify it.
  EXPECT_EQ(verify(e, sig, new_keys().pub), -1);
}

TEST(Sm2Contract, DigestLengthsAreIntegers) {
  const KeyPair k = new_keys();
  Bytes e32 = hex_bytes("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
  Bytes e33 = e32;
  e33.insert(e33.begin(), 0);
  Bytes sig;
  ASSERT_EQ(sign(e33, k.priv, &sig), 0);
  EXPECT_EQ(verify(e32, sig, k.pub), 0);
  ASSERT_EQ(sign(e32, k.priv, &sig), 0);
  EXPECT_EQ(verify(e33, sig, k.pub), 0);
  // 35 bytes: an integer above n, reduced as signing and verification agree.
  Bytes e35(35, 0xFF);
  ASSERT_EQ(sign(e35, k.priv, &sig), 0);
  EXPECT_EQ(verify(e35, sig, k.pub), 0);
  EXPECT_EQ(verify(Bytes(e35.begin() + 1, e35.end()), sig, k.pub), -1);
  Bytes one = {0x01};
  ASSERT_EQ(sign(one, k.priv, &sig), 0);
  EXPECT_EQ(verify(small32(1), sig, k.pub), 0);
}

TEST(Sm2Contract, PrivateKeysAboveNSignAsTheirRemainder) {
  const Bytes e(32, 0x33);
  const Bytes d = small32(12345), dn = add32(d, order_n);
  Bytes pub(64), sig;
  ASSERT_EQ(HB_EXPORT_FN(SM2_CalcPublicKey)(pub.data(), d.data()), 0);
  ASSERT_EQ(sign(e, dn, &sig), 0);
  EXPECT_EQ(verify(e, sig, pub), 0);
}

TEST(Sm2Contract, EncryptionLengthsLayoutsAndTampering) {
  const KeyPair k = new_keys();
  for (std::size_t len : {1u, 31u, 32u, 33u, 64u, 65u, 1000u}) {
    Bytes msg(len);
    for (std::size_t i = 0; i < len; ++i) msg[i] = static_cast<std::uint8_t>(i * 31 + len);
    Bytes c0, c1, out;
    ASSERT_EQ(encrypt(msg, k.pub, 0, &c0), static_cast<int>(len + 96));
    ASSERT_EQ(encrypt(msg, k.pub, 1, &c1), static_cast<int>(len + 96));
    EXPECT_TRUE(accepted_as_public_key(Bytes(c0.begin(), c0.begin() + 64))) << "C1 on the curve";
    Bytes c0copy = c0;
    EXPECT_EQ(decrypt(&c0copy, k.priv, &out), 0) << len;
    EXPECT_EQ(out, msg);
    EXPECT_EQ(c0copy, c0);
    // Layout 1 decrypts with the length and is left in layout 0.
    Bytes c1copy = c1;
    EXPECT_EQ(decrypt(&c1copy, k.priv, &out), static_cast<int>(len)) << len;
    EXPECT_EQ(out, msg);
    Bytes as0(c1.begin(), c1.begin() + 64);
    as0.insert(as0.end(), c1.begin() + 96, c1.end());
    as0.insert(as0.end(), c1.begin() + 64, c1.begin() + 96);
    EXPECT_EQ(c1copy, as0);
    // A changed C2 or C3 byte, or another key.
    for (std::size_t at : {std::size_t{64}, 64 + len - 1, 64 + len, len + 95}) {
      Bytes t = c0;
      t[at] ^= 0x01;
      EXPECT_EQ(decrypt(&t, k.priv, &out), -1) << "byte " << at << " of " << len;
    }
    Bytes t = c0;
    EXPECT_EQ(decrypt(&t, new_keys().priv, &out), -1);
    t = c0;
    t[5] ^= 0x01;  // C1 off the curve
    EXPECT_EQ(decrypt(&t, k.priv, &out), -1);
  }
  // 96 bytes: an empty message never decrypts.
  Bytes c;
  ASSERT_EQ(encrypt(Bytes{7}, k.pub, 0, &c), 97);
  Bytes short_c(c.begin(), c.begin() + 96), out;
  EXPECT_EQ(decrypt(&short_c, k.priv, &out), -1);
}

namespace {

Bytes sm3_of(const Bytes &m) {
  const intptr_t h = HB_EXPORT_FN(SM3_Init)();
  Bytes out(32);
  EXPECT_EQ(HB_EXPORT_FN(SM3_Update)(h, m.data(), static_cast<unsigned>(m.size())), 0);
  EXPECT_EQ(HB_EXPORT_FN(SM3_Final)(h, out.data()), 0);
  return out;
}

}  // namespace

// A private key of 0 modulo n has no shared point: d * C1 is the point at
// infinity. A ciphertext written for x2 = y2 = 0, which anyone can make
// without a key, must not decrypt under it.
TEST(Sm2Contract, APrivateKeyOfZeroModuloNDecryptsNothing) {
  const Bytes msg = {'n', 'o', ' ', 'k', 'e', 'y'};
  const std::size_t L = msg.size();
  // C1 = G, a point of the curve; x2 || y2 all zero.
  Bytes cipher = hex_bytes(
      "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7"
      "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0");
  Bytes z(64, 0), counter = {0, 0, 0, 1};
  Bytes kdf_in = z;
  kdf_in.insert(kdf_in.end(), counter.begin(), counter.end());
  const Bytes t = sm3_of(kdf_in);
  for (std::size_t i = 0; i < L; ++i) cipher.push_back(msg[i] ^ t[i]);
  Bytes c3_in(32, 0);
  c3_in.insert(c3_in.end(), msg.begin(), msg.end());
  c3_in.insert(c3_in.end(), 32, 0);
  const Bytes c3 = sm3_of(c3_in);
  cipher.insert(cipher.end(), c3.begin(), c3.end());
  for (const Bytes &priv : {Bytes(32, 0), order_n}) {
    for (int layout = 0; layout < 2; ++layout) {
      Bytes c = cipher, out;
      if (layout == 1) {
        // C1 || C3 || C2.
        c = Bytes(cipher.begin(), cipher.begin() + 64);
        c.insert(c.end(), c3.begin(), c3.end());
        c.insert(c.end(), cipher.begin() + 64, cipher.begin() + 64 + static_cast<long>(L));
      }
      EXPECT_EQ(decrypt(&c, priv, &out), -1) << "layout " << layout;
    }
  }
}
