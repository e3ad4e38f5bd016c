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
#include "rsa/key_check.h"
#include "rsa/key_material.h"
#include "rsa/keygen.h"
#include "rsa/num.h"
#include "rsa/num_support.h"
#include "support/library.h"

namespace {

std::string generate(int bits) {
  const auto gen = HB_EXPORT_FN(RSA_GenerateKeys);
  std::vector<char> text(HB_RSA_KEY_TEXT_MAX + 16, '\x7F');
  EXPECT_EQ(gen(bits, text.data()), 0) << bits;
  const std::string s(text.data());
  EXPECT_EQ(text[s.size() + 1], '\x7F');  // nothing written past the NUL
  return s;
}

TEST(RsaKeygen, KeysOf512_1024And2048Bits) {
  for (int bits : {512, 1024}) expect_key(bits, generate(bits));
    // Natively the 2048-bit key comes from the seeded source as the 4096-bit one does.
#ifdef _WIN32
  expect_key(2048, generate(2048));
#endif
}

// Natively the 4096-bit key comes from a seeded random source
// (keygen_seeded_test.cpp), so that its search takes the same short time on
// every run; the DLLs have no such seam and make one from system bytes.
#ifdef _WIN32
TEST(RsaKeygen, OneKeyOf4096Bits) { expect_key(4096, generate(4096)); }
#endif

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
