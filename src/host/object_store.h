// What the build-step tool and the library agree on about the stored
// objects: the three stored 8-byte values, the objects' plain content and
// the names of the enciphered arrays that the tool generates.
//
// The stored values only obscure the objects inside the image; they protect
// nothing, since anyone holding the image holds them too. They stay fixed
// constants: the library has no configuration, and values from elsewhere
// would break objects that were enciphered at build time.
#pragma once

#include <cstdint>

#include "host/objects.h"

// The key value both objects share, and the value per object that DES under
// it turns into the object's deciphering key.
inline constexpr std::uint8_t object_shared_key_value[8] = {0x5A, 0x3C, 0x96, 0xE1,
                                                            0x0F, 0x78, 0xA5, 0xC3};
inline constexpr std::uint8_t object_b_key_value[8] = {0x1B, 0x2D, 0x4E, 0x87,
                                                       0x96, 0xA5, 0xC3, 0xF0};
inline constexpr std::uint8_t object_c_key_value[8] = {0x13, 0x57, 0x9B, 0xDF,
                                                       0x02, 0x46, 0x8A, 0xCE};

// The plain content: 8-byte block n of an object is the ASCII text of its
// letter, n in six decimal digits and a line feed ("B000000\n", "B000001\n",
// ...), so either object reads as numbered lines.
inline void object_plain_block(ObjectId id, int n, std::uint8_t out[8]) {
  out[0] = id == ObjectId::b ? 'B' : 'C';
  for (int i = 6; i >= 1; --i, n /= 10) out[i] = static_cast<std::uint8_t>('0' + n % 10);
  out[7] = '\n';
}

// The enciphered objects, generated at build time (objects_data.cpp).
extern const std::uint8_t object_b_stored[object_b_size];
extern const std::uint8_t object_c_stored[object_c_size];
