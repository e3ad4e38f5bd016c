// What every digest shares: the handle that carries a heap context across
// the interface, the bitwise step functions of MD5 and SHA-1, and the word
// loads and stores of the block functions.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/scratch.h"

// The step functions of MD5 (kinds 0 to 3) and SHA-1 (kinds 2, 4, 5). The
// block functions call it with a constant kind, so it folds to one
// expression per step.
constexpr std::uint32_t digest_bool_fn(std::uint32_t x, std::uint32_t y, std::uint32_t z,
                                       int kind) {
  switch (kind) {
    case 0:
      return (x & y) | (~x & z);  // MD5 F
    case 1:
      return (x & z) | (y & ~z);  // MD5 G
    case 2:
      return x ^ y ^ z;  // MD5 H, SHA-1 Parity
    case 3:
      return y ^ (x | ~z);  // MD5 I
    case 4:
      return z ^ (x & (y ^ z));  // SHA-1 Ch, equal to kind 0
    default:
      return (x & y) | (x & z) | (y & z);  // SHA-1 Maj
  }
}

// A new context of type T on the heap, zero-filled, or nullptr.
template <class T>
T *digest_context_new() {
  return static_cast<T *>(hb_zeroed_alloc(1, sizeof(T)));
}

// Wipes (it holds message bytes) and frees a context; safe on nullptr.
template <class T>
void digest_context_free(T *context) {
  if (context == nullptr) return;
  secure_wipe(context, sizeof(T));
  std::free(context);
}

// The handle is the context's address; 0 is no context.
template <class T>
std::intptr_t digest_handle(T *context) {
  return reinterpret_cast<std::intptr_t>(context);
}

template <class T>
T *digest_context(std::intptr_t handle) {
  return reinterpret_cast<T *>(handle);
}

inline std::uint32_t digest_load_be32(const std::uint8_t *p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
}

inline std::uint64_t digest_load_be64(const std::uint8_t *p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

inline std::uint32_t digest_load_le32(const std::uint8_t *p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return std::endian::native == std::endian::little ? v : __builtin_bswap32(v);
}

inline void digest_store_be32(std::uint8_t *p, std::uint32_t v) {
  if (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

inline void digest_store_be64(std::uint8_t *p, std::uint64_t v) {
  if (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

inline void digest_store_le32(std::uint8_t *p, std::uint32_t v) {
  if (std::endian::native != std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// The message length of SHA-256 and SM3: a byte count in two 32-bit words,
// low word first. Adds len, carrying into the high word, and returns the
// bytes of an unfinished 64-byte block held before the addition.
inline std::size_t digest_count_add(std::uint32_t count[2], std::uint32_t len) {
  const std::size_t used = count[0] & 63;
  const std::uint32_t low = count[0] + len;
  if (low < count[0]) ++count[1];
  count[0] = low;
  return used;
}

// The two words as one 64-bit byte count.
inline std::uint64_t digest_count_total(const std::uint32_t count[2]) {
  return static_cast<std::uint64_t>(count[1]) << 32 | count[0];
}

// The block buffering every digest shares. buffer holds `used` bytes of an
// unfinished block of Block bytes; the len bytes at data are added, whole
// blocks go to compress(blocks, count) (straight from the caller's memory
// where they do not straddle the buffer), and the rest stays in buffer.
// Returns the number of bytes buffer then holds.
template <std::size_t Block, class Compress>
std::size_t digest_absorb(std::uint8_t *buffer, std::size_t used, const std::uint8_t *data,
                          std::size_t len, Compress compress) {
  if (used != 0) {
    const std::size_t take = len < Block - used ? len : Block - used;
    std::memcpy(buffer + used, data, take);
    data += take;
    len -= take;
    used += take;
    if (used < Block) return used;
    compress(buffer, 1);
  }
  if (len >= Block) compress(data, len / Block);
  std::memcpy(buffer, data + (len - len % Block), len % Block);
  return len % Block;
}

// The padding, built in the buffer itself: 0x80 after the `used` message
// bytes, then zeros up to the last `length_bytes` bytes of a block, which
// are left for the caller to fill with the message length before the last
// compression. When the length no longer fits, the block is compressed and
// a fresh one begun.
template <std::size_t Block, class Compress>
void digest_pad(std::uint8_t *buffer, std::size_t used, std::size_t length_bytes,
                Compress compress) {
  buffer[used++] = 0x80;
  if (used > Block - length_bytes) {
    std::memset(buffer + used, 0, Block - used);
    compress(buffer, 1);
    used = 0;
  }
  std::memset(buffer + used, 0, Block - length_bytes - used);
}
