// RSA_GenerateKeys as a host calls it: the text, the key it holds (checked
// with the signed number layer, which shares nothing with key generation),
// and that the text, decoded into a key block, makes RSA_Public and
// RSA_Private inverse to each other.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "hostbridge.h"
#include "rsa/key_material.h"
#include "rsa/keygen.h"
#include "rsa/num.h"
#include "rsa/num_support.h"
#include "support/library.h"

namespace {

struct Number {
  TestNumber value;
  explicit Number(const ByteString &bytes) {
    EXPECT_EQ(rsa_num_read_bytes(value.get(), bytes.data(), bytes.size()), 0);
  }
  explicit Number(std::int32_t v) { EXPECT_EQ(rsa_num_set_int(value.get(), v), 0); }
  Number() = default;
  RsaNumber *get() { return value.get(); }
};

std::string text_of(RsaNumber *x) { return num_text(x); }

void expect_key(int bits, const std::string &text) {
  SCOPED_TRACE(bits);
  ASSERT_EQ(text.size(), 52u + 9u * bits / 8);
  std::map<std::string, ByteString> f;
  ASSERT_TRUE(parse_key_text(text, &f)) << text;
  ASSERT_EQ(text.rfind("{N:\"", 0), 0u);
  ASSERT_NE(text.find("\",E:\"03\",D:\""), std::string::npos);
  for (const char *name : {"N", "D"}) EXPECT_EQ(f[name].size(), bits / 8u) << name;
  for (const char *name : {"P", "Q", "DP", "DQ", "InverseQ"})
    EXPECT_EQ(f[name].size(), bits / 16u) << name;
  EXPECT_EQ(f["E"], ByteString{3});
  std::string values = text;  // uppercase hex: no lower-case letter but those of "InverseQ"
  values.erase(values.find("InverseQ"), 8);
  for (char c : values) EXPECT_FALSE(c >= 'a' && c <= 'z');

  Number n(f["N"]), d(f["D"]), p(f["P"]), q(f["Q"]), dp(f["DP"]), dq(f["DQ"]), qinv(f["InverseQ"]),
      one(1), three(3), t, u, p1, q1, phi;
  EXPECT_EQ(rsa_num_bit_length(n.get()), static_cast<std::uint32_t>(bits));
  EXPECT_EQ(rsa_num_bit_length(p.get()), static_cast<std::uint32_t>(bits / 2));
  EXPECT_EQ(rsa_num_bit_length(q.get()), static_cast<std::uint32_t>(bits / 2));
  EXPECT_GE(f["P"][0], 0xC0);  // top two bits set
  EXPECT_GE(f["Q"][0], 0xC0);
  EXPECT_EQ(rsa_num_cmp(p.get(), q.get()), 1);
  ASSERT_EQ(rsa_num_mod(t.get(), p.get(), three.get()), 0);
  EXPECT_EQ(text_of(t.get()), "2");
  ASSERT_EQ(rsa_num_mod(t.get(), q.get(), three.get()), 0);
  EXPECT_EQ(text_of(t.get()), "2");
  ASSERT_EQ(rsa_num_mul(t.get(), p.get(), q.get()), 0);
  EXPECT_EQ(text_of(t.get()), text_of(n.get()));
  ASSERT_EQ(rsa_num_sub(p1.get(), p.get(), one.get()), 0);
  ASSERT_EQ(rsa_num_sub(q1.get(), q.get(), one.get()), 0);
  ASSERT_EQ(rsa_num_mul(phi.get(), p1.get(), q1.get()), 0);
  ASSERT_EQ(rsa_num_mul(t.get(), d.get(), three.get()), 0);
  ASSERT_EQ(rsa_num_mod(t.get(), t.get(), phi.get()), 0);
  EXPECT_EQ(text_of(t.get()), "1");
  ASSERT_EQ(rsa_num_mod(t.get(), d.get(), p1.get()), 0);
  EXPECT_EQ(text_of(t.get()), text_of(dp.get()));
  ASSERT_EQ(rsa_num_mod(t.get(), d.get(), q1.get()), 0);
  EXPECT_EQ(text_of(t.get()), text_of(dq.get()));
  ASSERT_EQ(rsa_num_mul(t.get(), q.get(), qinv.get()), 0);
  ASSERT_EQ(rsa_num_mod(t.get(), t.get(), p.get()), 0);
  EXPECT_EQ(text_of(t.get()), "1");
  EXPECT_EQ(rsa_num_cmp(qinv.get(), p.get()), -1);

  // Decoded as a host decodes it, the key works both ways.
  ByteString block;
  ASSERT_TRUE(key_block_from_fields(f, &block));
  EXPECT_EQ(block[512], 3);
  const auto pub = HB_EXPORT_FN(RSA_Public);
  const auto priv = HB_EXPORT_FN(RSA_Private);
  const std::size_t l = bits / 8;
  std::mt19937 rng(static_cast<unsigned>(bits));
  for (int round = 0; round < 8; ++round) {
    ByteString m(l), c(l), back(l);
    for (auto &b : m) b = static_cast<std::uint8_t>(rng());
    m[0] = static_cast<std::uint8_t>(m[0] % f["N"][0]);
    ASSERT_EQ(pub(c.data(), m.data(), bits, block.data()), 0);
    ASSERT_EQ(priv(back.data(), c.data(), bits, block.data()), 0);
    EXPECT_EQ(back, m);
    ASSERT_EQ(priv(c.data(), m.data(), bits, block.data()), 0);
    ASSERT_EQ(pub(back.data(), c.data(), bits, block.data()), 0);
    EXPECT_EQ(back, m);
  }
}

std::string generate(int bits) {
  const auto gen = HB_EXPORT_FN(RSA_GenerateKeys);
  std::vector<char> text(HB_RSA_KEY_TEXT_MAX + 16, '\x7F');
  EXPECT_EQ(gen(bits, text.data()), 0) << bits;
  const std::string s(text.data());
  EXPECT_EQ(text[s.size() + 1], '\x7F');  // nothing written past the NUL
  return s;
}

TEST(RsaKeygen, KeysOf512_1024And2048Bits) {
  for (int bits : {512, 1024, 2048}) expect_key(bits, generate(bits));
}

TEST(RsaKeygen, OneKeyOf4096Bits) { expect_key(4096, generate(4096)); }

TEST(RsaKeygen, TwoKeysDiffer) { EXPECT_NE(generate(512), generate(512)); }

TEST(RsaKeygen, RefusedLengthsLeaveTheBufferAlone) {
  const auto gen = HB_EXPORT_FN(RSA_GenerateKeys);
  for (int bits : {511, 513, 4097, 4098, 0, -2, -512, 1 << 30}) {
    std::vector<char> text(64, '\x55');
    EXPECT_EQ(gen(bits, text.data()), -1) << bits;
    EXPECT_EQ(text, std::vector<char>(64, '\x55')) << bits;
  }
  EXPECT_EQ(gen(1024, nullptr), -1);
}

TEST(RsaKeygen, InternalOperationRejectsLengthsWithMinusTwo) {
  for (int bits : {511, 4097, 1023, 0}) {
    RsaPublicKeyRecord pub{};
    RsaPrivateKeyRecord priv{};
    EXPECT_EQ(rsa_new_key_pair(bits, &pub, &priv), -2) << bits;
  }
}

TEST(RsaKeygen, LengthsThatAreNotMultiplesOf16UseRoundedUpFields) {
  // 1000 bits: L = 125, H = 63; 1976 bits: L = 247, H = 124.
  for (int bits : {1000, 1976}) {
    SCOPED_TRACE(bits);
    const std::string text = generate(bits);
    const std::size_t l = (bits + 7) / 8, h = (l + 1) / 2;
    EXPECT_EQ(text.size(), 52 + 4 * l + 10 * h);
    EXPECT_EQ(text.size(), rsa_key_text_length(static_cast<std::uint32_t>(bits)));
    std::map<std::string, ByteString> f;
    ASSERT_TRUE(parse_key_text(text, &f));
    EXPECT_EQ(f["N"].size(), l);
    EXPECT_EQ(f["P"].size(), h);
    Number n(f["N"]), p(f["P"]), q(f["Q"]), t;
    EXPECT_EQ(rsa_num_bit_length(n.get()), static_cast<std::uint32_t>(bits));
    ASSERT_EQ(rsa_num_mul(t.get(), p.get(), q.get()), 0);
    EXPECT_EQ(rsa_num_cmp(t.get(), n.get()), 0);
    ByteString block;
    ASSERT_TRUE(key_block_from_fields(f, &block));
    ByteString m(l, 0), c(l), back(l);
    m[l - 1] = 0x42;
    m[1] = 0x17;
    ASSERT_EQ(HB_EXPORT_FN(RSA_Private)(c.data(), m.data(), bits, block.data()), 0);
    ASSERT_EQ(HB_EXPORT_FN(RSA_Public)(back.data(), c.data(), bits, block.data()), 0);
    EXPECT_EQ(back, m);
  }
}

}  // namespace
