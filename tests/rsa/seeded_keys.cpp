#include "rsa/seeded_keys.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdlib>
#include <random>

#include "rsa/keygen.h"

namespace {

std::mt19937_64 stream;

}  // namespace

extern "C" ssize_t __wrap_getrandom(void *buffer, std::size_t n, unsigned int) {
  auto *p = static_cast<unsigned char *>(buffer);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(stream() >> 56);
  return static_cast<ssize_t>(n);
}

std::string seeded_key_text(int bits, std::uint64_t seed) {
  stream.seed(seed);
  RsaPublicKeyRecord pub{};
  RsaPrivateKeyRecord priv{};
  if (rsa_new_key_pair(bits, &pub, &priv) != 0) return {};
  std::string text(rsa_key_text_length(static_cast<std::uint32_t>(bits)) + 1, '\0');
  rsa_key_text(&priv, text.data());
  text.pop_back();
  return text;
}

std::uint64_t seeded_key_seed(int bits) {
  if (const char *s = std::getenv("HB_KEYGEN_SEED")) return std::strtoull(s, nullptr, 0);
  switch (bits) {
    case 4096:
      return 6;
    case 2048:
      return 10;
    default:
      return 1;
  }
}
