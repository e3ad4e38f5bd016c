// The internal digest operations: every variant of a block function gives
// the bytes of the portable one, the portable ones give the published
// examples, and the SM3 operations that other subsystems call keep their
// contract.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "digest/digest_engine.h"
#include "digest/md5.h"
#include "digest/sha1.h"
#include "digest/sha2.h"
#include "digest/sm3.h"
#include "platform/cpu.h"
#include "support/cavp.h"
#include "support/random_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A block function seen through its chaining value as raw memory, so that
// functions over 32- and 64-bit words share one table.
using BlockFn = void (*)(void *state, const std::uint8_t *blocks, std::size_t count);

template <class Word, void (*F)(Word *, const std::uint8_t *, std::size_t)>
void words(void *state, const std::uint8_t *blocks, std::size_t count) {
  F(static_cast<Word *>(state), blocks, count);
}

// A family's block function by engine number, and what the number names.
template <class Engine, class Word, void (*F)(Engine, Word *, const std::uint8_t *, std::size_t)>
void by_engine(int engine, void *state, const std::uint8_t *blocks, std::size_t count) {
  F(static_cast<Engine>(engine), static_cast<Word *>(state), blocks, count);
}

template <class Engine, bool (*Available)(Engine)>
bool engine_available(int engine) {
  return Available(static_cast<Engine>(engine));
}

template <class Engine, const char *(*Name)(Engine)>
const char *engine_name(int engine) {
  return Name(static_cast<Engine>(engine));
}

// Every digest with engines: engine 0 is the portable one, 1 to engines - 1
// the others, each run where the processor has it.
struct Family {
  const char *name;
  int engines;
  std::size_t state_bytes, block_bytes;
  void (*blocks)(int engine, void *state, const std::uint8_t *blocks, std::size_t count);
  bool (*available)(int engine);
  const char *(*engine)(int engine);
};

const Family families[] = {
    {"Md5", md5_engine_count, 16, 64, by_engine<Md5Engine, std::uint32_t, md5_blocks>,
     engine_available<Md5Engine, md5_engine_available>, engine_name<Md5Engine, md5_engine_name>},
    {"Sm3", sm3_engine_count, 32, 64, by_engine<Sm3Engine, std::uint32_t, sm3_blocks>,
     engine_available<Sm3Engine, sm3_engine_available>, engine_name<Sm3Engine, sm3_engine_name>},
    {"Sha1", sha_engine_count, 20, 64, by_engine<ShaEngine, std::uint32_t, sha1_blocks>,
     engine_available<ShaEngine, sha_engine_available>, engine_name<ShaEngine, sha_engine_name>},
    {"Sha256", sha_engine_count, 32, 64, by_engine<ShaEngine, std::uint32_t, sha256_blocks>,
     engine_available<ShaEngine, sha_engine_available>, engine_name<ShaEngine, sha_engine_name>},
    {"Sha512", sha512_engine_count, 64, 128, by_engine<Sha512Engine, std::uint64_t, sha512_blocks>,
     engine_available<Sha512Engine, sha512_engine_available>,
     engine_name<Sha512Engine, sha512_engine_name>},
};

void PrintTo(const Family &f, std::ostream *os) { *os << f.name; }

class BlockFunctions : public ::testing::TestWithParam<Family> {};

// The initial chaining values, as the standards give them.
constexpr std::uint64_t md5_initial[] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
constexpr std::uint64_t sha1_initial[] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476,
                                          0xc3d2e1f0};
constexpr std::uint64_t sha256_initial[] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr std::uint64_t sm3_initial[] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                                         0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};
constexpr std::uint64_t sha512_initial[] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// A portable block function and the digest of "abc", which fits one block of
// sixteen words with its padding.
struct Example {
  const char *name;
  BlockFn portable;
  std::size_t word_bytes, words;
  bool little_endian;  // MD5 writes its length and its words little-endian
  const std::uint64_t *initial;
  const char *abc;
};

const Example examples[] = {
    {"Md5", words<std::uint32_t, md5_portable_blocks>, 4, 4, true, md5_initial,
     "900150983cd24fb0d6963f7d28e17f72"},
    {"Sha1", words<std::uint32_t, sha1_portable_blocks>, 4, 5, false, sha1_initial,
     "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"Sha256", words<std::uint32_t, sha256_portable_blocks>, 4, 8, false, sha256_initial,
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"Sm3", words<std::uint32_t, sm3_portable_blocks>, 4, 8, false, sm3_initial,
     "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
    {"Sha512", words<std::uint64_t, sha512_portable_blocks>, 8, 8, false, sha512_initial,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
     "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
};

void PrintTo(const Example &x, std::ostream *os) { *os << x.name; }

class PortableBlockFunctions : public ::testing::TestWithParam<Example> {};

}  // namespace

// Every engine starts from the same random chaining value as the portable
// one and takes the same random blocks, for counts around the groups that
// the engines work in, and must reach the same state.
TEST_P(BlockFunctions, EveryEngineAgreesWithThePortableCode) {
  const Family &f = GetParam();
  int ran = 0;
  for (int e = 1; e < f.engines; ++e) {
    if (!f.available(e)) continue;
    ++ran;
    std::mt19937 rng(1222);
    for (std::size_t blocks : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33}) {
      for (int round = 0; round < 20; ++round) {
        const Bytes data = random_bytes(rng, f.block_bytes * blocks);
        const Bytes start = random_bytes(rng, f.state_bytes);
        alignas(8) std::uint8_t portable[64], variant[64];
        std::memcpy(portable, start.data(), f.state_bytes);
        std::memcpy(variant, start.data(), f.state_bytes);
        f.blocks(0, portable, data.data(), blocks);
        f.blocks(e, variant, data.data(), blocks);
        ASSERT_EQ(to_hex(variant, f.state_bytes), to_hex(portable, f.state_bytes))
            << f.engine(e) << ": " << blocks << " blocks, round " << round;
      }
    }
  }
  if (ran == 0) GTEST_SKIP() << "no engine but the portable one on this processor";
}

INSTANTIATE_TEST_SUITE_P(Families, BlockFunctions, ::testing::ValuesIn(families),
                         [](const auto &info) { return std::string(info.param.name); });

// Through the portable code whatever the processor offers.
TEST_P(PortableBlockFunctions, GiveThePublishedDigestOfAbc) {
  const Example &x = GetParam();
  const std::size_t block_bytes = 16 * x.word_bytes;
  std::uint8_t block[128] = {'a', 'b', 'c', 0x80};
  block[x.little_endian ? block_bytes - 8 : block_bytes - 1] = 24;  // the length in bits
  std::uint32_t s32[8];
  std::uint64_t s64[8];
  for (std::size_t i = 0; i < x.words; ++i) {
    s32[i] = static_cast<std::uint32_t>(x.initial[i]);
    s64[i] = x.initial[i];
  }
  x.portable(x.word_bytes == 4 ? static_cast<void *>(s32) : s64, block, 1);
  Bytes digest;
  for (std::size_t i = 0; i < x.words; ++i) {
    const std::uint64_t w = x.word_bytes == 4 ? s32[i] : s64[i];
    for (std::size_t b = 0; b < x.word_bytes; ++b) {
      const std::size_t shift = 8 * (x.little_endian ? b : x.word_bytes - 1 - b);
      digest.push_back(static_cast<std::uint8_t>(w >> shift));
    }
  }
  EXPECT_EQ(to_hex(digest), x.abc);
}

INSTANTIATE_TEST_SUITE_P(Examples, PortableBlockFunctions, ::testing::ValuesIn(examples),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Sm3Operations, RefuseNullArgumentsAndWriteNothing) {
  Sm3Context c;
  const std::uint8_t data[4] = {1, 2, 3, 4};
  std::uint8_t out[40];
  std::memset(out, 0x5a, sizeof out);
  EXPECT_EQ(sm3_init(nullptr), -2);
  ASSERT_EQ(sm3_init(&c), 0);
  EXPECT_EQ(sm3_update(nullptr, data, 4), -2);
  EXPECT_EQ(sm3_update(&c, nullptr, 0), -2);
  EXPECT_EQ(sm3_update(&c, nullptr, 4), -2);
  EXPECT_EQ(sm3_final(nullptr, out), -2);
  EXPECT_EQ(sm3_final(&c, nullptr), -2);
  EXPECT_EQ(sm3_digest(nullptr, 0, out), -2);
  EXPECT_EQ(sm3_digest(nullptr, 4, out), -2);
  EXPECT_EQ(sm3_digest(data, 4, nullptr), -2);
  for (std::uint8_t b : out) ASSERT_EQ(b, 0x5a);
  // The refusals left the context as it was: it still hashes the empty message.
  ASSERT_EQ(sm3_final(&c, out), 0);
  EXPECT_EQ(to_hex(out, 32), "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b");
}

TEST(Sm3Operations, OneShotStreamingAndExactLength) {
  const std::uint8_t empty[1] = {0};
  std::uint8_t out[40];
  std::memset(out, 0x5a, sizeof out);
  ASSERT_EQ(sm3_digest(empty, 0, out), 0);
  EXPECT_EQ(to_hex(out, 32), "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b");
  for (int i = 32; i < 40; ++i) EXPECT_EQ(out[i], 0x5a) << "sm3_digest wrote byte " << i;

  std::mt19937 rng(32905);
  for (std::size_t len : {55, 56, 63, 64, 65, 120, 1000}) {
    const Bytes msg = random_bytes(rng, len);
    std::uint8_t want[32];
    ASSERT_EQ(sm3_digest(msg.data(), static_cast<std::uint32_t>(len), want), 0);
    for (std::size_t cut = 0; cut <= len; cut += 1 + cut / 8) {
      Sm3Context c;  // a stack context, as the callers inside the library use it
      ASSERT_EQ(sm3_init(&c), 0);
      ASSERT_EQ(sm3_update(&c, msg.data(), static_cast<std::uint32_t>(cut)), 0);
      ASSERT_EQ(sm3_update(&c, msg.data() + cut, 0), 0);
      ASSERT_EQ(sm3_update(&c, msg.data() + cut, static_cast<std::uint32_t>(len - cut)), 0);
      std::memset(out, 0x5a, sizeof out);
      ASSERT_EQ(sm3_final(&c, out), 0);
      ASSERT_EQ(0, std::memcmp(out, want, 32)) << "len " << len << " cut " << cut;
      for (int i = 32; i < 40; ++i) ASSERT_EQ(out[i], 0x5a) << "sm3_final wrote byte " << i;
    }
  }
}

TEST(DigestFinals, RefuseNullArguments) {
  std::uint8_t out[64];
  Md5Context m;
  Sha1Context s1;
  Sha256Context s2;
  Sha512Context s5;
  md5_init(&m);
  sha1_init(&s1);
  sha256_init(&s2);
  sha512_init(&s5);
  EXPECT_EQ(md5_final(nullptr, out), -2);
  EXPECT_EQ(md5_final(&m, nullptr), -2);
  EXPECT_EQ(sha1_final(nullptr, out), -2);
  EXPECT_EQ(sha1_final(&s1, nullptr), -2);
  EXPECT_EQ(sha256_final(nullptr, out), -2);
  EXPECT_EQ(sha256_final(&s2, nullptr), -2);
  EXPECT_EQ(sha512_final(nullptr, out, 0), -2);
  EXPECT_EQ(sha512_final(&s5, nullptr, 1), -2);
}
