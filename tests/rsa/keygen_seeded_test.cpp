// Key generation from a seeded random source: the binary is linked with
// --wrap=getrandom, so the draws of the statically linked core come from a
// fixed pseudo-random stream. The key search is then the same on every run,
// and a 4096-bit key takes one known, short search instead of a random one.
// The same seed must give the same key (the search is a function of the
// bytes drawn), and the key must be a sound one.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "rsa/key_check.h"
#include "rsa/keygen.h"

namespace {

std::mt19937_64 stream;

}  // namespace

extern "C" ssize_t __wrap_getrandom(void *buffer, std::size_t n, unsigned int) {
  auto *p = static_cast<unsigned char *>(buffer);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(stream() >> 56);
  return static_cast<ssize_t>(n);
}

namespace {

// The seed, chosen for a short search at 4096 bits; HB_KEYGEN_SEED replaces
// it to look for another.
std::uint64_t seed() {
  const char *s = std::getenv("HB_KEYGEN_SEED");
  return s ? std::strtoull(s, nullptr, 0) : 6;
}

std::string seeded_key(int bits, std::uint64_t s) {
  stream.seed(s);
  RsaPublicKeyRecord pub{};
  RsaPrivateKeyRecord priv{};
  EXPECT_EQ(rsa_new_key_pair(bits, &pub, &priv), 0) << bits;
  std::string text(rsa_key_text_length(static_cast<std::uint32_t>(bits)) + 1, '\0');
  rsa_key_text(&priv, text.data());
  text.pop_back();
  return text;
}

TEST(RsaKeygen, OneKeyOf4096Bits) { expect_key(4096, seeded_key(4096, seed())); }

TEST(RsaKeygen, TheSameDrawsGiveTheSameKey) {
  const std::string first = seeded_key(1024, 7);
  EXPECT_EQ(seeded_key(1024, 7), first);
  EXPECT_NE(seeded_key(1024, 8), first);
  expect_key(1024, first);
}

}  // namespace
