// The checks of a generated key text shared by the key generation tests:
// its form, the key it holds (checked with the signed number layer, which
// shares nothing with key generation), and that, decoded into a key block,
// it makes RSA_Public and RSA_Private inverse to each other.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rsa/key_material.h"
#include "rsa/num.h"
#include "rsa/num_support.h"

// A signed number of the RSA layer from big-endian bytes or an int.
struct Number {
  TestNumber value;
  explicit Number(const ByteString &bytes) {
    EXPECT_EQ(rsa_num_read_bytes(value.get(), bytes.data(), bytes.size()), 0);
  }
  explicit Number(std::int32_t v) { EXPECT_EQ(rsa_num_set_int(value.get(), v), 0); }
  Number() = default;
  RsaNumber *get() { return value.get(); }
};

void expect_key(int bits, const std::string &text);
