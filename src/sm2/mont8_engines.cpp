#include "sm2/mont8_engines.h"

#include <emmintrin.h>

#include "frame/scratch.h"
#include "platform/cpu.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

using Column = Mont8Column;

}  // namespace

void mont8_product_portable(const u32 *x, const u32 *y, u32 *t) {
  Column acc;
  if (x == y) {
#pragma GCC unroll 16
    for (int j = 0; j < 15; ++j) {
      Column cross;
      const int lo = j < 8 ? 0 : j - 7;
#pragma GCC unroll 8
      for (int i = lo; i < j - i; ++i) cross.add(static_cast<u64>(x[i]) * x[j - i]);
      cross.twice();
      if (j % 2 == 0) cross.add(static_cast<u64>(x[j / 2]) * x[j / 2]);
      acc.add(cross);
      t[j] = acc.low();
      acc.next();
    }
  } else {
#pragma GCC unroll 16
    for (int j = 0; j < 15; ++j) {
      const int lo = j < 8 ? 0 : j - 7, hi = j < 8 ? j : 7;
#pragma GCC unroll 8
      for (int i = lo; i <= hi; ++i) acc.add(static_cast<u64>(x[i]) * y[j - i]);
      t[j] = acc.low();
      acc.next();
    }
  }
  t[15] = acc.low();
}

// Lane pair q of lo[] and hi[] holds columns 2q and 2q + 1: the sums of the
// low and of the high halves of their products, each below 2^35. Column c
// of the product is then lo(c) + hi(c - 1) plus the carry from below.
__attribute__((target("sse2"))) void mont8_product_sse2(const u32 *x, const u32 *y, u32 *t) {
  const __m128i mask = _mm_set_epi32(0, -1, 0, -1);
  // y in the low halves of 64-bit lanes, paired for rows that start at an
  // even column (ye) and at an odd one (yo, shifted by one word).
  __m128i ye[4], yo[5];
  for (int k = 0; k < 4; ++k)
    ye[k] = _mm_set_epi32(0, static_cast<int>(y[2 * k + 1]), 0, static_cast<int>(y[2 * k]));
  yo[0] = _mm_set_epi32(0, static_cast<int>(y[0]), 0, 0);
  for (int k = 1; k < 4; ++k)
    yo[k] = _mm_set_epi32(0, static_cast<int>(y[2 * k]), 0, static_cast<int>(y[2 * k - 1]));
  yo[4] = _mm_set_epi32(0, 0, 0, static_cast<int>(y[7]));
  __m128i lo[8], hi[8];
  for (int q = 0; q < 8; ++q) lo[q] = hi[q] = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int i = 0; i < 8; i += 2) {
    const __m128i a = _mm_set1_epi32(static_cast<int>(x[i]));
    const __m128i b = _mm_set1_epi32(static_cast<int>(x[i + 1]));
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const __m128i p = _mm_mul_epu32(a, ye[k]);
      lo[i / 2 + k] = _mm_add_epi64(lo[i / 2 + k], _mm_and_si128(p, mask));
      hi[i / 2 + k] = _mm_add_epi64(hi[i / 2 + k], _mm_srli_epi64(p, 32));
    }
#pragma GCC unroll 5
    for (int k = 0; k < 5; ++k) {
      const __m128i p = _mm_mul_epu32(b, yo[k]);
      lo[i / 2 + k] = _mm_add_epi64(lo[i / 2 + k], _mm_and_si128(p, mask));
      hi[i / 2 + k] = _mm_add_epi64(hi[i / 2 + k], _mm_srli_epi64(p, 32));
    }
  }
  alignas(16) u64 l[16], h[16];
  for (int q = 0; q < 8; ++q) {
    _mm_store_si128(reinterpret_cast<__m128i *>(l + 2 * q), lo[q]);
    _mm_store_si128(reinterpret_cast<__m128i *>(h + 2 * q), hi[q]);
  }
  u64 acc = l[0];
  t[0] = static_cast<u32>(acc);
  acc >>= 32;
#pragma GCC unroll 16
  for (int c = 1; c < 16; ++c) {
    acc += l[c] + h[c - 1];
    t[c] = static_cast<u32>(acc);
    acc >>= 32;
  }
}

Mont8ProductFn mont8_product_engine() {
  // Where a column sum fits no general register pair, the vector lanes
  // are faster than carry chains through memory.
  static const Mont8ProductFn engine =
      sizeof(void *) == 4 && cpu_facts().sse2 ? mont8_product_sse2 : mont8_product_portable;
  return engine;
}

void mont8_reduce_sm2(const u32 *t, u32 *r) {
  // Word j of t + M*p, M = sum of m[i] 2^(32 i): m*p places +m at word
  // i + 8 and i + 2 and -m at words i + 7, i + 3 and i. The words run in
  // order with one signed carry; below word 8 each gives its reduction word
  // m[j] (the running low word, which the -m[j] clears), from word 8 on
  // they are the result, below 2p.
  u32 m[8], s[8];
  i64 carry = 0;
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) {
    i64 v = carry + t[j];
    if (j >= 2 && j - 2 < 8) v += m[j - 2];
    if (j >= 3 && j - 3 < 8) v -= m[j - 3];
    if (j >= 7 && j - 7 < 8) v -= m[j - 7];
    if (j >= 8) v += m[j - 8];
    if (j < 8) {
      m[j] = static_cast<u32>(v);
    } else {
      s[j - 8] = static_cast<u32>(v);
    }
    carry = v >> 32;  // exact below word 8: the low word is cleared
  }
  // carry is now the top word, 0 or 1; subtract p once when the value is p
  // or more, choosing the difference by mask.
  u32 d[8];
  i64 borrow = 0;
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    borrow += static_cast<i64>(s[i]) - mont8_sm2_p[i];
    d[i] = static_cast<u32>(borrow);
    borrow >>= 32;
  }
  // borrow + carry is -1 when s < p with no top word, 0 otherwise.
  const u32 keep = static_cast<u32>(borrow + carry);  // all ones: keep s
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) r[i] = (s[i] & keep) | (d[i] & ~keep);
  secure_wipe(m, sizeof m);
}
