// How the objects are stored in the image: enciphered with single DES in
// ECB mode under the key that one DES encryption of the object's stored
// value under the shared key value gives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cipher/des.h"
#include "host/object_store.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Stored {
  ObjectId id;
  const std::uint8_t *data;
  int size;
  const std::uint8_t *key_value;
};

const Stored stored[] = {{ObjectId::b, object_b_stored, object_b_size, object_b_key_value},
                         {ObjectId::c, object_c_stored, object_c_size, object_c_key_value}};

}  // namespace

TEST(ObjectStore, ArraysAreTheDesEcbEncipheringOfThePlainContent) {
  for (const Stored &s : stored) {
    std::uint8_t key[8];
    ASSERT_EQ(des_crypt_block(s.key_value, key, object_shared_key_value, 8, 'e'), 0);
    Bytes plain(s.size);
    for (int n = 0; n < s.size / 8; ++n) object_plain_block(s.id, n, plain.data() + 8 * n);
    Bytes deciphered(s.size);
    ASSERT_EQ(des_ecb_crypt(deciphered.data(), s.data, s.size, key, 8, 'd'), 0);
    EXPECT_TRUE(deciphered == plain);
    // Stored enciphered: no block of the image holds its plain text.
    int plain_blocks = 0;
    for (int off = 0; off < s.size; off += 8)
      plain_blocks += std::memcmp(s.data + off, plain.data() + off, 8) == 0;
    EXPECT_EQ(plain_blocks, 0);
  }
}
