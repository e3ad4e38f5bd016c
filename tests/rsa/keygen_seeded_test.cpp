// Key generation from a seeded random source (seeded_keys.h): the search is
// the same on every run, so the long keys take one known, short search
// instead of a random one. The same seed must give the same key (the search
// is a function of the bytes drawn), and each key must be a sound one.
#include <gtest/gtest.h>

#include <string>

#include "rsa/key_check.h"
#include "rsa/seeded_keys.h"

namespace {

TEST(RsaKeygen, OneKeyOf4096Bits) {
  expect_key(4096, seeded_key_text(4096, seeded_key_seed(4096)));
}

TEST(RsaKeygen, OneKeyOf2048Bits) {
  expect_key(2048, seeded_key_text(2048, seeded_key_seed(2048)));
}

TEST(RsaKeygen, TheSameDrawsGiveTheSameKey) {
  const std::string first = seeded_key_text(1024, 7);
  EXPECT_EQ(seeded_key_text(1024, 7), first);
  EXPECT_NE(seeded_key_text(1024, 8), first);
  expect_key(1024, first);
}

}  // namespace
