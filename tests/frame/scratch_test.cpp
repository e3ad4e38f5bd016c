// The holders of frame/scratch.h: each hands back what it holds exactly
// once, on leaving its scope, and wipes exactly what it was given.
#include "frame/scratch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

struct Record {
  int id = 0;
  bool owns = true;
};

std::vector<int> released;

void release_record(Record *r) {
  released.push_back(r->id);
  r->owns = false;
}

}  // namespace

TEST(ScratchHolders, ReleaseOnExitReleasesTheRecordOrEachRecordOfAnArray) {
  released.clear();
  Record one{7};
  Record table[3] = {{1}, {2}, {3}};
  {
    ReleaseOnExit<release_record> hold_one{one}, hold_table{table};
    EXPECT_TRUE(released.empty());
  }
  // The holders leave in reverse order of their declaration.
  EXPECT_EQ(released, (std::vector<int>{1, 2, 3, 7}));
  EXPECT_FALSE(one.owns);
  for (const Record &r : table) EXPECT_FALSE(r.owns);
}

TEST(ScratchHolders, OwnedReleasesItsHeapRecordOnceUnlessHandedOn) {
  released.clear();
  Record a{1}, b{2};
  {
    Owned<Record, release_record> held{&a}, handed{&b}, empty{nullptr};
    EXPECT_EQ(handed.release(), &b);
  }
  EXPECT_EQ(released, (std::vector<int>{1}));
  EXPECT_TRUE(b.owns);
}

TEST(ScratchHolders, WipesTouchExactlyTheirBytes) {
  std::array<std::uint32_t, 8> words;
  words.fill(0xA5A5A5A5u);
  { WipeFirstOnExit<std::uint32_t> wipe{words.data(), 3}; }
  EXPECT_EQ(words, (std::array<std::uint32_t, 8>{0, 0, 0, 0xA5A5A5A5u, 0xA5A5A5A5u, 0xA5A5A5A5u,
                                                 0xA5A5A5A5u, 0xA5A5A5A5u}));

  std::array<std::uint8_t, 9> bytes;
  bytes.fill(0x5A);
  secure_wipe(bytes.data() + 1, 7);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 9>{0x5A, 0, 0, 0, 0, 0, 0, 0, 0x5A}));
  secure_wipe(nullptr, 4);  // nothing to wipe: no fault

  struct Block {
    std::uint64_t a;
    std::uint8_t b[5];
  } block{~0ull, {1, 2, 3, 4, 5}};
  { WipeOnExit<Block> wipe{block}; }
  EXPECT_EQ(block.a, 0u);
  for (std::uint8_t v : block.b) EXPECT_EQ(v, 0);
}
