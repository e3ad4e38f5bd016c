#include "sm2/mont8_engines.h"

#include <immintrin.h>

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

// Quad q of lo[] and hi[] holds columns 4q .. 4q + 3, summed apart in their
// low and high halves as in the SSE2 form. Row i = 4a + s meets y through
// the copy shifted down by s words: lane l of its k-th vector is
// y[4k - s + l], so the product lands in column 4(a + k) + l, quad a + k.
// Quad by quad, six of the eight vector registers of the 32-bit target
// carry the work.
__attribute__((target("avx2"))) void mont8_product_avx2(const u32 *x, const u32 *y, u32 *t) {
  // y with four zero words below and four above: each shifted copy is one
  // load of four words, widened to the low halves of 64-bit lanes.
  alignas(32) u32 padded[16] = {0};
  for (int j = 0; j < 8; ++j) padded[4 + j] = y[j];
  alignas(32) __m256i ys[4][3];
#pragma GCC unroll 4
  for (int s = 0; s < 4; ++s) {
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
      ys[s][k] = _mm256_cvtepu32_epi64(
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(padded + 4 + 4 * k - s)));
  }
  const __m256i mask = _mm256_set1_epi64x(0xFFFFFFFF);
  // Column c is lo(c) + hi(c - 1), below 2^37: formed in the lanes (the
  // high sums move up one column), then carried word by word.
  alignas(32) u32 col[32];
  __m256i below = _mm256_setzero_si256();  // the quad before, rotated
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
#pragma GCC unroll 2
    for (int a = 0; a < 2; ++a) {
      const int k = q - a;
      if (k < 0 || k > 2) continue;
#pragma GCC unroll 4
      for (int s = 0; s < 4; ++s) {
        if (s == 0 && k == 2) continue;  // y[8..11]: zero
        const __m256i p =
            _mm256_mul_epu32(_mm256_set1_epi32(static_cast<int>(x[4 * a + s])), ys[s][k]);
        lo = _mm256_add_epi64(lo, _mm256_and_si256(p, mask));
        hi = _mm256_add_epi64(hi, _mm256_srli_epi64(p, 32));
      }
    }
    // Lanes 3, 0, 1, 2 of hi; lane 0 then takes lane 3 of the quad below.
    const __m256i rotated = _mm256_permute4x64_epi64(hi, 0x93);
    const __m256i up = _mm256_blend_epi32(rotated, below, 0x03);
    below = rotated;
    _mm256_store_si256(reinterpret_cast<__m256i *>(col + 8 * q), _mm256_add_epi64(lo, up));
  }
  // The product is below 2^512: nothing is left above column 15.
  u32 carry = 0;
#pragma GCC unroll 16
  for (int c = 0; c < 16; ++c) {
    const unsigned char cf = _addcarry_u32(0, col[2 * c], carry, &t[c]);
    carry = col[2 * c + 1] + cf;
  }
}

Mont8ProductFn mont8_product_engine() {
  // Where a column sum fits no general register pair, the vector lanes
  // are faster than carry chains through memory.
  static const Mont8ProductFn engine = sizeof(void *) != 4 ? mont8_product_portable
                                       : cpu_facts().avx2  ? mont8_product_avx2
                                       : cpu_facts().sse2  ? mont8_product_sse2
                                                           : mont8_product_portable;
  return engine;
}

void mont8_reduce_sm2_portable(const u32 *t, u32 *r) {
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

#if defined(__i386__)
// The same steps as the portable form, one column at a time in the general
// registers: eax gathers the column's terms, ecx what they carry (signed),
// edx hands the carry to the next column (ebx its sign). esi is t, then r;
// edi points at the working words m[0..8), the result s[0..8) and s - p,
// which are cleared before the end. The compiler kept each 64-bit column
// sum in a register pair spilled word by word.
#define HB_COLUMN(t_off) "movl " #t_off "(%%esi), %%eax\n\txorl %%ecx, %%ecx\n\t"
#define HB_PLUS(m_off) "addl " #m_off "(%%edi), %%eax\n\tadcl $0, %%ecx\n\t"
#define HB_MINUS(m_off) "subl " #m_off "(%%edi), %%eax\n\tsbbl $0, %%ecx\n\t"
// The carry comes in last, so that only two instructions per column wait
// for the column before.
#define HB_STORE(w_off)                                                                \
  "movl %%edx, %%ebx\n\tsarl $31, %%ebx\n\taddl %%edx, %%eax\n\tadcl %%ebx, %%ecx\n\t" \
  "movl %%eax, " #w_off "(%%edi)\n\tmovl %%ecx, %%edx\n\t"
#define HB_LESS_P(op, p_word, s_off, d_off)                                            \
  "movl " #s_off "(%%edi), %%eax\n\t" op " $" #p_word ", %%eax\n\tmovl %%eax, " #d_off \
  "(%%edi)"                                                                            \
  "\n\t"
#define HB_CHOOSE(s_off, d_off, r_off)            \
  "movl " #s_off "(%%edi), %%eax\n\tmovl " #d_off \
  "(%%edi), %%ecx\n\txorl %%ecx, %%eax\n\t"       \
  "andl %%ebx, %%eax\n\txorl %%ecx, %%eax\n\tmovl %%eax, " #r_off "(%%esi)\n\t"
// Clears two working words (a call to memset costs more than the reduction).
#define HB_CLEAR(off) "movl %%ebx, " #off "(%%edi)\n\tmovl %%ebx, " #off "+4(%%edi)\n\t"

void mont8_reduce_sm2_i386(const u32 *t, u32 *r) {
  u32 w[24];
  const u32 *source = t;  // esi: changed to r inside
  __asm__ __volatile__(
      // m0 = t0, m1 = t1, no carry.
      "movl (%%esi), %%eax\n\tmovl %%eax, (%%edi)\n\t"
      "movl 4(%%esi), %%eax\n\tmovl %%eax, 4(%%edi)\n\txorl %%edx, %%edx\n\t"
      // Word j: t[j] + m[j - 8] + m[j - 2] - m[j - 3] - m[j - 7] + carry.
      HB_COLUMN(8) HB_PLUS(0) HB_STORE(8)                                         // m2
      HB_COLUMN(12) HB_PLUS(4) HB_MINUS(0) HB_STORE(12)                           // m3
      HB_COLUMN(16) HB_PLUS(8) HB_MINUS(4) HB_STORE(16)                           // m4
      HB_COLUMN(20) HB_PLUS(12) HB_MINUS(8) HB_STORE(20)                          // m5
      HB_COLUMN(24) HB_PLUS(16) HB_MINUS(12) HB_STORE(24)                         // m6
      HB_COLUMN(28) HB_PLUS(20) HB_MINUS(16) HB_MINUS(0) HB_STORE(28)             // m7
      HB_COLUMN(32) HB_PLUS(0) HB_PLUS(24) HB_MINUS(20) HB_MINUS(4) HB_STORE(32)  // s0
      HB_COLUMN(36) HB_PLUS(4) HB_PLUS(28) HB_MINUS(24) HB_MINUS(8) HB_STORE(36)  // s1
      HB_COLUMN(40) HB_PLUS(8) HB_MINUS(28) HB_MINUS(12) HB_STORE(40)             // s2
      HB_COLUMN(44) HB_PLUS(12) HB_MINUS(16) HB_STORE(44)                         // s3
      HB_COLUMN(48) HB_PLUS(16) HB_MINUS(20) HB_STORE(48)                         // s4
      HB_COLUMN(52) HB_PLUS(20) HB_MINUS(24) HB_STORE(52)                         // s5
      HB_COLUMN(56) HB_PLUS(24) HB_MINUS(28) HB_STORE(56)                         // s6
      HB_COLUMN(60) HB_PLUS(28) HB_STORE(60)                                      // s7
      // edx is the top word, 0 or 1. s - p, word by word with the borrow.
      // clang-format off
      HB_LESS_P("subl", -1, 32, 64) HB_LESS_P("sbbl", -1, 36, 68)
      HB_LESS_P("sbbl", 0, 40, 72) HB_LESS_P("sbbl", -1, 44, 76)
      HB_LESS_P("sbbl", -1, 48, 80) HB_LESS_P("sbbl", -1, 52, 84)
      HB_LESS_P("sbbl", -1, 56, 88) HB_LESS_P("sbbl", -2, 60, 92)
      // Keep s (all ones) when it borrowed and there is no top word; esi
      // becomes r.
      "sbbl %%ebx, %%ebx\n\tdecl %%edx\n\tandl %%edx, %%ebx\n\tmovl %[r], %%esi\n\t"
      HB_CHOOSE(32, 64, 0) HB_CHOOSE(36, 68, 4) HB_CHOOSE(40, 72, 8) HB_CHOOSE(44, 76, 12)
      HB_CHOOSE(48, 80, 16) HB_CHOOSE(52, 84, 20) HB_CHOOSE(56, 88, 24) HB_CHOOSE(60, 92, 28)
      "xorl %%ebx, %%ebx\n\t"
      HB_CLEAR(0) HB_CLEAR(8) HB_CLEAR(16) HB_CLEAR(24) HB_CLEAR(32) HB_CLEAR(40)
      HB_CLEAR(48) HB_CLEAR(56) HB_CLEAR(64) HB_CLEAR(72) HB_CLEAR(80) HB_CLEAR(88)
      // clang-format on
      : "+S"(source)
      : "D"(w), [r] "m"(r)
      : "eax", "ebx", "ecx", "edx", "memory", "cc");
}
#undef HB_COLUMN
#undef HB_PLUS
#undef HB_MINUS
#undef HB_STORE
#undef HB_LESS_P
#undef HB_CHOOSE
#undef HB_CLEAR
#endif

void mont8_reduce_sm2(const u32 *t, u32 *r) {
#if defined(__i386__)
  mont8_reduce_sm2_i386(t, r);
#else
  mont8_reduce_sm2_portable(t, r);
#endif
}
