#include "digest_family.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/library.h"

const std::vector<DigestFamily> &digest_families() {
  static const std::vector<DigestFamily> families = {
      {"md5", HB_EXPORT_FN(MD5_Init), HB_EXPORT_FN(MD5_Update), HB_EXPORT_FN(MD5_Final), 16, 64},
      {"sha1", HB_EXPORT_FN(SHA1_Init), HB_EXPORT_FN(SHA1_Update), HB_EXPORT_FN(SHA1_Final), 20,
       64},
      {"sha224", HB_EXPORT_FN(SHA224_Init), HB_EXPORT_FN(SHA224_Update), HB_EXPORT_FN(SHA224_Final),
       28, 64},
      {"sha256", HB_EXPORT_FN_AS(SHA256_Init, "_SHA256_Init"), HB_EXPORT_FN(SHA256_Update),
       HB_EXPORT_FN(SHA256_Final), 32, 64},
      {"sha384", HB_EXPORT_FN(SHA384_Init), HB_EXPORT_FN(SHA384_Update), HB_EXPORT_FN(SHA384_Final),
       48, 128},
      {"sha512", HB_EXPORT_FN(SHA512_Init), HB_EXPORT_FN(SHA512_Update), HB_EXPORT_FN(SHA512_Final),
       64, 128},
      {"sm3", HB_EXPORT_FN(SM3_Init), HB_EXPORT_FN(SM3_Update), HB_EXPORT_FN(SM3_Final), 32, 64},
  };
  return families;
}

const DigestFamily &digest_family(const std::string &name) {
  for (const DigestFamily &f : digest_families())
    if (name == f.name) return f;
  std::abort();
}

Bytes digest_in_pieces(const DigestFamily &f, const Bytes &msg,
                       const std::vector<std::size_t> &cuts) {
  // A pointer that is valid even for an empty message.
  static const unsigned char nothing[1] = {0};
  const unsigned char *data = msg.empty() ? nothing : msg.data();
  const intptr_t h = f.init();
  EXPECT_NE(h, 0) << f.name;
  std::size_t at = 0;
  auto feed = [&](std::size_t n) {
    EXPECT_EQ(f.update(h, data + at, 0), 0) << f.name;
    EXPECT_EQ(f.update(h, data + at, static_cast<unsigned int>(n)), 0) << f.name;
    at += n;
  };
  for (std::size_t cut : cuts) feed(cut < msg.size() - at ? cut : msg.size() - at);
  feed(msg.size() - at);
  Bytes out(f.size);
  EXPECT_EQ(f.final(h, out.data()), 0) << f.name;
  return out;
}
