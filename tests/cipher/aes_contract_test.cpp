// The cipher-export contract as AES shows it: refusals leave out untouched,
// the flag is one byte, in-place and chained CBC calls.
#include <gtest/gtest.h>

#include <vector>

#include "hostbridge.h"
#include "support/cavp.h"
#include "support/library.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes key16 = hex_bytes("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes iv16 = hex_bytes("000102030405060708090a0b0c0d0e0f");

// AES_ECB and AES_CBC as one shape: cbc selects the export.
int call(bool cbc, std::uint8_t *out, const std::uint8_t *in, int len, const std::uint8_t *key,
         int keylen, const std::uint8_t *iv, unsigned flag) {
  // A caller that treats the flag as a wider integer: only the low byte counts.
  using Wide =
      int (*)(std::uint8_t *, const std::uint8_t *, int, const std::uint8_t *, int, unsigned);
  using WideCbc = int (*)(std::uint8_t *, const std::uint8_t *, int, const std::uint8_t *, int,
                          const std::uint8_t *, unsigned);
  static const auto ecb = reinterpret_cast<Wide>(hb_library_symbol(&test_library(), "AES_ECB"));
  static const auto chained =
      reinterpret_cast<WideCbc>(hb_library_symbol(&test_library(), "AES_CBC"));
  if (cbc) return chained(out, in, len, key, keylen, iv, flag);
  return ecb(out, in, len, key, keylen, flag);
}

}  // namespace

TEST(AesContract, RefusalsReturnMinusTwoAndLeaveOutUntouched) {
  const Bytes in(64, 0x11);
  struct Case {
    const char *what;
    int len;
    int keylen;
    bool null_in, null_out, null_key, null_iv;
  } cases[] = {
      {"len 0", 0, 16, false, false, false, false},
      {"len -16", -16, 16, false, false, false, false},
      {"len 15", 15, 16, false, false, false, false},
      {"len 17", 17, 16, false, false, false, false},
      {"keylen 20", 16, 20, false, false, false, false},
      {"keylen 0", 16, 0, false, false, false, false},
      {"keylen 64", 16, 64, false, false, false, false},
      {"keylen -16", 16, -16, false, false, false, false},
      {"NULL in", 16, 16, true, false, false, false},
      {"NULL out", 16, 16, false, true, false, false},
      {"NULL key", 16, 16, false, false, true, false},
      {"NULL iv", 16, 16, false, false, false, true},
  };
  const Bytes key(64, 0x22);
  for (bool cbc : {false, true}) {
    for (const Case &c : cases) {
      if (c.null_iv && !cbc) continue;
      for (unsigned flag : {0u, 1u}) {
        Bytes out(64, 0xEE);
        int rc = call(cbc, c.null_out ? nullptr : out.data(), c.null_in ? nullptr : in.data(),
                      c.len, c.null_key ? nullptr : key.data(), c.keylen,
                      c.null_iv ? nullptr : iv16.data(), flag);
        EXPECT_EQ(rc, -2) << (cbc ? "CBC " : "ECB ") << c.what;
        EXPECT_EQ(out, Bytes(64, 0xEE)) << (cbc ? "CBC " : "ECB ") << c.what;
      }
    }
  }
}

TEST(AesContract, SixteenBytesIsTheSmallestLength) {
  for (bool cbc : {false, true}) {
    Bytes in(16, 0x33), out(16, 0);
    EXPECT_EQ(call(cbc, out.data(), in.data(), 16, key16.data(), 16, iv16.data(), 1), 0);
    EXPECT_NE(out, in);
  }
}

TEST(AesContract, OnlyTheLowByteOfTheFlagCounts) {
  const Bytes plain(48, 0x5C);
  for (bool cbc : {false, true}) {
    Bytes enc(48), dec256(48), dec0(48);
    ASSERT_EQ(call(cbc, enc.data(), plain.data(), 48, key16.data(), 16, iv16.data(), 1), 0);
    ASSERT_EQ(call(cbc, dec256.data(), enc.data(), 48, key16.data(), 16, iv16.data(), 256), 0);
    ASSERT_EQ(call(cbc, dec0.data(), enc.data(), 48, key16.data(), 16, iv16.data(), 0), 0);
    EXPECT_EQ(dec256, plain) << "256 decrypts";
    EXPECT_EQ(dec0, plain);
    Bytes enc2(48);
    ASSERT_EQ(call(cbc, enc2.data(), plain.data(), 48, key16.data(), 16, iv16.data(), 0x80), 0);
    EXPECT_EQ(enc2, enc) << "any nonzero low byte encrypts";
  }
}

TEST(AesContract, InPlaceGivesTheSameBytesAsSeparateBuffers) {
  Bytes plain(16 * 37);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (int keylen : {16, 24, 32}) {
    const Bytes key(keylen, 0x42);
    for (bool cbc : {false, true}) {
      Bytes separate(plain.size());
      ASSERT_EQ(call(cbc, separate.data(), plain.data(), static_cast<int>(plain.size()), key.data(),
                     keylen, iv16.data(), 1),
                0);
      Bytes buf = plain;
      ASSERT_EQ(call(cbc, buf.data(), buf.data(), static_cast<int>(buf.size()), key.data(), keylen,
                     iv16.data(), 1),
                0);
      EXPECT_EQ(buf, separate);
      ASSERT_EQ(call(cbc, buf.data(), buf.data(), static_cast<int>(buf.size()), key.data(), keylen,
                     iv16.data(), 0),
                0);
      EXPECT_EQ(buf, plain) << "in-place decryption, keylen " << keylen << (cbc ? " CBC" : " ECB");
    }
  }
}

TEST(AesContract, CbcCallsChainOnlyThroughTheCallersIv) {
  Bytes plain(64);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i);
  Bytes whole(64);
  ASSERT_EQ(call(true, whole.data(), plain.data(), 64, key16.data(), 16, iv16.data(), 1), 0);

  Bytes first(32), second(32);
  ASSERT_EQ(call(true, first.data(), plain.data(), 32, key16.data(), 16, iv16.data(), 1), 0);
  ASSERT_EQ(call(true, second.data(), plain.data() + 32, 32, key16.data(), 16, iv16.data(), 1), 0);
  EXPECT_NE(Bytes(whole.begin() + 32, whole.end()), second) << "the same iv twice restarts";

  ASSERT_EQ(
      call(true, second.data(), plain.data() + 32, 32, key16.data(), 16, first.data() + 16, 1), 0);
  EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 32), first);
  EXPECT_EQ(Bytes(whole.begin() + 32, whole.end()), second);
}
