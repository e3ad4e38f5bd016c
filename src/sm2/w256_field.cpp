#include "sm2/w256_field.h"

#include "frame/scratch.h"
#include "sm2/w256_engine.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

}  // namespace

#if defined(__SIZEOF_INT128__)
namespace {

using u128 = unsigned __int128;

// -m^-1 mod 2^64 by Newton's steps from m0 itself (right modulo 2^3).
constexpr u64 ndash64(const u32 *m) {
  const u64 m0 = static_cast<u64>(m[0]) | (static_cast<u64>(m[1]) << 32);
  u64 x = m0;
  for (int i = 0; i < 5; ++i) x *= 2 - m0 * x;
  return 0 - x;
}

constexpr u64 p_ndash64 = ndash64(w256_p_words), n_ndash64 = ndash64(w256_n_words);

}  // namespace

// Word-serial Montgomery product on four 64-bit words (the product and the
// reduction interleaved row by row): t stays below 2m, one masked
// subtraction ends it. The same number as the 32-bit form below.
void w256_mont_mul(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
                   const W256Modulus &M) {
  u64 A[4], B[4], m[4];
  for (int i = 0; i < 4; ++i) {
    A[i] = static_cast<u64>(a[2 * i]) | (static_cast<u64>(a[2 * i + 1]) << 32);
    B[i] = static_cast<u64>(b[2 * i]) | (static_cast<u64>(b[2 * i + 1]) << 32);
    m[i] = static_cast<u64>(M.m[2 * i]) | (static_cast<u64>(M.m[2 * i + 1]) << 32);
  }
  const u64 nd = M.m == w256_p_words ? p_ndash64 : n_ndash64;
  u64 t[6] = {0};
  for (int i = 0; i < 4; ++i) {
    u128 c = 0;
    for (int j = 0; j < 4; ++j) {
      c += static_cast<u128>(A[j]) * B[i] + t[j];
      t[j] = static_cast<u64>(c);
      c >>= 64;
    }
    c += t[4];
    t[4] = static_cast<u64>(c);
    t[5] = static_cast<u64>(c >> 64);
    const u64 q = t[0] * nd;
    c = (static_cast<u128>(q) * m[0] + t[0]) >> 64;
    for (int j = 1; j < 4; ++j) {
      c += static_cast<u128>(q) * m[j] + t[j];
      t[j - 1] = static_cast<u64>(c);
      c >>= 64;
    }
    c += t[4];
    t[3] = static_cast<u64>(c);
    t[4] = t[5] + static_cast<u64>(c >> 64);
  }
  u32 w[8];
  for (int i = 0; i < 4; ++i) {
    w[2 * i] = static_cast<u32>(t[i]);
    w[2 * i + 1] = static_cast<u32>(t[i] >> 32);
  }
  w256_reduce_once(r, w, static_cast<u32>(t[4]), M.m);
}
#else
// Word-serial Montgomery product (the product and the reduction interleaved
// row by row): t stays below 2m, one masked subtraction ends it.
void w256_mont_mul(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
                   const W256Modulus &M) {
  const u32 *m = M.m;
  u32 t[10] = {0};
  for (int i = 0; i < 8; ++i) {
    u64 c = 0;
    for (int j = 0; j < 8; ++j) {
      c += static_cast<u64>(a[j]) * b[i] + t[j];
      t[j] = static_cast<u32>(c);
      c >>= 32;
    }
    c += t[8];
    t[8] = static_cast<u32>(c);
    t[9] = static_cast<u32>(c >> 32);
    const u32 q = t[0] * M.ndash;
    c = (static_cast<u64>(q) * m[0] + t[0]) >> 32;
    for (int j = 1; j < 8; ++j) {
      c += static_cast<u64>(q) * m[j] + t[j];
      t[j - 1] = static_cast<u32>(c);
      c >>= 32;
    }
    c += t[8];
    t[7] = static_cast<u32>(c);
    t[8] = t[9] + static_cast<u32>(c >> 32);
  }
  w256_reduce_once(r, t, t[8], m);
}
#endif

void w256_mont_add(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
                   const W256Modulus &M) {
  u32 t[8];
  const u32 carry = w256_add(t, a, b);
  w256_reduce_once(r, t, carry, M.m);
}

void w256_mont_sub(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b,
                   const W256Modulus &M) {
  u32 t[8];
  const u32 borrow = w256_sub(t, a, b);
  // Add m back where the difference went below zero.
  (void)w256_add_masked(r, t, M.m, 0u - borrow);
}

void w256_mont_enter(std::uint32_t *r, const std::uint32_t *a, const W256Modulus &M) {
  w256_mont_mul(r, a, M.rr, M);
}

void w256_mont_leave(std::uint32_t *r, const std::uint32_t *a, const W256Modulus &M) {
  static constexpr u32 one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  w256_mont_mul(r, a, one, M);
}

void w256_p_mul(Sm2Engine engine, std::uint32_t *r, const std::uint32_t *a,
                const std::uint32_t *b) {
  W256_DISPATCH(engine, w256_p_mul, (r, a, b));
}

void w256_p_sqr(Sm2Engine engine, std::uint32_t *r, const std::uint32_t *a) {
  W256_DISPATCH(engine, w256_p_sqr, (r, a));
}

void w256_p_add(Sm2Engine engine, std::uint32_t *r, const std::uint32_t *a,
                const std::uint32_t *b) {
  W256_DISPATCH(engine, w256_p_add, (r, a, b));
}

void w256_p_times(Sm2Engine engine, std::uint32_t *r, const std::uint32_t *a, std::uint32_t k) {
  W256_DISPATCH(engine, w256_p_times, (r, a, k));
}

void w256_p_sub(Sm2Engine engine, std::uint32_t *r, const std::uint32_t *a,
                const std::uint32_t *b) {
  W256_DISPATCH(engine, w256_p_sub, (r, a, b));
}

void w256_n_mul(Sm2Engine engine, std::uint32_t *r, const std::uint32_t *a,
                const std::uint32_t *b) {
  W256_DISPATCH(engine, w256_n_mul, (r, a, b));
}

#if !defined(__SIZEOF_INT128__)
namespace {

// A column sum: up to sixteen 64-bit products and the carry of the column
// before, below 2^69, in a 64-bit word and the carries out of it.
struct Column {
  std::uint64_t lo = 0;
  std::uint32_t hi = 0;  // carries out of lo
  void add(std::uint64_t t) {
    lo += t;
    hi += lo < t ? 1u : 0u;
  }
  void add(const Column &o) {
    add(o.lo);
    hi += o.hi;
  }
  void twice() {
    hi = (hi << 1) | static_cast<std::uint32_t>(lo >> 63);
    lo <<= 1;
  }
  std::uint32_t low() const { return static_cast<std::uint32_t>(lo); }
  void next() {
    lo = (lo >> 32) | (static_cast<std::uint64_t>(hi) << 32);
    hi = 0;
  }
};

}  // namespace

void w256_p_product_portable(const u32 *x, const u32 *y, u32 *t) {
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

void w256_p_reduce_portable(const u32 *t, u32 *r) {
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
    borrow += static_cast<i64>(s[i]) - w256_p_words[i];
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

void w256_p_reduce_i386(const u32 *t, u32 *r) {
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

void w256_n_reduce(const u32 *t_in, u32 *r) {
  u32 t[16];
  for (int i = 0; i < 16; ++i) t[i] = t_in[i];
  u32 top = 0;
  for (int i = 0; i < 8; ++i) {
    const u32 m = t[i] * w256_n.ndash;
    u64 c = 0;
    for (int j = 0; j < 8; ++j) {
      c += static_cast<u64>(m) * w256_n_words[j] + t[i + j];
      t[i + j] = static_cast<u32>(c);
      c >>= 32;
    }
    const u64 s = static_cast<u64>(t[i + 8]) + c + top;
    t[i + 8] = static_cast<u32>(s);
    top = static_cast<u32>(s >> 32);
  }
  // Below 2n: one subtraction at most.
  w256_reduce_once(r, t + 8, top, w256_n_words);
  secure_wipe(t, sizeof t);
}

void w256_p_reduce(const u32 *t, u32 *r) {
#if defined(__i386__)
  w256_p_reduce_i386(t, r);
#else
  w256_p_reduce_portable(t, r);
#endif
}
#endif
