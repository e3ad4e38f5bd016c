// The published examples on the recommended curve, through the exports as a
// host calls them: public key, identity digest, a known signature, and a
// known ciphertext in both layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostbridge.h"
#include "support/cavp.h"
#include "support/library.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The signature and encryption examples share the key pair.
const Bytes d_a = hex_bytes("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8");
const Bytes pub_a = hex_bytes(
    "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
    "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13");
const std::string id_a = "1234567812345678";
const std::string message = "message digest";
const Bytes e_a = hex_bytes("F0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640");
const Bytes sig_a = hex_bytes(
    "F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3"
    "B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA");
const std::string plaintext = "encryption standard";
const Bytes c1 = hex_bytes(
    "04EBFC718E8D1798620432268E77FEB6415E2EDE0E073C0F4F640ECD2E149A73"
    "E858F9D81E5430A57B36DAAB8F950A3C64E6EE6A63094D99283AFF767E124DF0");
const Bytes c2 = hex_bytes("21886CA989CA9C7D58087307CA93092D651EFA");
const Bytes c3 = hex_bytes("59983C18F809E262923C53AEC295D30383B54E39D609D160AFCB1908D0BD8766");

const auto *u8(const std::string &s) { return reinterpret_cast<const std::uint8_t *>(s.data()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(Sm2Published, KeyDigestAndSignature) {
  Bytes pub(64);
  ASSERT_EQ(HB_EXPORT_FN(SM2_CalcPublicKey)(pub.data(), d_a.data()), 0);
  EXPECT_EQ(to_hex(pub), to_hex(pub_a));
  Bytes e(32);
  ASSERT_EQ(
      HB_EXPORT_FN(SM2_CalcPBOCHash)(pub_a.data(), u8(message), static_cast<int>(message.size()),
                                     u8(id_a), static_cast<int>(id_a.size()), e.data()),
      0);
  EXPECT_EQ(to_hex(e), to_hex(e_a));
  EXPECT_EQ(HB_EXPORT_FN(SM2_Verify)(e_a.data(), 32, sig_a.data(), pub_a.data()), 0);
  // A fresh signature of the same digest verifies too.
  Bytes sig(64);
  ASSERT_EQ(HB_EXPORT_FN(SM2_Sign)(e_a.data(), 32, d_a.data(), sig.data()), 0);
  EXPECT_EQ(HB_EXPORT_FN(SM2_Verify)(e_a.data(), 32, sig.data(), pub_a.data()), 0);
  EXPECT_NE(sig, sig_a);  // a new random k
}

TEST(Sm2Published, CiphertextInBothLayouts) {
  const auto decrypt = HB_EXPORT_FN(SM2_PrivateDecrypt);
  const Bytes layout0 = cat({c1, c2, c3});
  Bytes cipher = layout0, out(plaintext.size(), 0);
  EXPECT_EQ(decrypt(cipher.data(), static_cast<int>(cipher.size()), d_a.data(), out.data()), 0);
  EXPECT_EQ(std::string(out.begin(), out.end()), plaintext);
  EXPECT_EQ(cipher, layout0);

  cipher = cat({c1, c3, c2});
  std::fill(out.begin(), out.end(), 0);
  EXPECT_EQ(decrypt(cipher.data(), static_cast<int>(cipher.size()), d_a.data(), out.data()),
            static_cast<int>(plaintext.size()));
  EXPECT_EQ(std::string(out.begin(), out.end()), plaintext);
  EXPECT_EQ(cipher, layout0) << "the buffer is left in C1 C2 C3 order";
}
