// The two data objects the library carries in its image, B and C: stored
// enciphered with single DES in ECB mode and deciphered into the caller's
// buffer at every call.
#pragma once

#include <cstdint>

#include "hostbridge.h"

enum class ObjectId : std::uint8_t { b, c };

// 8-byte lines: B has 1047 of them, C 24192.
inline constexpr int object_b_size = HB_OBJECT_B_SIZE;
inline constexpr int object_c_size = HB_OBJECT_C_SIZE;
static_assert(object_b_size == 1047 * 8 && object_c_size == 24192 * 8);

// Writes the object's size to *size, then deciphers the whole object and
// copies it into buffer (room for the size). -2 when size or buffer is NULL
// (the size is written first, so a NULL buffer still learns it); -1 without
// scratch memory; else 0. buffer is written only once every block is
// deciphered, and nothing past the object's size is touched.
[[nodiscard]] int object_copy(ObjectId id, std::uint8_t *buffer, int *size);
