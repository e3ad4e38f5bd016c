// The block ciphers against OpenSSL as an independent peer: random keys,
// data and lengths, both modes, both ways. Single DES needs OpenSSL's legacy
// provider, SM4 a build of OpenSSL that has it; without them those rows are
// skipped.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cipher/aes.h"
#include "cipher/des.h"
#include "cipher/sm4.h"
#include "openssl_peer.h"
#include "support/random_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One of our buffer routines: a null iv for ECB.
using Ours = int (*)(std::uint8_t *out, const std::uint8_t *in, int len, const std::uint8_t *key,
                     int keylen, const std::uint8_t *iv, char mode);

struct Cipher {
  const char *name;
  const char *ecb, *cbc;  // OpenSSL's names
  int keylen, block;
  bool optional;  // not in every OpenSSL build: skipped when missing
  Ours ours_ecb, ours_cbc;
};

int aes_ecb(std::uint8_t *out, const std::uint8_t *in, int len, const std::uint8_t *key, int keylen,
            const std::uint8_t *, char mode) {
  return aes_ecb_crypt(out, in, len, key, keylen, mode);
}
int des_ecb(std::uint8_t *out, const std::uint8_t *in, int len, const std::uint8_t *key, int keylen,
            const std::uint8_t *, char mode) {
  return des_ecb_crypt(out, in, len, key, keylen, mode);
}
int sm4_ecb(std::uint8_t *out, const std::uint8_t *in, int len, const std::uint8_t *key, int,
            const std::uint8_t *, char mode) {
  return sm4_ecb_crypt(out, in, len, key, mode);
}
int sm4_cbc(std::uint8_t *out, const std::uint8_t *in, int len, const std::uint8_t *key, int,
            const std::uint8_t *iv, char mode) {
  return sm4_cbc_crypt(out, in, len, key, iv, mode);
}

const Cipher ciphers[] = {
    {"Aes128", "AES-128-ECB", "AES-128-CBC", 16, 16, false, aes_ecb, aes_cbc_crypt},
    {"Aes192", "AES-192-ECB", "AES-192-CBC", 24, 16, false, aes_ecb, aes_cbc_crypt},
    {"Aes256", "AES-256-ECB", "AES-256-CBC", 32, 16, false, aes_ecb, aes_cbc_crypt},
    {"TripleDesThreeKeys", "DES-EDE3-ECB", "DES-EDE3-CBC", 24, 8, false, des_ecb, des_cbc_crypt},
    {"TripleDesTwoKeys", "DES-EDE-ECB", "DES-EDE-CBC", 16, 8, false, des_ecb, des_cbc_crypt},
    {"SingleDes", "DES-ECB", "DES-CBC", 8, 8, true, des_ecb, des_cbc_crypt},
    {"Sm4", "SM4-ECB", "SM4-CBC", 16, 16, true, sm4_ecb, sm4_cbc},
};

// Single DES lives in the legacy provider; loading it by hand stops the
// default one from loading by itself, so both are held for the test.
struct Providers {
  OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER *deflt = OSSL_PROVIDER_load(nullptr, "default");
  ~Providers() {
    if (deflt) OSSL_PROVIDER_unload(deflt);
    if (legacy) OSSL_PROVIDER_unload(legacy);
  }
};

struct Fetched {
  EVP_CIPHER *cipher;
  explicit Fetched(const char *name) : cipher(EVP_CIPHER_fetch(nullptr, name, nullptr)) {}
  ~Fetched() { EVP_CIPHER_free(cipher); }
};

void PrintTo(const Cipher &c, std::ostream *os) { *os << c.name; }

class CipherAgainstOpenSsl : public ::testing::TestWithParam<Cipher> {};

}  // namespace

TEST_P(CipherAgainstOpenSsl, RandomKeysDataAndLengths) {
  const Cipher &c = GetParam();
  const Providers providers;
  const Fetched ecb(c.ecb), cbc(c.cbc);
  if (!ecb.cipher || !cbc.cipher) {
    if (c.optional) GTEST_SKIP() << "this OpenSSL cannot give " << c.ecb << " and " << c.cbc;
    FAIL() << "OpenSSL has no " << c.ecb << " or " << c.cbc;
  }
  std::mt19937 rng(20261222);
  for (int round = 0; round < 150; ++round) {
    const Bytes key = random_bytes(rng, c.keylen), iv = random_bytes(rng, c.block);
    const Bytes in = random_bytes(rng, c.block * (1 + rng() % 70));
    const int len = static_cast<int>(in.size());
    for (bool encrypt : {true, false}) {
      const char mode = encrypt ? 'e' : 'd';
      Bytes ours(in.size());
      ASSERT_EQ(c.ours_ecb(ours.data(), in.data(), len, key.data(), c.keylen, nullptr, mode), 0);
      EXPECT_EQ(ours, openssl_crypt(ecb.cipher, encrypt, key, {}, in))
          << "ECB " << mode << ", " << len << " bytes, round " << round;
      ASSERT_EQ(c.ours_cbc(ours.data(), in.data(), len, key.data(), c.keylen, iv.data(), mode), 0);
      EXPECT_EQ(ours, openssl_crypt(cbc.cipher, encrypt, key, iv, in))
          << "CBC " << mode << ", " << len << " bytes, round " << round;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, CipherAgainstOpenSsl, ::testing::ValuesIn(ciphers),
                         [](const auto &info) { return std::string(info.param.name); });
