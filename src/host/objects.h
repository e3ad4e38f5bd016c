// The two data objects the library carries in its image, B and C: stored
// enciphered with single DES in ECB mode and deciphered into the caller's
// buffer at every call.
#pragma once

#include <cstdint>

enum class ObjectId : std::uint8_t { b, c };

inline constexpr int object_b_size = 8376;
inline constexpr int object_c_size = 193536;

// Writes the object's size to *size, then deciphers the whole object and
// copies it into buffer (room for the size). -2 when size or buffer is NULL
// (the size is written first, so a NULL buffer still learns it); -1 without
// scratch memory; else 0. buffer is written only once every block is
// deciphered, and nothing past the object's size is touched.
[[nodiscard]] int object_copy(ObjectId id, std::uint8_t *buffer, int *size);
