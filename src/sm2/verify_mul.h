// The earlier name of w256_verify.h, for the constant-time check
// (tests/ct) until it calls the new one; nothing in src/ uses it. Delete with
// its last user.
#pragma once

#include "sm2/w256_verify.h"

inline bool verify_mul2(const std::uint32_t *u1, const std::uint32_t *u2, const std::uint32_t *px,
                        const std::uint32_t *py, std::uint32_t *x, std::uint32_t *z) {
  return w256_verify_mul2(sm2_engine_best(), u1, u2, px, py, x, z);
}
