// RSA_Public and RSA_Private as a host calls them, on the keys and
// signatures of the PKCS #1 v1.5 signature vectors: the private operation
// must reproduce every published signature from its encoded message, the
// public operation must recover that message, and the key block rules hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "hostbridge.h"
#include "rsa/key_material.h"
#include "rsa/short_exponent_cases.h"
#include "support/cavp.h"
#include "support/library.h"

namespace {

const std::vector<VectorKey> &vector_keys() {
  static const std::vector<VectorKey> keys = [] {
    std::vector<VectorKey> k;
    load_signature_vectors(&k);
    return k;
  }();
  return keys;
}

// The encoded message of a PKCS #1 v1.5 signature with SHA-1: 00 01 FF ..
// FF 00, the DigestInfo prefix, then the 20-byte digest.
bool looks_like_sha1_encoding(const ByteString &em) {
  static const std::uint8_t prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                        0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
  const std::size_t tail = sizeof prefix + 20;
  if (em.size() < tail + 11 || em[0] != 0 || em[1] != 1) return false;
  for (std::size_t i = 2; i < em.size() - tail - 1; ++i)
    if (em[i] != 0xFF) return false;
  if (em[em.size() - tail - 1] != 0) return false;
  return std::memcmp(em.data() + em.size() - tail, prefix, sizeof prefix) == 0;
}

TEST(RsaOps, VectorSignaturesForEveryKeyLength) {
  const auto pub = HB_EXPORT_FN(RSA_Public);
  const auto priv = HB_EXPORT_FN(RSA_Private);
  ASSERT_NE(pub, nullptr);
  ASSERT_NE(priv, nullptr);
  ASSERT_EQ(vector_keys().size(), 15u) << "the signature vectors are not readable";
  for (const VectorKey &key : vector_keys()) {
    // Lengths 1025 to 1031 are not multiples of 8 or 16: read with rounded-up lengths.
    const std::size_t l = (key.bits + 7) / 8;
    ASSERT_EQ(key.n.size(), l) << key.bits;
    const ByteString block = key_block_of(key, 1);  // selector 1: e = 65537
    ASSERT_EQ(key.signatures.size(), 20u);
    for (const ByteString &signature : key.signatures) {
      ByteString em(l), again(l);
      ASSERT_EQ(pub(em.data(), signature.data(), key.bits, block.data()), 0) << key.bits;
      EXPECT_TRUE(looks_like_sha1_encoding(em)) << key.bits;
      ASSERT_EQ(priv(again.data(), em.data(), key.bits, block.data()), 0) << key.bits;
      EXPECT_EQ(again, signature) << key.bits;
    }
  }
}

struct KeyFixture {
  const VectorKey &key = vector_keys().at(0);  // 1024 bits
  ByteString block = key_block_of(key, 1);
  decltype(HB_EXPORT_FN(RSA_Public)) pub = HB_EXPORT_FN(RSA_Public);
  decltype(HB_EXPORT_FN(RSA_Private)) priv = HB_EXPORT_FN(RSA_Private);
};

TEST(RsaOps, KeyBlockLayoutAndSelector) {
  KeyFixture f;
  ASSERT_EQ(f.key.bits, 1024);
  // N occupies bytes 384 to 511, P bytes 1728 to 1791.
  EXPECT_EQ(ByteString(f.block.begin() + 384, f.block.begin() + 512), f.key.n);
  EXPECT_EQ(ByteString(f.block.begin() + 1728, f.block.begin() + 1792), f.key.p);

  const ByteString &s = f.key.signatures[0];
  ByteString em1(128), em0(128), em3(128);
  ASSERT_EQ(f.pub(em1.data(), s.data(), 1024, f.block.data()), 0);
  ByteString zero_selector = f.block;
  zero_selector[512] = 0;
  ASSERT_EQ(f.pub(em0.data(), s.data(), 1024, zero_selector.data()), 0);
  EXPECT_EQ(em0, em1);  // 0 and 1 both select 65537
  // Bytes after the selector are not read.
  ByteString noise = f.block;
  for (std::size_t i = 513; i < 1024; ++i) noise[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(f.pub(em0.data(), s.data(), 1024, noise.data()), 0);
  EXPECT_EQ(em0, em1);

  // Selector 3: e = 3, so 2 goes to 8.
  ByteString three = f.block, two(128, 0), out(128);
  three[512] = 3;
  two[127] = 2;
  ASSERT_EQ(f.pub(out.data(), two.data(), 1024, three.data()), 0);
  ByteString eight(128, 0);
  eight[127] = 8;
  EXPECT_EQ(out, eight);
  // With 65537, 2 goes to 2^65537 mod N, which is not 8.
  ASSERT_EQ(f.pub(out.data(), two.data(), 1024, f.block.data()), 0);
  EXPECT_NE(out, eight);
}

TEST(RsaOps, RangeOfTheInput) {
  KeyFixture f;
  ByteString out(128, 0xCC);
  // Input N fails, N - 1 succeeds (N - 1 is its own inverse image: (-1)^e = -1).
  EXPECT_EQ(f.pub(out.data(), f.key.n.data(), 1024, f.block.data()), -1);
  EXPECT_EQ(f.priv(out.data(), f.key.n.data(), 1024, f.block.data()), -1);
  EXPECT_EQ(out, ByteString(128, 0xCC));  // not written before the range check passes
  ByteString below = f.key.n;
  below[127] -= 1;
  ASSERT_EQ(f.pub(out.data(), below.data(), 1024, f.block.data()), 0);
  EXPECT_EQ(out, below);
  ASSERT_EQ(f.priv(out.data(), below.data(), 1024, f.block.data()), 0);
  EXPECT_EQ(out, below);
  // 0 and 1 are fixed points.
  for (int v : {0, 1}) {
    ByteString in(128, 0);
    in[127] = static_cast<std::uint8_t>(v);
    ASSERT_EQ(f.pub(out.data(), in.data(), 1024, f.block.data()), 0);
    EXPECT_EQ(out, in);
    ASSERT_EQ(f.priv(out.data(), in.data(), 1024, f.block.data()), 0);
    EXPECT_EQ(out, in);
  }
  // A modulus at the start of its slot reads as N = 0: every call fails.
  ByteString misplaced = f.block;
  std::fill(misplaced.begin(), misplaced.begin() + 512, 0);
  std::memcpy(misplaced.data(), f.key.n.data(), 128);
  ByteString in(128, 0);
  EXPECT_EQ(f.pub(out.data(), in.data(), 1024, misplaced.data()), -1);
  EXPECT_EQ(f.priv(out.data(), in.data(), 1024, misplaced.data()), -1);
}

TEST(RsaOps, ArgumentsAndLengths) {
  KeyFixture f;
  ByteString in(512, 0), out(512);
  in[127] = 5;
  const unsigned char *block = f.block.data();
  EXPECT_EQ(f.pub(nullptr, in.data(), 1024, block), -2);
  EXPECT_EQ(f.pub(out.data(), nullptr, 1024, block), -2);
  EXPECT_EQ(f.pub(out.data(), in.data(), 1024, nullptr), -2);
  EXPECT_EQ(f.priv(nullptr, in.data(), 1024, block), -2);
  EXPECT_EQ(f.priv(out.data(), nullptr, 1024, block), -2);
  EXPECT_EQ(f.priv(out.data(), in.data(), 1024, nullptr), -2);
  for (int bits : {0, -1, -1024, 4097, 65536 + 1024}) {
    EXPECT_EQ(f.pub(out.data(), in.data(), bits, block), -1) << bits;
    EXPECT_EQ(f.priv(out.data(), in.data(), bits, block), -1) << bits;
  }
  // An even P (or Q) fails the private operation.
  ByteString even_p = f.block;
  even_p[1791] &= 0xFE;
  EXPECT_EQ(f.priv(out.data(), in.data(), 1024, even_p.data()), -1);
  // An even N fails the public one.
  ByteString even_n = f.block;
  even_n[511] &= 0xFE;
  EXPECT_EQ(f.pub(out.data(), in.data(), 1024, even_n.data()), -1);
}

TEST(RsaOps, InPlaceShortResultsAndAnEmptyDSlot) {
  KeyFixture f;
  ByteString no_d = f.block;
  std::fill(no_d.begin() + 1024, no_d.begin() + 1536, 0);
  std::mt19937 rng(99);
  bool saw_short = false;
  for (int round = 0; round < 40; ++round) {
    ByteString m(128);
    for (auto &b : m) b = static_cast<std::uint8_t>(rng());
    m[0] = static_cast<std::uint8_t>(m[0] % f.key.n[0]);  // below N
    if (round % 8 == 0) std::fill(m.begin(), m.begin() + 1 + round / 8, 0);
    ByteString c(128), back(128), back_no_d(128);
    ASSERT_EQ(f.priv(c.data(), m.data(), 1024, f.block.data()), 0);
    ASSERT_EQ(f.priv(back_no_d.data(), m.data(), 1024, no_d.data()), 0);
    EXPECT_EQ(back_no_d, c);
    ASSERT_EQ(f.pub(back.data(), c.data(), 1024, f.block.data()), 0);
    EXPECT_EQ(back, m);
    saw_short = saw_short || m[0] == 0;
    // in place, both ways
    ByteString buf = m;
    ASSERT_EQ(f.pub(buf.data(), buf.data(), 1024, f.block.data()), 0);
    ASSERT_EQ(f.priv(buf.data(), buf.data(), 1024, f.block.data()), 0);
    EXPECT_EQ(buf, m);
  }
  EXPECT_TRUE(saw_short);
}

// DP and DQ whose top digits are zero (shortened by clearing their leading
// bytes in the key block) still give c^DP mod P and c^DQ mod Q: reading the
// key block keeps every digit of the slots, whatever the values' length.
TEST(RsaOps, ShortPrimeExponentsGiveTheirResults) {
  const auto priv = HB_EXPORT_FN(RSA_Private);
  ASSERT_NE(priv, nullptr);
  for (const ShortExponentCase &c : short_exponent_cases) {
    const VectorKey &key = vector_keys().at(c.key);
    ByteString block = key_block_of(key, 1);
    const std::size_t h = key.p.size();
    std::fill_n(block.begin() + HB_RSA_KEY_DP_OFFSET + HB_RSA_KEY_DP_SIZE - h,
                std::min(c.dp_cleared, h), 0);
    std::fill_n(block.begin() + HB_RSA_KEY_DQ_OFFSET + HB_RSA_KEY_DQ_SIZE - h,
                std::min(c.dq_cleared, h), 0);
    ByteString out(key.n.size());
    ASSERT_EQ(priv(out.data(), key.signatures[0].data(), key.bits, block.data()), 0);
    EXPECT_EQ(to_hex(out), to_hex(hex_bytes(c.result)))
        << key.bits << " bits, DP less " << c.dp_cleared << " bytes, DQ less " << c.dq_cleared;
  }
}

}  // namespace
