// The cipher-export contract for DES_ECB, DES_CBC, SM4_ECB and SM4_CBC:
// refusals leave out untouched, the flag is one byte, in-place work, and
// what is particular to each cipher (DES keys, SM4 chaining).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hostbridge.h"
#include "support/cavp.h"
#include "support/library.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The four exports as one shape. The flag is passed as a wider integer, as
// a careless caller would: only its low byte may count.
struct Export {
  const char *name;
  int block;
  bool des, cbc;
};

constexpr Export exports[] = {
    {"DES_ECB", 8, true, false},
    {"DES_CBC", 8, true, true},
    {"SM4_ECB", 16, false, false},
    {"SM4_CBC", 16, false, true},
};

int call(const Export &e, std::uint8_t *out, const std::uint8_t *in, int len,
         const std::uint8_t *key, int keylen, const std::uint8_t *iv, unsigned flag) {
  using U8 = std::uint8_t;
  void *fn = hb_library_symbol(&test_library(), e.name);
  if (e.des && e.cbc)
    return reinterpret_cast<int (*)(U8 *, const U8 *, int, const U8 *, int, const U8 *, unsigned)>(
        fn)(out, in, len, key, keylen, iv, flag);
  if (e.des)
    return reinterpret_cast<int (*)(U8 *, const U8 *, int, const U8 *, int, unsigned)>(fn)(
        out, in, len, key, keylen, flag);
  if (e.cbc)
    return reinterpret_cast<int (*)(U8 *, const U8 *, int, const U8 *, const U8 *, unsigned)>(fn)(
        out, in, len, key, iv, flag);
  return reinterpret_cast<int (*)(U8 *, const U8 *, int, const U8 *, unsigned)>(fn)(out, in, len,
                                                                                    key, flag);
}

Bytes pattern(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto &c : b) c = static_cast<std::uint8_t>(rng());
  return b;
}

// A call that must succeed, into a fresh buffer.
Bytes run(const Export &e, const Bytes &in, const Bytes &key, const Bytes &iv, unsigned flag) {
  Bytes out(in.size(), 0xEE);
  EXPECT_EQ(call(e, out.data(), in.data(), static_cast<int>(in.size()), key.data(),
                 static_cast<int>(key.size()), iv.data(), flag),
            0)
      << e.name;
  return out;
}

}  // namespace

TEST(DesSm4Contract, RefusalsReturnMinusTwoAndLeaveOutUntouched) {
  struct Case {
    const char *what;
    int len;  // in blocks of 4 bytes, so that it reads for both block sizes
    int keylen;
    bool des_only;
    bool null_in, null_out, null_key, null_iv;
  } cases[] = {
      {"len 0", 0, 24, false, false, false, false, false},
      {"len minus one block", -4, 24, false, false, false, false, false},
      {"len half a block", -1, 24, false, false, false, false, false},
      {"len a block and a half", -3, 24, false, false, false, false, false},
      {"keylen 12", 4, 12, true, false, false, false, false},
      {"keylen 0", 4, 0, true, false, false, false, false},
      {"keylen 32", 4, 32, true, false, false, false, false},
      {"keylen -8", 4, -8, true, false, false, false, false},
      {"NULL in", 4, 24, false, true, false, false, false},
      {"NULL out", 4, 24, false, false, true, false, false},
      {"NULL key", 4, 24, false, false, false, true, false},
      {"NULL iv", 4, 24, false, false, false, false, true},
  };
  const Bytes in(64, 0x11), key(32, 0x22), iv(16, 0x33);
  for (const Export &e : exports) {
    for (const Case &c : cases) {
      if ((c.des_only && !e.des) || (c.null_iv && !e.cbc)) continue;
      // Lengths: 0, minus one block (-8, -16), half a block (4 for DES, 8 for
      // SM4), a block and a half (12 for DES, 24 for SM4).
      int len = c.len;
      if (c.len == -4) len = -e.block;
      if (c.len == -1) len = e.block / 2;
      if (c.len == -3) len = e.block == 8 ? 12 : 24;
      if (c.len == 4) len = 4 * e.block;
      for (unsigned flag : {0u, 1u}) {
        Bytes out(64, 0xEE);
        const int rc = call(e, c.null_out ? nullptr : out.data(), c.null_in ? nullptr : in.data(),
                            len, c.null_key ? nullptr : key.data(), c.keylen,
                            c.null_iv ? nullptr : iv.data(), flag);
        EXPECT_EQ(rc, -2) << e.name << " " << c.what << " len " << len;
        EXPECT_EQ(out, Bytes(64, 0xEE)) << e.name << " " << c.what;
      }
    }
  }
}

TEST(DesSm4Contract, OneBlockIsTheSmallestLengthAndOnlyTheFlagsLowByteCounts) {
  for (const Export &e : exports) {
    const Bytes key = pattern(e.des ? 24 : 16, 1), iv = pattern(e.block, 2);
    const Bytes one = pattern(e.block, 3);
    EXPECT_NE(run(e, one, key, iv, 1), one) << e.name;
    const Bytes plain = pattern(5 * e.block, 4);
    const Bytes enc = run(e, plain, key, iv, 1);
    EXPECT_EQ(run(e, plain, key, iv, 0x80), enc) << e.name << ": any nonzero low byte encrypts";
    EXPECT_EQ(run(e, enc, key, iv, 0), plain) << e.name;
    EXPECT_EQ(run(e, enc, key, iv, 256), plain) << e.name << ": 256 decrypts";
  }
}

TEST(DesSm4Contract, InPlaceGivesTheSameBytesAsSeparateBuffers) {
  for (const Export &e : exports) {
    for (int keylen : e.des ? std::vector<int>{8, 16, 24} : std::vector<int>{16}) {
      const Bytes key = pattern(keylen, 5), iv = pattern(e.block, 6);
      const Bytes plain = pattern(37 * e.block, 7);
      const Bytes separate = run(e, plain, key, iv, 1);
      Bytes buf = plain;
      ASSERT_EQ(call(e, buf.data(), buf.data(), static_cast<int>(buf.size()), key.data(), keylen,
                     iv.data(), 1),
                0);
      EXPECT_EQ(buf, separate) << e.name << " keylen " << keylen;
      ASSERT_EQ(call(e, buf.data(), buf.data(), static_cast<int>(buf.size()), key.data(), keylen,
                     iv.data(), 0),
                0);
      EXPECT_EQ(buf, plain) << "in-place decryption, " << e.name << " keylen " << keylen;
    }
  }
}

// DES_ECB builds its result in a working copy, so out may overlap in in
// any way: shifted a block either way, or by a part of a block.
TEST(DesContract, EcbToleratesAnyOverlap) {
  const Export &ecb = exports[0];
  const Bytes key = pattern(24, 8), plain = pattern(20 * 8, 9);
  const Bytes want = run(ecb, plain, key, {}, 1);
  for (int shift : {-8, 8, -3, 5, 64}) {
    Bytes buf(plain.size() + 128, 0);
    const std::size_t in_at = 64, out_at = static_cast<std::size_t>(64 + shift);
    std::memcpy(buf.data() + in_at, plain.data(), plain.size());
    ASSERT_EQ(call(ecb, buf.data() + out_at, buf.data() + in_at, static_cast<int>(plain.size()),
                   key.data(), 24, nullptr, 1),
              0);
    EXPECT_EQ(Bytes(buf.begin() + out_at, buf.begin() + out_at + plain.size()), want) << shift;
  }
}

// The parity bit of every key byte is ignored, and a key of one 8-byte key
// repeated is single DES.
TEST(DesContract, ParityBitsAndRepeatedKeys) {
  const Bytes iv = pattern(8, 10), plain = pattern(9 * 8, 11);
  for (const Export &e : {exports[0], exports[1]}) {
    for (int keylen : {8, 16, 24}) {
      const Bytes key = pattern(keylen, 12 + keylen);
      Bytes flipped = key;
      for (auto &b : flipped) b ^= 1;
      for (unsigned flag : {1u, 0u})
        EXPECT_EQ(run(e, plain, flipped, iv, flag), run(e, plain, key, iv, flag))
            << e.name << " keylen " << keylen << " flag " << flag;
    }
    const Bytes k = pattern(8, 13);
    const Bytes twice = [&] {
      Bytes b = k;
      b.insert(b.end(), k.begin(), k.end());
      return b;
    }();
    const Bytes thrice = [&] {
      Bytes b = twice;
      b.insert(b.end(), k.begin(), k.end());
      return b;
    }();
    for (unsigned flag : {1u, 0u}) {
      const Bytes single = run(e, plain, k, iv, flag);
      EXPECT_EQ(run(e, plain, twice, iv, flag), single) << e.name << " flag " << flag;
      EXPECT_EQ(run(e, plain, thrice, iv, flag), single) << e.name << " flag " << flag;
    }
  }
}

// Two-key triple DES is three-key triple DES with K3 = K1, and its stages
// are really E(K1) D(K2) E(K1): swapping K1 and K2 changes the result.
TEST(DesContract, TwoKeyTripleDesUsesK1AsK3) {
  const Bytes k1 = pattern(8, 14), k2 = pattern(8, 15);
  Bytes k12 = k1, k121 = k1, k21 = k2;
  k12.insert(k12.end(), k2.begin(), k2.end());
  k121.insert(k121.end(), k2.begin(), k2.end());
  k121.insert(k121.end(), k1.begin(), k1.end());
  k21.insert(k21.end(), k1.begin(), k1.end());
  const Bytes plain = pattern(4 * 8, 16), iv = pattern(8, 17);
  for (const Export &e : {exports[0], exports[1]}) {
    EXPECT_EQ(run(e, plain, k12, iv, 1), run(e, plain, k121, iv, 1)) << e.name;
    EXPECT_NE(run(e, plain, k12, iv, 1), run(e, plain, k21, iv, 1)) << e.name;
  }
}

// SM4_CBC over three blocks is the chain of SM4_ECB encryptions of each
// block XOR the previous ciphertext, from the IV, which stays as it was.
TEST(Sm4Contract, CbcIsTheChainOfEcbEncryptions) {
  const Export &ecb = exports[2], &chained = exports[3];
  const Bytes key = pattern(16, 18), plain = pattern(48, 19), iv = pattern(16, 20);
  const Bytes iv_before = iv;
  const Bytes cbc = run(chained, plain, key, iv, 1);
  EXPECT_EQ(iv, iv_before) << "the chaining value is read, never written";
  Bytes prev = iv, manual;
  for (int b = 0; b < 3; ++b) {
    Bytes block(plain.begin() + 16 * b, plain.begin() + 16 * (b + 1));
    for (int i = 0; i < 16; ++i) block[i] ^= prev[i];
    prev = run(ecb, block, key, {}, 1);
    manual.insert(manual.end(), prev.begin(), prev.end());
  }
  EXPECT_EQ(to_hex(cbc), to_hex(manual));
  EXPECT_EQ(run(chained, cbc, key, iv, 0), plain);
}
