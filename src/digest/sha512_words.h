// The SHA-512 words for the shared SHA-2 block function (sha2_block.h):
// 64-bit integers in general registers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "digest/digest.h"
#include "digest/sha2.h"

struct Sha512Words {
  using Word = std::uint64_t;
  static constexpr int steps = 80;
  static constexpr std::size_t word_bytes = 8;
  static Word k(int t) { return sha512_constants[t]; }
  static Word load(const std::uint8_t *p) { return digest_load_be64(p); }
  static Word scheduled(const std::uint64_t *p) { return *p; }
  static Word big_sigma0(Word x) { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
  static Word big_sigma1(Word x) { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
  static Word small_sigma0(Word x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
  static Word small_sigma1(Word x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
};
