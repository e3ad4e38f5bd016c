// DES and triple DES through the exports against the FIPS 81 examples and
// the NIST CAVP TDES known-answer and multi-block files.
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
  static const auto fn = HB_EXPORT_FN(DES_ECB);
  return run_ecb_export(fn, in, key, encrypt);
}

Bytes run_cbc(const Bytes &in, const Bytes &key, const Bytes &iv, bool encrypt) {
  static const auto fn = HB_EXPORT_FN(DES_CBC);
  return run_cbc_export(fn, in, key, iv, encrypt);
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

// FIPS 81 appendix B (ECB) and C (CBC): "Now is the time for all " under
// key 0123456789abcdef, CBC from IV 1234567890abcdef.
TEST(DesExamples, Fips81EcbAndCbc) {
  const Bytes key = hex_bytes("0123456789abcdef");
  const Bytes iv = hex_bytes("1234567890abcdef");
  const std::string text = "Now is the time for all ";
  const Bytes plain(text.begin(), text.end());
  ASSERT_EQ(to_hex(plain), "4e6f77206973207468652074696d6520666f7220616c6c20");

  const Bytes ecb = run_ecb(plain, key, true);
  EXPECT_EQ(to_hex(ecb), "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53");
  EXPECT_EQ(run_ecb(ecb, key, false), plain);

  const Bytes iv_before = iv;
  const Bytes cbc = run_cbc(plain, key, iv, true);
  EXPECT_EQ(to_hex(cbc), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
  EXPECT_EQ(run_cbc(cbc, key, iv, false), plain);
  EXPECT_EQ(iv, iv_before) << "the chaining value is read, never written";
}

// One parameter per CAVP file. Every record runs in its direction with the
// 24-byte key K1 K2 K3; where K3 is K1 also with the 16-byte key K1 K2, and
// where all three are equal also with the 8-byte key alone (single DES).
class DesCavp : public ::testing::TestWithParam<const char *> {};

TEST_P(DesCavp, AllRecords) {
  const std::string name = GetParam();
  const bool cbc = name.rfind("TCBC", 0) == 0;
  const std::string path = vector_path("ciphers/3DES/" + name.substr(1, 3) + "/" + name + ".rsp");
  std::vector<CavpRecord> records;
  ASSERT_TRUE(cavp_load(path, &records)) << path;
  int checked = 0;
  for (const CavpRecord &r : records) {
    if (!r.has("COUNT")) continue;
    const bool encrypt = r.section == "ENCRYPT";
    Bytes k1, k2, k3;
    if (r.has("KEYs")) {
      k1 = k2 = k3 = r.bytes("KEYs");
    } else {
      k1 = r.bytes("KEY1"), k2 = r.bytes("KEY2"), k3 = r.bytes("KEY3");
    }
    const Bytes in = r.bytes(encrypt ? "PLAINTEXT" : "CIPHERTEXT");
    const Bytes want = r.bytes(encrypt ? "CIPHERTEXT" : "PLAINTEXT");
    std::vector<Bytes> keys = {concat({k1, k2, k3})};
    if (k3 == k1) keys.push_back(concat({k1, k2}));
    if (k1 == k2 && k2 == k3) keys.push_back(k1);
    for (const Bytes &key : keys) {
      const Bytes got = cbc ? run_cbc(in, key, r.bytes("IV"), encrypt) : run_ecb(in, key, encrypt);
      EXPECT_EQ(to_hex(got), to_hex(want))
          << name << " " << r.section << " COUNT " << r.at("COUNT") << " keylen " << key.size();
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, DesCavp,
                         ::testing::Values("TECBinvperm", "TECBpermop", "TECBsubtab", "TECBvarkey",
                                           "TECBvartext", "TECBMMT1", "TECBMMT2", "TECBMMT3",
                                           "TCBCinvperm", "TCBCpermop", "TCBCsubtab", "TCBCvarkey",
                                           "TCBCvartext", "TCBCMMT1", "TCBCMMT2", "TCBCMMT3"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param);
                         });
