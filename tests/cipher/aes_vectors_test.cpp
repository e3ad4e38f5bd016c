// AES through the exports against the published examples and the NIST CAVP
// known-answer and multi-block files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_calls.h"
#include "hostbridge.h"
#include "support/cavp.h"
#include "support/library.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes run_ecb(const Bytes &in, const Bytes &key, bool encrypt) {
  static const auto fn = HB_EXPORT_FN(AES_ECB);
  return run_ecb_export(fn, in, key, encrypt);
}

Bytes run_cbc(const Bytes &in, const Bytes &key, const Bytes &iv, bool encrypt) {
  static const auto fn = HB_EXPORT_FN(AES_CBC);
  return run_cbc_export(fn, in, key, iv, encrypt);
}

}  // namespace

TEST(AesExamples, Fips197AppendixC) {
  const Bytes plain = hex_bytes("00112233445566778899aabbccddeeff");
  struct Case {
    const char *key, *cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case &c : cases) {
    const Bytes key = hex_bytes(c.key);
    EXPECT_EQ(to_hex(run_ecb(plain, key, true)), c.cipher) << c.key;
    EXPECT_EQ(run_ecb(hex_bytes(c.cipher), key, false), plain) << c.key;
  }
}

TEST(AesExamples, Sp800_38aCbcAes128FirstTwoBlocks) {
  const Bytes key = hex_bytes("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = hex_bytes("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = hex_bytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  const Bytes iv_before = iv;
  const Bytes cipher = run_cbc(plain, key, iv, true);
  EXPECT_EQ(to_hex(cipher), "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
  EXPECT_EQ(iv, iv_before) << "the chaining value is read, never written";
  EXPECT_EQ(run_cbc(cipher, key, iv, false), plain);
}

// One parameter per CAVP file: every record, both directions.
class AesCavp : public ::testing::TestWithParam<const char *> {};

TEST_P(AesCavp, AllRecords) {
  const std::string name = GetParam();
  const bool cbc = name.rfind("CBC", 0) == 0;
  const std::string path = vector_path("ciphers/AES/" + name.substr(0, 3) + "/" + name + ".rsp");
  std::vector<CavpRecord> records;
  ASSERT_TRUE(cavp_load(path, &records)) << path;
  int checked = 0;
  for (const CavpRecord &r : records) {
    if (!r.has("KEY")) continue;
    const bool encrypt = r.section == "ENCRYPT";
    const Bytes key = r.bytes("KEY");
    const Bytes in = r.bytes(encrypt ? "PLAINTEXT" : "CIPHERTEXT");
    const Bytes want = r.bytes(encrypt ? "CIPHERTEXT" : "PLAINTEXT");
    const Bytes got = cbc ? run_cbc(in, key, r.bytes("IV"), encrypt) : run_ecb(in, key, encrypt);
    EXPECT_EQ(to_hex(got), to_hex(want)) << name << " " << r.section << " COUNT " << r.at("COUNT");
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AesCavp,
    ::testing::Values("ECBGFSbox128", "ECBGFSbox192", "ECBGFSbox256", "ECBKeySbox128",
                      "ECBKeySbox192", "ECBKeySbox256", "ECBVarKey128", "ECBVarKey192",
                      "ECBVarKey256", "ECBVarTxt128", "ECBVarTxt192", "ECBVarTxt256", "ECBMMT128",
                      "ECBMMT192", "ECBMMT256", "CBCGFSbox128", "CBCGFSbox192", "CBCGFSbox256",
                      "CBCKeySbox128", "CBCKeySbox192", "CBCKeySbox256", "CBCVarKey128",
                      "CBCVarKey192", "CBCVarKey256", "CBCVarTxt128", "CBCVarTxt192",
                      "CBCVarTxt256", "CBCMMT128", "CBCMMT192", "CBCMMT256"),
    [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
