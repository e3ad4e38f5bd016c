// The internal DES and SM4 operations: the single-block routines, the mode
// characters of the buffer routines, the SM4 key schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "cipher/des.h"
#include "cipher/sm4.h"
#include "cipher/sm4_engine.h"
#include "support/cavp.h"
#include "support/random_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every engine this processor can run, the portable one first.
std::vector<Sm4Engine> sm4_engines_here() {
  std::vector<Sm4Engine> engines;
  for (int e = 0; e < sm4_engine_count; ++e)
    if (sm4_engine_available(static_cast<Sm4Engine>(e)))
      engines.push_back(static_cast<Sm4Engine>(e));
  return engines;
}

}  // namespace

TEST(DesBlock, ModeCharactersKeyLengthsAndTheSameBlockInAndOut) {
  const Bytes key = hex_bytes("0123456789abcdef");
  const Bytes plain = hex_bytes("4e6f772069732074");  // "Now is t", FIPS 81
  for (char mode : {'e', 'E'}) {
    Bytes out(8);
    ASSERT_EQ(des_crypt_block(plain.data(), out.data(), key.data(), 8, mode), 0);
    EXPECT_EQ(to_hex(out), "3fa40e8a984d4815");
    ASSERT_EQ(des_crypt_block(out.data(), out.data(), key.data(), 8, mode == 'e' ? 'd' : 'D'), 0);
    EXPECT_EQ(out, plain) << "in and out the same block";
  }
  // A bad mode is found before a bad key length; either writes nothing.
  struct Case {
    char mode;
    int keylen;
  } bad[] = {{'x', 8}, {'\0', 8}, {'c', 24}, {'x', 12}, {'e', 12}, {'d', 0}, {'E', 32}, {'D', -8}};
  for (const Case &c : bad) {
    Bytes out(8, 0xEE);
    const Bytes key24(24, 0x01);
    EXPECT_EQ(des_crypt_block(plain.data(), out.data(), key24.data(), c.keylen, c.mode), -2)
        << c.mode << " " << c.keylen;
    EXPECT_EQ(out, Bytes(8, 0xEE));
  }
}

TEST(DesAndSm4BufferRoutines, UnknownModeIsRefusedBeforeAnythingIsWritten) {
  const Bytes key(24, 7), in(32, 9), iv(16, 0);
  for (char mode : {'x', '\0', 'c', 'f'}) {
    Bytes out(32, 0xEE);
    EXPECT_EQ(des_ecb_crypt(out.data(), in.data(), 32, key.data(), 24, mode), -2);
    EXPECT_EQ(des_cbc_crypt(out.data(), in.data(), 32, key.data(), 24, iv.data(), mode), -2);
    EXPECT_EQ(sm4_ecb_crypt(out.data(), in.data(), 32, key.data(), mode), -2);
    EXPECT_EQ(sm4_cbc_crypt(out.data(), in.data(), 32, key.data(), iv.data(), mode), -2);
    EXPECT_EQ(out, Bytes(32, 0xEE)) << mode;
  }
  for (char mode : {'E', 'D'}) {
    Bytes out(32, 0xEE);
    EXPECT_EQ(des_ecb_crypt(out.data(), in.data(), 32, key.data(), 24, mode), 0);
    EXPECT_EQ(des_cbc_crypt(out.data(), in.data(), 32, key.data(), 24, iv.data(), mode), 0);
    EXPECT_EQ(sm4_ecb_crypt(out.data(), in.data(), 32, key.data(), mode), 0);
    EXPECT_EQ(sm4_cbc_crypt(out.data(), in.data(), 32, key.data(), iv.data(), mode), 0);
  }
}

// GB/T 32907-2016 example 1: the first round keys, the ciphertext, and the
// reversed schedule deciphering it.
TEST(Sm4Block, StandardExampleRoundKeysAndBothDirections) {
  const Bytes key = hex_bytes("0123456789abcdeffedcba9876543210");
  std::uint32_t rk[32];
  sm4_expand_key(rk, key.data());
  EXPECT_EQ(rk[0], 0xf12186f9u);
  EXPECT_EQ(rk[1], 0x41662b61u);
  Bytes block = key;
  sm4_crypt_block(rk, block.data(), block.data());
  EXPECT_EQ(to_hex(block), "681edf34d206965e86b3e94f536e4246");
  sm4_reverse_keys(rk);
  sm4_crypt_block(rk, block.data(), block.data());
  EXPECT_EQ(block, key);
  sm4_reverse_keys(rk);
  EXPECT_EQ(rk[0], 0xf12186f9u) << "reversing twice restores the order";
}

// Each engine's key schedule gives the table schedule's round keys: the
// standard example's first ones, and all 32 on random keys.
TEST(Sm4KeySchedule, EveryEngineMatchesThePortableSchedule) {
  const Bytes example = hex_bytes("0123456789abcdeffedcba9876543210");
  std::mt19937 rng(32907);
  for (Sm4Engine e : sm4_engines_here()) {
    std::uint32_t rk[32];
    sm4_expand_key(e, rk, example.data());
    EXPECT_EQ(rk[0], 0xf12186f9u);
    EXPECT_EQ(rk[31], 0x9124a012u);
    for (int round = 0; round < 500; ++round) {
      const Bytes key = random_bytes(rng, 16);
      std::uint32_t want[32], got[32];
      sm4_expand_key(want, key.data());
      sm4_expand_key(e, got, key.data());
      for (int i = 0; i < 32; ++i)
        ASSERT_EQ(got[i], want[i]) << "key " << to_hex(key) << " word " << i;
    }
  }
}

// GB/T 32907-2016 example 2: the same plaintext encrypted 1,000,000 times.
TEST(Sm4Block, StandardExampleAMillionTimes) {
  const Bytes key = hex_bytes("0123456789abcdeffedcba9876543210");
  std::uint32_t rk[32];
  sm4_expand_key(rk, key.data());
  Bytes block = key;
  for (int i = 0; i < 1000000; ++i) sm4_crypt_block(rk, block.data(), block.data());
  EXPECT_EQ(to_hex(block), "595298c7c6fd271f0402f804c33d3f66");
}

// The side-by-side paths (groups of blocks) and the single-block tail give
// the bytes of block-at-a-time work, for every count around a group.
TEST(Sm4BufferRoutines, EveryBlockCountMatchesBlockAtATime) {
  const Bytes key = hex_bytes("fedcba98765432100123456789abcdef");
  const Bytes iv = hex_bytes("000102030405060708090a0b0c0d0e0f");
  std::uint32_t rk[32], rk_dec[32];
  sm4_expand_key(rk, key.data());
  sm4_expand_key(rk_dec, key.data());
  sm4_reverse_keys(rk_dec);
  for (int blocks = 1; blocks <= 13; ++blocks) {
    Bytes in(16 * blocks);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 13 + blocks);
    Bytes want_ecb(in.size()), want_cbc_dec(in.size());
    for (int b = 0; b < blocks; ++b) {
      sm4_crypt_block(rk, in.data() + 16 * b, want_ecb.data() + 16 * b);
      sm4_crypt_block(rk_dec, in.data() + 16 * b, want_cbc_dec.data() + 16 * b);
      const std::uint8_t *prev = b == 0 ? iv.data() : in.data() + 16 * (b - 1);
      for (int i = 0; i < 16; ++i) want_cbc_dec[16 * b + i] ^= prev[i];
    }
    Bytes out(in.size());
    ASSERT_EQ(sm4_ecb_crypt(out.data(), in.data(), static_cast<int>(in.size()), key.data(), 'e'),
              0);
    EXPECT_EQ(out, want_ecb) << blocks;
    ASSERT_EQ(sm4_cbc_crypt(out.data(), in.data(), static_cast<int>(in.size()), key.data(),
                            iv.data(), 'd'),
              0);
    EXPECT_EQ(out, want_cbc_dec) << blocks;
  }
}

// The engines with the AES instructions give the very bytes of the table
// code, in place and into a separate buffer, for every count around their
// sets of four, eight and sixteen blocks and groups of up to 64.
TEST(Sm4Engines, EveryEngineMatchesThePortableCode) {
  const std::vector<Sm4Engine> engines = sm4_engines_here();
  if (engines.size() < 2) GTEST_SKIP() << "no engine but the portable one here";
  std::mt19937 rng(5);
  for (int round = 0; round < 4; ++round) {
    const Bytes key = random_bytes(rng, 16), iv = random_bytes(rng, 16);
    std::uint32_t rk[32];
    sm4_expand_key(rk, key.data());
    if (round % 2) sm4_reverse_keys(rk);
    for (std::size_t blocks :
         {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 20, 24, 31, 33, 47, 64, 65, 79, 96, 130, 143}) {
      const Bytes data = random_bytes(rng, 16 * blocks);
      // 0 ECB, 1 CBC decryption, 2 CBC encryption.
      for (int cbc : {0, 1, 2}) {
        auto run = [&](Sm4Engine e, std::uint8_t *out, const std::uint8_t *in) {
          if (cbc == 1)
            sm4_cbc_decrypt_blocks(e, rk, out, in, blocks, iv.data());
          else if (cbc == 2)
            sm4_cbc_encrypt_blocks(e, rk, out, in, blocks, iv.data());
          else
            sm4_ecb_blocks(e, rk, out, in, blocks);
        };
        Bytes want = data;
        run(Sm4Engine::portable, want.data(), want.data());
        for (Sm4Engine e : engines) {
          // Apart, both buffers at an odd offset: no engine may need alignment.
          Bytes inplace = data, apart_buf(data.size() + 3), in_buf(data.size() + 5);
          std::copy(data.begin(), data.end(), in_buf.begin() + 5);
          run(e, inplace.data(), inplace.data());
          run(e, apart_buf.data() + 3, in_buf.data() + 5);
          const Bytes apart(apart_buf.begin() + 3, apart_buf.end());
          EXPECT_EQ(want, inplace) << sm4_engine_name(e) << " cbc " << cbc << " blocks " << blocks;
          EXPECT_EQ(want, apart) << sm4_engine_name(e) << " cbc " << cbc << " blocks " << blocks;
        }
      }
    }
  }
}
