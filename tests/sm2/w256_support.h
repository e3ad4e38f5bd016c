// Eight-word test helpers: values to and from the context's
// numbers, random and edge field values, 32-byte fields, and the engines
// this CPU runs.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "mp_support.h"
#include "sm2/sm2_engine.h"
#include "sm2/sm2_operation.h"
#include "sm2/w256_field.h"

using Words = std::vector<std::uint32_t>;

inline Words words_of(const MpNumber *x) {
  Words w(8, 0);
  for (std::uint32_t i = 0; i < mp_count(x) && i < 8; ++i) w[i] = x->words[i];
  return w;
}

inline void set_words(const std::uint32_t *w, MpNumber *x) {
  std::uint8_t b[32];
  w256_to_bytes(w, b);
  mp_from_bytes(32, b, x);
}

inline Words random_words(std::mt19937 &g) {
  Words w(8);
  for (auto &v : w) v = static_cast<std::uint32_t>(g());
  return w;
}

// Field elements at the edges of the word arithmetic: 0, 1, 2, p - 1, p - 2,
// R mod p, words of all ones or zeros in every pattern of halves, a top bit
// alone, then random values, each reduced below p.
inline std::vector<Words> edge_field_elements(std::mt19937 &g) {
  const Words p(w256_p_words, w256_p_words + 8);
  Words pm1 = p, pm2 = p;
  pm1[0] -= 1;
  pm2[0] -= 2;
  std::vector<Words> v = {Words(8, 0),
                          Words{1, 0, 0, 0, 0, 0, 0, 0},
                          Words{2, 0, 0, 0, 0, 0, 0, 0},
                          pm1,
                          pm2,
                          Words{1, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 1},
                          Words(8, 0xFFFFFFFFu),
                          Words{0, 0, 0, 0, 0, 0, 0, 0x80000000u},
                          Words{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0},
                          Words{0, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
                          Words{0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0},
                          Words{0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFEu}};
  for (int i = 0; i < 40; ++i) {
    Words w = random_words(g);
    if (i % 4 == 0) w[g() % 8] = 0xFFFFFFFFu;
    if (i % 4 == 1) w[g() % 8] = 0;
    v.push_back(w);
  }
  for (Words &w : v) w256_mont_reduce_once(w.data(), w256_p);
  return v;
}

// Scalars at the edges: 0, 1, 2, 15, 16, n - 1, n, n + 1, 2^256 - 1, a digit
// pattern of zeros and fifteens, and a value with all top digits zero.
inline std::vector<Words> edge_scalars() {
  const Words n(w256_n_words, w256_n_words + 8);
  Words nm1 = n, np1 = n;
  nm1[0] -= 1;
  np1[0] += 1;
  return {Words{0, 0, 0, 0, 0, 0, 0, 0},
          Words{1, 0, 0, 0, 0, 0, 0, 0},
          Words{2, 0, 0, 0, 0, 0, 0, 0},
          Words{15, 0, 0, 0, 0, 0, 0, 0},
          Words{16, 0, 0, 0, 0, 0, 0, 0},
          nm1,
          n,
          np1,
          Words(8, 0xFFFFFFFFu),
          Words(8, 0xF0F000F0u),
          Words{0x12345678u, 0, 0, 0, 0, 0, 0, 0}};
}

using Bytes = std::vector<std::uint8_t>;

// x as a zero-filled 32-byte big-endian field.
inline Bytes bytes32(const MpNumber *x) {
  Bytes b(32);
  sm2_put32(x, b.data());
  return b;
}

// a || b, sized once (GCC 12 on the 32-bit target sees a false bound
// overrun in an inlined vector::insert at -O3).
inline Bytes cat(const Bytes &a, const Bytes &b) {
  Bytes r(a.size() + b.size());
  for (std::size_t i = 0; i < a.size(); ++i) r[i] = a[i];
  for (std::size_t i = 0; i < b.size(); ++i) r[a.size() + i] = b[i];
  return r;
}

// Every engine this build and CPU run, the portable one first.
inline std::vector<Sm2Engine> engines_here() {
  std::vector<Sm2Engine> v;
  for (Sm2Engine e : sm2_engines) {
    if (sm2_engine_available(e)) v.push_back(e);
  }
  return v;
}
