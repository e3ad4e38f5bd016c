// The internal AES operations: key expansion, single blocks, both engines
// and the mode characters of the buffer routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "cipher/aes.h"
#include "cipher/aes_engine.h"
#include "support/cavp.h"
#include "support/random_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every engine this processor can run, the portable one first.
std::vector<AesEngine> aes_engines_here() {
  std::vector<AesEngine> engines;
  for (int e = 0; e < aes_engine_count; ++e)
    if (aes_engine_available(static_cast<AesEngine>(e)))
      engines.push_back(static_cast<AesEngine>(e));
  return engines;
}

}  // namespace

TEST(AesKeyExpansion, MatchesFips197AppendixA) {
  struct Case {
    const char *key;
    int rounds;
    const char *last_round_key;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", 10, "d014f9a8c9ee2589e13f0cc8b6630ca6"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 12, "e98ba06f448c773c8ecc720401002202"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 14,
       "fe4890d1e6188d0b046df344706c631e"},
  };
  for (AesEngine e : aes_engines_here())
    for (const Case &c : cases) {
      const Bytes key = hex_bytes(c.key);
      AesKeySchedule s;
      ASSERT_EQ(aes_expand_key(e, key.data(), static_cast<int>(key.size()), &s), 0);
      EXPECT_EQ(s.rounds, c.rounds);
      EXPECT_EQ(s.key_words, key.size() / 4);
      EXPECT_EQ(to_hex(s.round_keys.get(), key.size()), c.key)
          << "the key words come first, unchanged";
      EXPECT_EQ(to_hex(s.round_keys.get() + 16 * c.rounds, 16), c.last_round_key);
    }
}

TEST(AesKeyExpansion, RefusesBadKeysWithoutAllocating) {
  const Bytes key(32, 1);
  for (AesEngine e : aes_engines_here()) {
    for (int keylen : {0, 8, 15, 17, 20, 31, 33, 64, -16}) {
      AesKeySchedule s;
      EXPECT_EQ(aes_expand_key(e, key.data(), keylen, &s), -2) << keylen;
      EXPECT_EQ(s.round_keys.get(), nullptr);
    }
    AesKeySchedule s;
    EXPECT_EQ(aes_expand_key(e, nullptr, 16, &s), -2);
    EXPECT_EQ(s.round_keys.get(), nullptr);
  }
}

// The instruction schedule gives every round key byte of the table one, on
// random keys of each length (a wrong shuffle or step shows in some word).
TEST(AesKeyExpansion, EveryEngineMatchesThePortableScheduleOnRandomKeys) {
  std::mt19937 rng(197);
  for (AesEngine e : aes_engines_here()) {
    for (int keylen : {16, 24, 32}) {
      for (int round = 0; round < 200; ++round) {
        const Bytes key = random_bytes(rng, keylen);
        AesKeySchedule want, got;
        ASSERT_EQ(aes_expand_key(AesEngine::portable, key.data(), keylen, &want), 0);
        ASSERT_EQ(aes_expand_key(e, key.data(), keylen, &got), 0);
        const std::size_t bytes = 16u * (want.rounds + 1u);
        ASSERT_EQ(got.rounds, want.rounds);
        ASSERT_EQ(got.key_words, want.key_words);
        ASSERT_EQ(to_hex(got.round_keys.get(), bytes), to_hex(want.round_keys.get(), bytes))
            << "keylen " << keylen << " key " << to_hex(key);
      }
    }
  }
}

TEST(AesBlock, SingleBlocksInvertEachOther) {
  std::mt19937 rng(1);
  for (int keylen : {16, 24, 32}) {
    const Bytes key = random_bytes(rng, keylen);
    AesKeySchedule s;
    ASSERT_EQ(aes_expand_key(AesEngine::portable, key.data(), keylen, &s), 0);
    for (int i = 0; i < 50; ++i) {
      const Bytes plain = random_bytes(rng, 16);
      Bytes block = plain;
      aes_encrypt_block(block.data(), &s);
      EXPECT_NE(block, plain);
      aes_decrypt_block(block.data(), &s);
      EXPECT_EQ(block, plain);
    }
  }
}

// The hardware engine must give the very bytes of the portable one, in
// place and into a separate buffer, for every count of blocks around its
// groups of seven (encryption on the 32-bit target) or eight blocks.
TEST(AesEngines, EveryEngineMatchesThePortableCode) {
  const std::vector<AesEngine> engines = aes_engines_here();
  if (engines.size() < 2) GTEST_SKIP() << "no engine but the portable one here";
  std::mt19937 rng(2);
  enum Work { ecb_enc, ecb_dec, cbc_enc, cbc_dec };
  auto run = [](Work w, AesEngine e, const AesKeySchedule *s, std::uint8_t *out,
                const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv) {
    switch (w) {
      case ecb_enc:
        return aes_ecb_blocks(e, s, out, in, blocks, true);
      case ecb_dec:
        return aes_ecb_blocks(e, s, out, in, blocks, false);
      case cbc_enc:
        return aes_cbc_encrypt_blocks(e, s, out, in, blocks, iv);
      case cbc_dec:
        return aes_cbc_decrypt_blocks(e, s, out, in, blocks, iv);
    }
  };
  for (int keylen : {16, 24, 32}) {
    const Bytes key = random_bytes(rng, keylen);
    AesKeySchedule s;
    ASSERT_EQ(aes_expand_key(AesEngine::portable, key.data(), keylen, &s), 0);
    const Bytes iv = random_bytes(rng, 16);
    for (std::size_t blocks : {1, 2, 6, 7, 8, 9, 13, 14, 15, 16, 17, 22, 33}) {
      const Bytes data = random_bytes(rng, 16 * blocks);
      for (Work w : {ecb_enc, ecb_dec, cbc_enc, cbc_dec}) {
        Bytes want = data;
        run(w, AesEngine::portable, &s, want.data(), want.data(), blocks, iv.data());
        for (AesEngine e : engines) {
          // Apart, both buffers at an odd offset: no engine may need alignment.
          Bytes inplace = data, apart_buf(data.size() + 3), in_buf(data.size() + 5);
          std::copy(data.begin(), data.end(), in_buf.begin() + 5);
          run(w, e, &s, inplace.data(), inplace.data(), blocks, iv.data());
          run(w, e, &s, apart_buf.data() + 3, in_buf.data() + 5, blocks, iv.data());
          const Bytes apart(apart_buf.begin() + 3, apart_buf.end());
          EXPECT_EQ(want, inplace) << aes_engine_name(e) << ": work " << w << " keylen " << keylen
                                   << " blocks " << blocks;
          EXPECT_EQ(want, apart) << aes_engine_name(e) << ", apart: work " << w << " keylen "
                                 << keylen << " blocks " << blocks;
        }
      }
    }
  }
}

// Overlapping buffers are first made one by a copy that tolerates the
// overlap: the result is that of the same call on a copy of the input.
TEST(AesBufferRoutines, OverlappingBuffersActOnACopyOfTheInput) {
  std::mt19937 rng(4);
  const Bytes key = random_bytes(rng, 16), iv = random_bytes(rng, 16);
  const std::size_t len = 16 * 12;
  for (std::ptrdiff_t shift : {-48, -16, -1, 1, 16, 80}) {
    for (char mode : {'e', 'd'}) {
      for (bool cbc : {false, true}) {
        Bytes arena = random_bytes(rng, len + 256);
        std::uint8_t *in = arena.data() + 100;
        std::uint8_t *out = in + shift;
        const Bytes input(in, in + len);
        Bytes want(len);
        ASSERT_EQ(
            cbc ? aes_cbc_crypt(want.data(), input.data(), len, key.data(), 16, iv.data(), mode)
                : aes_ecb_crypt(want.data(), input.data(), len, key.data(), 16, mode),
            0);
        ASSERT_EQ(cbc ? aes_cbc_crypt(out, in, len, key.data(), 16, iv.data(), mode)
                      : aes_ecb_crypt(out, in, len, key.data(), 16, mode),
                  0);
        EXPECT_EQ(Bytes(out, out + len), want)
            << "shift " << shift << " mode " << mode << " cbc " << cbc;
      }
    }
  }
}

TEST(AesEngines, PortableCbcDecryptionUndoesEncryption) {
  std::mt19937 rng(3);
  const Bytes key = random_bytes(rng, 16), iv = random_bytes(rng, 16);
  AesKeySchedule s;
  ASSERT_EQ(aes_expand_key(AesEngine::portable, key.data(), 16, &s), 0);
  for (AesEngine e : aes_engines_here()) {
    const Bytes data = random_bytes(rng, 16 * 21);
    Bytes buf = data;
    aes_cbc_encrypt_blocks(e, &s, buf.data(), buf.data(), 21, iv.data());
    aes_cbc_decrypt_blocks(e, &s, buf.data(), buf.data(), 21, iv.data());
    EXPECT_EQ(buf, data);
  }
}

TEST(AesBufferRoutines, AcceptBothCasesOfTheModeCharacter) {
  const Bytes key = hex_bytes("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = hex_bytes("00112233445566778899aabbccddeeff");
  const Bytes iv(16, 0);
  for (char mode : {'e', 'E'}) {
    Bytes out(16);
    ASSERT_EQ(aes_ecb_crypt(out.data(), plain.data(), 16, key.data(), 16, mode), 0);
    EXPECT_EQ(to_hex(out), "69c4e0d86a7b0430d8cdb78070b4c55a");
    ASSERT_EQ(aes_cbc_crypt(out.data(), plain.data(), 16, key.data(), 16, iv.data(), mode), 0);
    EXPECT_EQ(to_hex(out), "69c4e0d86a7b0430d8cdb78070b4c55a") << "a zero iv is ECB";
  }
  for (char mode : {'d', 'D'}) {
    Bytes out(16);
    const Bytes cipher = hex_bytes("69c4e0d86a7b0430d8cdb78070b4c55a");
    ASSERT_EQ(aes_ecb_crypt(out.data(), cipher.data(), 16, key.data(), 16, mode), 0);
    EXPECT_EQ(out, plain);
  }
}

// An unknown mode is an argument error like any other: it is found before
// the input is copied, so out keeps its bytes.
TEST(AesBufferRoutines, UnknownModeIsRefusedBeforeAnythingIsWritten) {
  const Bytes key(16, 7), in(32, 9), iv(16, 0);
  for (char mode : {'x', '\0', 'c', 'f'}) {
    Bytes out(32, 0xEE);
    EXPECT_EQ(aes_ecb_crypt(out.data(), in.data(), 32, key.data(), 16, mode), -2);
    EXPECT_EQ(aes_cbc_crypt(out.data(), in.data(), 32, key.data(), 16, iv.data(), mode), -2);
    EXPECT_EQ(out, Bytes(32, 0xEE));
  }
}
