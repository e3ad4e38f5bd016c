// The cipher exports that share the shape of AES_ECB and AES_CBC (AES and
// DES), called once over a whole buffer that must succeed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hostbridge.h"

using EcbExport = hb_AES_ECB_fn;
using CbcExport = hb_AES_CBC_fn;

inline std::vector<std::uint8_t> run_ecb_export(EcbExport fn, const std::vector<std::uint8_t> &in,
                                                const std::vector<std::uint8_t> &key,
                                                bool encrypt) {
  std::vector<std::uint8_t> out(in.size(), 0xEE);
  EXPECT_EQ(fn(out.data(), in.data(), static_cast<int>(in.size()), key.data(),
               static_cast<int>(key.size()), encrypt ? 1 : 0),
            0);
  return out;
}

inline std::vector<std::uint8_t> run_cbc_export(CbcExport fn, const std::vector<std::uint8_t> &in,
                                                const std::vector<std::uint8_t> &key,
                                                const std::vector<std::uint8_t> &iv, bool encrypt) {
  std::vector<std::uint8_t> out(in.size(), 0xEE);
  EXPECT_EQ(fn(out.data(), in.data(), static_cast<int>(in.size()), key.data(),
               static_cast<int>(key.size()), iv.data(), encrypt ? 1 : 0),
            0);
  return out;
}
