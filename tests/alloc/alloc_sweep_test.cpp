// Memory running out at every allocation of every export that allocates, one
// allocation after the other: each failing call gives its documented code,
// leaves the caller's buffers as documented, and leaks nothing (the leak
// checker of the sanitized build looks at exit). Exports that need no memory
// are shown to make no allocation at all. The exports are linked statically
// and called directly; the seam is alloc_seam.h.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "hostbridge.h"
#include "rsa_key_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sweep {
  const char *name;
  std::function<void()> prepare;  // resets the buffers; allocates nothing of the library's
  std::function<int()> call;
  std::function<void(int rc, bool failed)> check;
};

// Runs the call once to count its allocations, then once per allocation with
// that one failing (or, with `points`, once per listed allocation: for calls
// that make a different number every time). The count of allocations made.
long sweep(const Sweep &s, const std::vector<long> *points = nullptr) {
  s.prepare();
  alloc_seam_start(-1);
  const int rc = s.call();
  const long n = alloc_seam_count();
  alloc_seam_stop();
  {
    SCOPED_TRACE(std::string(s.name) + ", no allocation failing");
    s.check(rc, false);
  }
  std::vector<long> every;
  for (long k = 0; k < n && points == nullptr; ++k) every.push_back(k);
  for (long k : points ? *points : every) {
    s.prepare();
    alloc_seam_start(k);
    const int r = s.call();
    const bool failed = alloc_seam_failed();
    alloc_seam_stop();
    SCOPED_TRACE(std::string(s.name) + ", allocation " + std::to_string(k) + " of " +
                 std::to_string(n) + " failing");
    s.check(r, failed);
  }
  return n;
}

// The call made no allocation at all.
void expect_none(const Sweep &s) { EXPECT_EQ(sweep(s), 0) << s.name; }
void expect_some(const Sweep &s) { EXPECT_GT(sweep(s), 0) << s.name; }

const Bytes untouched(std::size_t n) { return Bytes(n, 0xEE); }

class AllocationFailure : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { alloc_seam_install_json_hooks(); }
};

TEST_F(AllocationFailure, DigestInitGivesNoHandle) {
  const struct {
    const char *name;
    intptr_t (*init)();
    int (*final)(intptr_t, unsigned char *);
  } inits[] = {
      {"MD5_Init", MD5_Init, MD5_Final},          {"SHA1_Init", SHA1_Init, SHA1_Final},
      {"SHA224_Init", SHA224_Init, SHA224_Final}, {"_SHA256_Init", _SHA256_Init, SHA224_Final},
      {"SHA384_Init", SHA384_Init, SHA384_Final}, {"SHA512_Init", SHA512_Init, SHA512_Final},
      {"SM3_Init", SM3_Init, SM3_Final},
  };
  for (const auto &d : inits) {
    intptr_t h = 0;
    expect_some({d.name, [] {},
                 [&] {
                   h = d.init();
                   return 0;
                 },
                 [&](int, bool failed) {
                   if (failed) {
                     EXPECT_EQ(h, 0);
                   } else {
                     ASSERT_NE(h, 0);
                     unsigned char out[64];
                     EXPECT_EQ(d.final(h, out), 0);
                   }
                 }});
  }
  // Update and Final take no memory.
  const intptr_t h = SHA512_Init();
  ASSERT_NE(h, 0);
  const unsigned char msg[300] = {1, 2, 3};
  unsigned char out[64];
  expect_none({"SHA384_Update", [] {}, [&] { return SHA384_Update(h, msg, sizeof msg); },
               [](int rc, bool) { EXPECT_EQ(rc, 0); }});
  expect_none({"SHA512_Final", [] {}, [&] { return SHA512_Final(h, out); },
               [](int rc, bool) { EXPECT_EQ(rc, 0); }});
}

TEST_F(AllocationFailure, CiphersWithWorkingMemoryLeaveOutUntouched) {
  const Bytes key(32, 0x4B), iv(16, 0x17), in(64, 0x33);
  Bytes out;
  auto reset = [&] { out = untouched(64); };
  auto expect = [&](int rc, bool failed) {
    if (failed) {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(out, untouched(64));
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_NE(out, untouched(64));
    }
  };
  for (int keylen : {16, 24, 32}) {
    expect_some({"AES_ECB", reset,
                 [&] { return AES_ECB(out.data(), in.data(), 64, key.data(), keylen, 1); },
                 expect});
    expect_some(
        {"AES_CBC", reset,
         [&] { return AES_CBC(out.data(), in.data(), 64, key.data(), keylen, iv.data(), 0); },
         expect});
  }
  expect_some({"DES_ECB", reset,
               [&] { return DES_ECB(out.data(), in.data(), 64, key.data(), 24, 1); }, expect});
  // No working memory: these never fail for want of it.
  expect_none({"DES_CBC", reset,
               [&] { return DES_CBC(out.data(), in.data(), 64, key.data(), 16, iv.data(), 1); },
               expect});
  expect_none({"SM4_ECB", reset, [&] { return SM4_ECB(out.data(), in.data(), 64, key.data(), 1); },
               expect});
  expect_none({"SM4_CBC", reset,
               [&] { return SM4_CBC(out.data(), in.data(), 64, key.data(), iv.data(), 0); },
               expect});
}

TEST_F(AllocationFailure, RsaOperationsAndKeyGeneration) {
  std::vector<char> text(HB_RSA_KEY_TEXT_MAX, 0x7F);
  ASSERT_EQ(RSA_GenerateKeys(512, text.data()), 0);
  Bytes block;
  ASSERT_TRUE(rsa_key_block_from_text(text.data(), &block));
  Bytes in(64, 0x21), out;
  in[0] = 0;
  auto reset = [&] { out = untouched(64); };
  auto expect = [&](int rc, bool failed) {
    EXPECT_EQ(rc, failed ? -1 : 0);
    if (failed) {
      EXPECT_EQ(out, untouched(64));
    }
  };
  expect_some({"RSA_Public", reset,
               [&] { return RSA_Public(out.data(), in.data(), 512, block.data()); }, expect});
  expect_some({"RSA_Private", reset,
               [&] { return RSA_Private(out.data(), in.data(), 512, block.data()); }, expect});
  // Key generation makes thousands of allocations, a different number each
  // time (every run draws a new key): the early ones fail one by one, later
  // ones spread out.
  std::vector<long> points;
  for (long k = 0; k < 40; ++k) points.push_back(k);
  for (long k = 40; k < 200000; k = k * 3 / 2) points.push_back(k);
  std::vector<char> key(HB_RSA_KEY_TEXT_MAX);
  const Sweep generate{"RSA_GenerateKeys", [&] { std::fill(key.begin(), key.end(), 0x7F); },
                       [&] { return RSA_GenerateKeys(512, key.data()); },
                       [&](int rc, bool failed) {
                         EXPECT_EQ(rc, failed ? -1 : 0);
                         if (failed) {
                           EXPECT_EQ(key, std::vector<char>(key.size(), 0x7F));
                         }
                         if (!failed) {
                           EXPECT_EQ(key[0], '{');
                         }
                       }};
  EXPECT_GT(sweep(generate, &points), 0);
}

TEST_F(AllocationFailure, Sm2Exports) {
  std::uint8_t keys[96];
  ASSERT_EQ(SM2_GenerateKeys(keys), 0);
  const std::uint8_t *pub = keys, *priv = keys + 64;
  const Bytes e(32, 0x42), msg(40, 0x17), id(16, 0x31);
  std::uint8_t sig[64];
  ASSERT_EQ(SM2_Sign(e.data(), 32, priv, sig), 0);
  Bytes c0(136), c1(136);
  ASSERT_EQ(SM2_PublicEncrypt(msg.data(), 40, pub, 0, c0.data()), 136);
  ASSERT_EQ(SM2_PublicEncrypt(msg.data(), 40, pub, 1, c1.data()), 136);
  Bytes out, cipher;
  auto reset = [&] { out = untouched(136); };
  auto minus_one = [](int success) {
    return [success](int rc, bool failed) { EXPECT_EQ(rc, failed ? -1 : success); };
  };
  // Key pairs, public keys and verification work on fixed-width words alone:
  // no memory.
  expect_none(
      {"SM2_GenerateKeys", reset, [&] { return SM2_GenerateKeys(out.data()); }, minus_one(0)});
  expect_none({"SM2_CalcPublicKey", reset, [&] { return SM2_CalcPublicKey(out.data(), priv); },
               [&](int rc, bool failed) {
                 EXPECT_EQ(rc, failed ? -1 : 0);
                 if (!failed) {
                   EXPECT_EQ(std::memcmp(out.data(), pub, 64), 0);
                 }
               }});
  expect_some(
      {"SM2_Sign", reset, [&] { return SM2_Sign(e.data(), 32, priv, out.data()); }, minus_one(0)});
  expect_none(
      {"SM2_Verify", [] {}, [&] { return SM2_Verify(e.data(), 32, sig, pub); }, minus_one(0)});
  expect_some({"SM2_PublicEncrypt", reset,
               [&] { return SM2_PublicEncrypt(msg.data(), 40, pub, 1, out.data()); },
               minus_one(136)});
  expect_some({"SM2_PrivateDecrypt layout 0", [&] { reset(), cipher = c0; },
               [&] { return SM2_PrivateDecrypt(cipher.data(), 136, priv, out.data()); },
               [&](int rc, bool failed) {
                 EXPECT_EQ(rc, failed ? -1 : 0);
                 if (!failed) {
                   EXPECT_EQ(Bytes(out.begin(), out.begin() + 40), msg);
                 }
               }});
  // A layout-1 ciphertext is decrypted by the second try: memory failing in
  // the first one (which fails anyway) does not stop it.
  expect_some({"SM2_PrivateDecrypt layout 1", [&] { reset(), cipher = c1; },
               [&] { return SM2_PrivateDecrypt(cipher.data(), 136, priv, out.data()); },
               [&](int rc, bool) {
                 EXPECT_TRUE(rc == -1 || rc == 40) << rc;
                 if (rc == 40) {
                   EXPECT_EQ(Bytes(out.begin(), out.begin() + 40), msg);
                 }
               }});
  // The identity digest is streamed: no working buffer.
  expect_none({"SM2_CalcPBOCHash", reset,
               [&] { return SM2_CalcPBOCHash(pub, msg.data(), 40, id.data(), 16, out.data()); },
               minus_one(0)});
}

TEST_F(AllocationFailure, DataObjectsLeaveTheBufferUntouched) {
  for (auto object : {B, C}) {
    int size = 0;
    ASSERT_EQ(object(nullptr, &size), -2);
    Bytes buffer;
    expect_some({object == B ? "B" : "C",
                 [&] { buffer = untouched(static_cast<std::size_t>(size)); },
                 [&] {
                   int n = 0;
                   return object(buffer.data(), &n);
                 },
                 [&](int rc, bool failed) {
                   EXPECT_EQ(rc, failed ? -1 : 0);
                   if (failed) {
                     EXPECT_TRUE(buffer == untouched(buffer.size()));
                   }
                 }});
  }
}

// The card texts are built with cJSON: when its memory runs out the export
// returns -1 with an empty text. No service runs here, so each call fails
// and reports that failure as its text.
TEST_F(AllocationFailure, CardTextsBecomeEmpty) {
  std::vector<char> result;
  auto reset = [&] { result.assign(HB_CARD_LIST_TEXT_ROOM, 0x7F); };
  auto expect = [&](int rc, bool failed) {
    if (failed) {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(result[0], 0);
    } else {
      EXPECT_EQ(result[0], '{');
    }
  };
  intptr_t context = 0;
  CardChannel channel{0, 0, nullptr};
  expect_some({"GetCardListReader", reset,
               [&] { return GetCardListReader(&context, result.data()); }, expect});
  expect_some({"PowerOn", reset, [&] { return PowerOn(&channel, "No such reader", result.data()); },
               expect});
  expect_some({"PowerDown", reset, [&] { return PowerDown(nullptr, result.data()); }, expect});
}

}  // namespace
