#include "rsa/key_check.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "hostbridge.h"
#include "rsa/key_material.h"
#include "rsa/num.h"
#include "rsa/num_support.h"
#include "support/library.h"

namespace {

std::string text_of(RsaNumber *x) { return num_text(x); }

}  // namespace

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
