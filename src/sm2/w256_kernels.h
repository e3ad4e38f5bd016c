// The algorithms on eight-word numbers, written once over a field type F
// and instantiated per engine (w256_engine_*.cpp): F::mul(r, a, b),
// F::sqr(r, a), F::add(r, a, b) and F::sub(r, a, b) over p in Montgomery
// form, r free to be an operand. Included only by the files that instantiate
// them; everything is inlined into each engine's entry points, so that an
// engine with target attributes runs its own instructions throughout.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/scratch.h"
#include "sm2/jacobian_double.h"
#include "sm2/sm2_base_table.h"
#include "sm2/w256.h"
#include "sm2/w256_field.h"
#include "sm2/w256_inverse.h"

#define W256_INLINE [[gnu::always_inline]] inline

namespace w256k {
namespace {  // each engine file its own copy: the same names, other instructions

using u32 = std::uint32_t;
using u64 = std::uint64_t;

inline constexpr u32 zero8[8] = {0};

// ---- Fields over p --------------------------------------------------------

#if defined(__SIZEOF_INT128__)
using u128 = unsigned __int128;
// The carry intrinsics' word type.
using w64 = unsigned long long;

inline constexpr w64 p64[4] = {0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFF00000000u, 0xFFFFFFFFFFFFFFFFu,
                               0xFFFFFFFEFFFFFFFFu};

// Four 64-bit words over the eight 32-bit ones (the same bytes on this
// little-endian target).
W256_INLINE void load4(w64 *w, const u32 *a) { std::memcpy(w, a, 32); }
W256_INLINE void store4(u32 *r, const w64 *w) { std::memcpy(r, w, 32); }

// r = t - p when top:t is p or more (below 2p), else t.
W256_INLINE void reduce_once4(u32 *r, const w64 *t, w64 top) {
  w64 d[4];
  unsigned char b = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) b = _subborrow_u64(b, t[i], p64[i], &d[i]);
  const w64 keep_mask = 0 - static_cast<w64>(b & ~top & 1u);
  w64 w[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) w[i] = (t[i] & keep_mask) | (d[i] & ~keep_mask);
  store4(r, w);
}

// r = t / 2^256 mod p for t[0..8) below p 2^256. p's 64-bit words are
// 2^64 - 1, 2^64 - 2^32, 2^64 - 1 and 2^64 - 2^32 - 1, and -p^-1 = 1 mod
// 2^64: each step's multiplier is the running low word q, and q times a
// word of p is a shift and a subtraction.
W256_INLINE void reduce4(w64 *t, u32 *r) {
  w64 carry = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const w64 q = t[i];
    const u128 q64 = static_cast<u128>(q) << 64, q32 = static_cast<u128>(q) << 32;
    // q (2^64 - 1) + t[i] = q 2^64: the low word clears and carries q.
    u128 c = static_cast<u128>(q) + (q64 - q32) + t[i + 1];
    t[i + 1] = static_cast<w64>(c);
    c >>= 64;
    c += (q64 - q) + t[i + 2];
    t[i + 2] = static_cast<w64>(c);
    c >>= 64;
    c += (q64 - q32 - q) + t[i + 3];
    t[i + 3] = static_cast<w64>(c);
    c >>= 64;
    c += static_cast<u128>(t[i + 4]) + carry;
    t[i + 4] = static_cast<w64>(c);
    carry = static_cast<w64>(c >> 64);
  }
  // Below 2p: one subtraction at most.
  reduce_once4(r, t + 4, carry);
}

// The 512-bit product of a and b: rows of 64 x 64-bit products.
W256_INLINE void product4(w64 *t, const w64 *A, const w64 *B) {
  u128 c = 0;
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    c += static_cast<u128>(A[0]) * B[j];
    t[j] = static_cast<w64>(c);
    c >>= 64;
  }
  t[4] = static_cast<w64>(c);
#pragma GCC unroll 3
  for (int i = 1; i < 4; ++i) {
    c = 0;
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      c += static_cast<u128>(A[i]) * B[j] + t[i + j];
      t[i + j] = static_cast<w64>(c);
      c >>= 64;
    }
    t[i + 4] = static_cast<w64>(c);
  }
}

#if defined(__x86_64__)
// The same product with MULX (no flags) and two carry chains, ADCX for the
// low halves of a row and ADOX for the high halves, the sum in r8..r15.
// Plain instructions in asm, so no target attribute is needed: the engine is
// chosen only where the CPU has BMI2 and ADX. No carry leaves word i + 4
// of row i: after it the sum is below 2^(64(i+5)).
#define W256_ROW(i, t0, t1, t2, t3, t4)                                            \
  "movq " #i                                                                       \
  "*8(%%rsi), %%rdx\n\t"                                                           \
  "xorl %%" #t4 "d, %%" #t4                                                        \
  "d\n\t"                                                                          \
  "xorl %%ecx, %%ecx\n\t"                                                          \
  "mulxq 0(%%rdi), %%rax, %%rbx\n\tadcxq %%rax, %%" #t0 "\n\tadoxq %%rbx, %%" #t1  \
  "\n\t"                                                                           \
  "mulxq 8(%%rdi), %%rax, %%rbx\n\tadcxq %%rax, %%" #t1 "\n\tadoxq %%rbx, %%" #t2  \
  "\n\t"                                                                           \
  "mulxq 16(%%rdi), %%rax, %%rbx\n\tadcxq %%rax, %%" #t2 "\n\tadoxq %%rbx, %%" #t3 \
  "\n\t"                                                                           \
  "mulxq 24(%%rdi), %%rax, %%rbx\n\tadcxq %%rax, %%" #t3 "\n\tadoxq %%rbx, %%" #t4 \
  "\n\t"                                                                           \
  "adcxq %%rcx, %%" #t4 "\n\t"
// One step of the Montgomery reduction by p's shape on a window of four
// words (w0 = q, w1, w2, w3), -p^-1 = 1 mod 2^64: t + q p clears w0 and, as
// p + 1 = 2^64 c with c = 2^192 - 2^160 - 2^32 + 1, adds q c = (q, 0, 0, q)
// - (L, H, L, H) (L = q << 32, H = q >> 32, words from the low one) to
// w1, w2, w3 and a new top word in q's register (the shift count 32 in rcx):
// an addition chain, then a subtraction chain. The window's value afterwards, (w1, w2, w3) + q c,
// is below 2^256, so both chains may wrap: the result modulo 2^256 is exact.
#define W256_REDUCE(q, w1, w2, w3)                                                               \
  "shlxq %%rcx, %%" #q ", %%rax\n\tshrxq %%rcx, %%" #q                                           \
  ", %%rbx\n\t"                                                                                  \
  "addq %%" #q ", %%" #w1 "\n\tadcq $0, %%" #w2 "\n\tadcq $0, %%" #w3 "\n\tadcq $0, %%" #q       \
  "\n\t"                                                                                         \
  "subq %%rax, %%" #w1 "\n\tsbbq %%rbx, %%" #w2 "\n\tsbbq %%rax, %%" #w3 "\n\tsbbq %%rbx, %%" #q \
  "\n\t"
// The rows of the product a b (a in rsi, b in rdi) into r8..r15: row 0
// with one carry chain, the others with two.
#define W256_PRODUCT                                                                            \
  "movq 0(%%rsi), %%rdx\n\t"                                                                    \
  "mulxq 0(%%rdi), %%r8, %%r9\n\t"                                                              \
  "mulxq 8(%%rdi), %%rax, %%r10\n\t"                                                            \
  "addq %%rax, %%r9\n\t"                                                                        \
  "mulxq 16(%%rdi), %%rax, %%r11\n\t"                                                           \
  "adcq %%rax, %%r10\n\t"                                                                       \
  "mulxq 24(%%rdi), %%rax, %%r12\n\t"                                                           \
  "adcq %%rax, %%r11\n\t"                                                                       \
  "adcq $0, %%r12\n\t" W256_ROW(1, r9, r10, r11, r12, r13) W256_ROW(2, r10, r11, r12, r13, r14) \
      W256_ROW(3, r11, r12, r13, r14, r15)
// The square of a (in rsi) into r8..r15: the six cross products once
// (a0 a1..a3, a1 a2..a3, a2 a3), doubled, then the four squares on the
// diagonal.
#define W256_SQUARE                                                               \
  "movq 0(%%rsi), %%rdx\n\t"                                                      \
  "mulxq 8(%%rsi), %%r9, %%r10\n\t"                                               \
  "mulxq 16(%%rsi), %%rax, %%r11\n\t"                                             \
  "addq %%rax, %%r10\n\t"                                                         \
  "mulxq 24(%%rsi), %%rax, %%r12\n\t"                                             \
  "adcq %%rax, %%r11\n\t"                                                         \
  "adcq $0, %%r12\n\t"                                                            \
  "movq 8(%%rsi), %%rdx\n\t"                                                      \
  "xorl %%ecx, %%ecx\n\t"                                                         \
  "mulxq 16(%%rsi), %%rax, %%rbx\n\tadcxq %%rax, %%r11\n\tadoxq %%rbx, %%r12\n\t" \
  "mulxq 24(%%rsi), %%rax, %%r13\n\tadcxq %%rax, %%r12\n\t"                       \
  "adoxq %%rcx, %%r13\n\tadcxq %%rcx, %%r13\n\t"                                  \
  "movq 16(%%rsi), %%rdx\n\t"                                                     \
  "mulxq 24(%%rsi), %%rax, %%r14\n\t"                                             \
  "addq %%rax, %%r13\n\tadcq $0, %%r14\n\t"                                       \
  "xorl %%r15d, %%r15d\n\t"                                                       \
  "addq %%r9, %%r9\n\tadcq %%r10, %%r10\n\tadcq %%r11, %%r11\n\t"                 \
  "adcq %%r12, %%r12\n\tadcq %%r13, %%r13\n\tadcq %%r14, %%r14\n\t"               \
  "adcq $0, %%r15\n\t"                                                            \
  "movq 0(%%rsi), %%rdx\n\tmulxq %%rdx, %%r8, %%rax\n\taddq %%rax, %%r9\n\t"      \
  "movq 8(%%rsi), %%rdx\n\tmulxq %%rdx, %%rax, %%rbx\n\t"                         \
  "adcq %%rax, %%r10\n\tadcq %%rbx, %%r11\n\t"                                    \
  "movq 16(%%rsi), %%rdx\n\tmulxq %%rdx, %%rax, %%rbx\n\t"                        \
  "adcq %%rax, %%r12\n\tadcq %%rbx, %%r13\n\t"                                    \
  "movq 24(%%rsi), %%rdx\n\tmulxq %%rdx, %%rax, %%rbx\n\t"                        \
  "adcq %%rax, %%r14\n\tadcq %%rbx, %%r15\n\t"
// The last step of every operation over p: the value s0..s3 with its top
// word (0 or 1) below 2p, minus p into d0..d3 (p's words 0 and 2 are all
// ones, words 1 and 3 the operands p1 and p3), kept by CMOV unless the whole
// subtraction borrowed, then stored through r. Operands are spelt as the
// asm block names them ("%%r8" or "%[s0]").
#define W256_KEEP_BELOW_P_AND_STORE(s0, s1, s2, s3, d0, d1, d2, d3, top, r)                        \
  "movq " s0 ", " d0 "\n\tmovq " s1 ", " d1 "\n\tmovq " s2 ", " d2 "\n\tmovq " s3 ", " d3          \
  "\n\t"                                                                                           \
  "subq $-1, " d0 "\n\tsbbq %[p1], " d1 "\n\tsbbq $-1, " d2 "\n\tsbbq %[p3], " d3                  \
  "\n\t"                                                                                           \
  "sbbq $0, " top                                                                                  \
  "\n\t"                                                                                           \
  "cmovncq " d0 ", " s0 "\n\tcmovncq " d1 ", " s1 "\n\tcmovncq " d2 ", " s2 "\n\tcmovncq " d3      \
  ", " s3                                                                                          \
  "\n\t"                                                                                           \
  "movq " s0 ", 0(" r ")\n\tmovq " s1 ", 8(" r ")\n\tmovq " s2 ", 16(" r ")\n\tmovq " s3 ", 24(" r \
  ")\n\t"
// The reduction over p of t = r8..r15: four steps on the window of the low
// words (it returns to r8..r11), then the high words added (the sum, below
// 2p, with its carry in rsi), then one subtraction of p kept by CMOV when it
// did not borrow. The result in r8..r11, stored through the output pointer
// (back from xmm15 into rdi, free once the rows are done).
#define W256_P_REDUCTION \
  "movq %%xmm15, %%rdi\n\tmovl $32, %%ecx\n\t"                                                                    \
  W256_REDUCE(r8, r9, r10, r11)                                                             \
  W256_REDUCE(r9, r10, r11, r8)                                                             \
  W256_REDUCE(r10, r11, r8, r9)                                                             \
  W256_REDUCE(r11, r8, r9, r10)                                                             \
  "xorl %%esi, %%esi\n\t"                                                                   \
  "addq %%r12, %%r8\n\tadcq %%r13, %%r9\n\tadcq %%r14, %%r10\n\tadcq %%r15, %%r11\n\t"      \
  "adcq $0, %%rsi\n\t" W256_KEEP_BELOW_P_AND_STORE("%%r8", "%%r9", "%%r10", "%%r11", "%%rax",  \
                                                 "%%rbx", "%%rcx", "%%rdx", "%%rsi", "%%rdi")

// r = a b / 2^256 mod p: the rows, the reduction by p's shape, the result
// stored from the registers (r may be a or b: it is written last). The
// operands are read in place as 64-bit words (little-endian words of the
// same bytes); the output pointer waits in xmm15, as every general register
// is in use (and the frame pointer may be taken).
W256_INLINE void mont_mul_mulx(u32 *r, const u32 *a, const u32 *b) {
  __asm__ volatile("movq %%rcx, %%xmm15\n\t" W256_PRODUCT W256_P_REDUCTION
                   : "+S"(a), "+D"(b), "+c"(r)
                   : [p1] "m"(p64[1]), [p3] "m"(p64[3])
                   : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15",
                     "xmm15", "cc", "memory");
}

// r = a^2 / 2^256 mod p: ten products instead of sixteen.
W256_INLINE void mont_sqr_mulx(u32 *r, const u32 *a) {
  __asm__ volatile("movq %%rcx, %%xmm15\n\t" W256_SQUARE W256_P_REDUCTION
                   : "+S"(a), "+c"(r)
                   : [p1] "m"(p64[1]), [p3] "m"(p64[3])
                   : "rax", "rbx", "rdx", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "r14",
                     "r15", "xmm15", "cc", "memory");
}
#undef W256_REDUCE
#undef W256_SQUARE
#undef W256_P_REDUCTION

inline constexpr w64 n64[4] = {0x53BBF40939D54123u, 0x7203DF6B21C6052Bu, 0xFFFFFFFFFFFFFFFFu,
                               0xFFFFFFFEFFFFFFFFu};
inline constexpr w64 n_ndash64 = 0x327F9E8872350975u;  // -n^-1 mod 2^64

// One Montgomery step modulo n: q = t_i (-n^-1) mod 2^64, t += q n 2^(64i)
// with the low halves on the ADCX chain and the high halves on the ADOX
// chain; both carries then run on through the words above (rest).
#define W256_NSTEP(t0, t1, t2, t3, t4)                                         \
  "movq %%" #t0                                                                \
  ", %%rdx\n\timulq %[nd], %%rdx\n\txorl %%ecx, %%ecx\n\t"                     \
  "mulxq %[n0], %%rax, %%rbx\n\tadcxq %%rax, %%" #t0 "\n\tadoxq %%rbx, %%" #t1 \
  "\n\t"                                                                       \
  "mulxq %[n1], %%rax, %%rbx\n\tadcxq %%rax, %%" #t1 "\n\tadoxq %%rbx, %%" #t2 \
  "\n\t"                                                                       \
  "mulxq %[n2], %%rax, %%rbx\n\tadcxq %%rax, %%" #t2 "\n\tadoxq %%rbx, %%" #t3 \
  "\n\t"                                                                       \
  "mulxq %[n3], %%rax, %%rbx\n\tadcxq %%rax, %%" #t3 "\n\tadoxq %%rbx, %%" #t4 \
  "\n\t"                                                                       \
  "adcxq %%rcx, %%" #t4 "\n\t"
#define W256_NCARRY(t) "adcxq %%rcx, %%" #t "\n\tadoxq %%rcx, %%" #t "\n\t"
// r = a b / 2^256 mod n for a, b below n: the rows of mont_mul_mulx, four
// steps, one subtraction of n kept by CMOV when it did not borrow.
W256_INLINE void mont_mul_n_mulx(u32 *r, const w64 *A, const w64 *B) {
  // The result leaves in r12..r15: no memory operand needs a register.
  register w64 o0 asm("r12"), o1 asm("r13"), o2 asm("r14"), o3 asm("r15");
  __asm__(
      W256_PRODUCT "xorl %%edi, %%edi\n\t"  // and t8
      W256_NSTEP(r8, r9, r10, r11, r12) W256_NCARRY(r13) W256_NCARRY(r14) W256_NCARRY(r15)
          W256_NCARRY(rdi) W256_NSTEP(r9, r10, r11, r12, r13) W256_NCARRY(r14) W256_NCARRY(r15)
              W256_NCARRY(rdi) W256_NSTEP(r10, r11, r12, r13, r14) W256_NCARRY(r15) W256_NCARRY(rdi)
                  W256_NSTEP(r11, r12, r13, r14, r15) W256_NCARRY(rdi)
      // t8:r15..r12 is below 2n: minus n, kept unless it borrowed.
      "movq %%r12, %%rax\n\tmovq %%r13, %%rbx\n\tmovq %%r14, %%rcx\n\tmovq %%r15, %%rdx\n\t"
      "subq %[n0], %%rax\n\tsbbq %[n1], %%rbx\n\tsbbq %[n2], %%rcx\n\tsbbq %[n3], %%rdx\n\t"
      "sbbq $0, %%rdi\n\t"
      "cmovncq %%rax, %%r12\n\tcmovncq %%rbx, %%r13\n\tcmovncq %%rcx, %%r14\n\t"
      "cmovncq %%rdx, %%r15\n\t"
      : "=&r"(o0), "=&r"(o1), "=&r"(o2), "=&r"(o3), "+S"(A), "+D"(B)
      : [n0] "m"(n64[0]), [n1] "m"(n64[1]), [n2] "m"(n64[2]), [n3] "m"(n64[3]), [nd] "m"(n_ndash64)
      : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
  const w64 out[4] = {o0, o1, o2, o3};
  store4(r, out);
}
#undef W256_NSTEP
#undef W256_NCARRY
#undef W256_ROW
#undef W256_PRODUCT
#endif

// The square: the cross products once, doubled, then the diagonal.
W256_INLINE void square4(w64 *t, const w64 *A) {
  u128 c = 0;
#pragma GCC unroll 3
  for (int j = 1; j < 4; ++j) {
    c += static_cast<u128>(A[0]) * A[j];
    t[j] = static_cast<w64>(c);
    c >>= 64;
  }
  t[4] = static_cast<w64>(c);
  c = static_cast<u128>(A[1]) * A[2] + t[3];
  t[3] = static_cast<w64>(c);
  c >>= 64;
  c += static_cast<u128>(A[1]) * A[3] + t[4];
  t[4] = static_cast<w64>(c);
  t[5] = static_cast<w64>(c >> 64);
  c = static_cast<u128>(A[2]) * A[3] + t[5];
  t[5] = static_cast<w64>(c);
  t[6] = static_cast<w64>(c >> 64);
  t[7] = t[6] >> 63;
#pragma GCC unroll 5
  for (int i = 6; i > 1; --i) t[i] = (t[i] << 1) | (t[i - 1] >> 63);
  t[1] <<= 1;
  t[0] = 0;
  c = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    c += static_cast<u128>(A[i]) * A[i] + t[2 * i];
    t[2 * i] = static_cast<w64>(c);
    c >>= 64;
    c += t[2 * i + 1];
    t[2 * i + 1] = static_cast<w64>(c);
    c >>= 64;
  }
}

W256_INLINE void add4(u32 *r, const u32 *a, const u32 *b) {
  w64 A[4], B[4], s[4];
  load4(A, a);
  load4(B, b);
  unsigned char c = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) c = _addcarry_u64(c, A[i], B[i], &s[i]);
  reduce_once4(r, s, c);
}

W256_INLINE void sub4(u32 *r, const u32 *a, const u32 *b) {
  w64 A[4], B[4], d[4];
  load4(A, a);
  load4(B, b);
  unsigned char c = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) c = _subborrow_u64(c, A[i], B[i], &d[i]);
  // Below zero: p added back.
  const w64 add_mask = 0 - static_cast<w64>(c);
  c = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) c = _addcarry_u64(c, d[i], p64[i] & add_mask, &d[i]);
  store4(r, d);
}

// The 64-bit target's portable field; Wipe: clear the product's words
// (secret operands), not for verification's public ones.
template <bool Wipe = true>
struct FieldP64 {
  using Public = FieldP64<false>;
  W256_INLINE static void mul(u32 *r, const u32 *a, const u32 *b) {
    w64 A[4], B[4], t[8];
    load4(A, a);
    load4(B, b);
    product4(t, A, B);
    reduce4(t, r);
    if (Wipe) secure_wipe(t, sizeof t);
  }
  W256_INLINE static void sqr(u32 *r, const u32 *a) {
    w64 A[4], t[8];
    load4(A, a);
    square4(t, A);
    reduce4(t, r);
    if (Wipe) secure_wipe(t, sizeof t);
  }
  W256_INLINE static void add(u32 *r, const u32 *a, const u32 *b) { add4(r, a, b); }
  W256_INLINE static void sub(u32 *r, const u32 *a, const u32 *b) { sub4(r, a, b); }
};

#if defined(__x86_64__)
// r = a + b mod p for a, b below p in one asm block: the sum with its carry,
// the sum minus p, and the difference kept by CMOV unless the whole
// subtraction borrowed. Every word is loaded before any is stored, so r may
// be an operand.
W256_INLINE void add_p_asm(u32 *r, const u32 *a, const u32 *b) {
  w64 s0, s1, s2, s3, d0, d1, d2, d3, top;
  __asm__ volatile(
      "xorl %k[top], %k[top]\n\t"
      "movq 0(%[a]), %[s0]\n\tmovq 8(%[a]), %[s1]\n\tmovq 16(%[a]), %[s2]\n\tmovq 24(%[a]), "
      "%[s3]\n\t"
      "addq 0(%[b]), %[s0]\n\tadcq 8(%[b]), %[s1]\n\tadcq 16(%[b]), %[s2]\n\tadcq 24(%[b]), "
      "%[s3]\n\t"
      "adcq $0, %[top]\n\t" W256_KEEP_BELOW_P_AND_STORE("%[s0]", "%[s1]", "%[s2]", "%[s3]", "%[d0]",
                                                        "%[d1]", "%[d2]", "%[d3]", "%[top]", "%[r]")
      : [s0] "=&r"(s0), [s1] "=&r"(s1), [s2] "=&r"(s2), [s3] "=&r"(s3), [d0] "=&r"(d0),
        [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3), [top] "=&r"(top)
      : [a] "r"(a), [b] "r"(b), [r] "r"(r), [p1] "m"(p64[1]), [p3] "m"(p64[3])
      : "cc", "memory");
}

// r = a - b mod p for a, b below p: the difference, then p masked by its
// borrow added back (p's words 0 and 2 are all ones: the mask itself).
W256_INLINE void sub_p_asm(u32 *r, const u32 *a, const u32 *b) {
  w64 d0, d1, d2, d3, m, m1, m3;
  __asm__ volatile(
      "movq 0(%[a]), %[d0]\n\tmovq 8(%[a]), %[d1]\n\tmovq 16(%[a]), %[d2]\n\tmovq 24(%[a]), "
      "%[d3]\n\t"
      "subq 0(%[b]), %[d0]\n\tsbbq 8(%[b]), %[d1]\n\tsbbq 16(%[b]), %[d2]\n\tsbbq 24(%[b]), "
      "%[d3]\n\t"
      "sbbq %[m], %[m]\n\t"
      "movq %[m], %[m1]\n\tandq %[p1], %[m1]\n\tmovq %[m], %[m3]\n\tandq %[p3], %[m3]\n\t"
      "addq %[m], %[d0]\n\tadcq %[m1], %[d1]\n\tadcq %[m], %[d2]\n\tadcq %[m3], %[d3]\n\t"
      "movq %[d0], 0(%[r])\n\tmovq %[d1], 8(%[r])\n\tmovq %[d2], 16(%[r])\n\tmovq %[d3], "
      "24(%[r])\n\t"
      : [d0] "=&r"(d0), [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3), [m] "=&r"(m),
        [m1] "=&r"(m1), [m3] "=&r"(m3)
      : [a] "r"(a), [b] "r"(b), [r] "r"(r), [p1] "m"(p64[1]), [p3] "m"(p64[3])
      : "cc", "memory");
}

// r = k a mod p for a below p and a small k (2 to 8): the five-word product
// top 2^256 + w (top < k), then w + top (2^256 - p) with 2^256 - p = 2^224 +
// 2^96 - 2^64 + 1 (words 1, 2^32 - 1, 0, 2^32), which is below 2p with its
// carry, then one subtraction of p kept by CMOV when it did not borrow.
W256_INLINE void times_p_asm(u32 *r, const u32 *a, w64 k) {
  w64 w0, w1, w2, w3, h0, h1, h2, top, c;
  __asm__ volatile(
      "mulxq 0(%[a]), %[w0], %[h0]\n\tmulxq 8(%[a]), %[w1], %[h1]\n\t"
      "mulxq 16(%[a]), %[w2], %[h2]\n\tmulxq 24(%[a]), %[w3], %[top]\n\t"
      "addq %[h0], %[w1]\n\tadcq %[h1], %[w2]\n\tadcq %[h2], %[w3]\n\tadcq $0, %[top]\n\t"
      "movq %[top], %[h1]\n\tshlq $32, %[h1]\n\tmovq %[h1], %[h0]\n\tsubq %[top], %[h0]\n\t"
      "xorl %k[c], %k[c]\n\t"
      "addq %[top], %[w0]\n\tadcq %[h0], %[w1]\n\tadcq $0, %[w2]\n\tadcq %[h1], %[w3]\n\t"
      "adcq $0, %[c]\n\t" W256_KEEP_BELOW_P_AND_STORE("%[w0]", "%[w1]", "%[w2]", "%[w3]", "%[h0]",
                                                      "%[h1]", "%[h2]", "%[top]", "%[c]", "%[r]")
      : [w0] "=&r"(w0), [w1] "=&r"(w1), [w2] "=&r"(w2), [w3] "=&r"(w3), [h0] "=&r"(h0),
        [h1] "=&r"(h1), [h2] "=&r"(h2), [top] "=&r"(top), [c] "=&r"(c), "+d"(k)
      : [a] "r"(a), [r] "r"(r), [p1] "m"(p64[1]), [p3] "m"(p64[3])
      : "cc", "memory");
}

#undef W256_KEEP_BELOW_P_AND_STORE

// MULX, ADCX and ADOX: only where the CPU has BMI2 and ADX. Every
// operation is one asm block from the operands' memory to the result's.
struct FieldP64Adx {
  using Public = FieldP64Adx;  // no product words outside the registers
  W256_INLINE static void mul(u32 *r, const u32 *a, const u32 *b) { mont_mul_mulx(r, a, b); }
  W256_INLINE static void sqr(u32 *r, const u32 *a) { mont_sqr_mulx(r, a); }
  W256_INLINE static void add(u32 *r, const u32 *a, const u32 *b) { add_p_asm(r, a, b); }
  W256_INLINE static void sub(u32 *r, const u32 *a, const u32 *b) { sub_p_asm(r, a, b); }
  W256_INLINE static void times(u32 *r, const u32 *a, u32 k) { times_p_asm(r, a, k); }
};
// Products modulo n with the same instructions.
struct FieldNAdx {
  W256_INLINE static void mul(u32 *r, const u32 *a, const u32 *b) {
    w64 A[4], B[4];
    load4(A, a);
    load4(B, b);
    mont_mul_n_mulx(r, A, B);
  }
};
#endif
#endif  // __SIZEOF_INT128__

// Products modulo n row by row (w256_field.h), for every other engine.
struct FieldNRows {
  W256_INLINE static void mul(u32 *r, const u32 *a, const u32 *b) {
    w256_mont_mul(r, a, b, w256_n);
  }
};

// The 32-bit target's fields: the full product from an engine
// (w256_field.h's w256_p_product_*), then the reduction by p's shape.
template <void (*Product)(const u32 *, const u32 *, u32 *), bool Wipe = true>
struct FieldP32 {
  using Public = FieldP32<Product, false>;
  W256_INLINE static void mul(u32 *r, const u32 *a, const u32 *b) {
    u32 t[16];
    Product(a, b, t);
    w256_p_reduce(t, r);
    if (Wipe) secure_wipe(t, sizeof t);  // the product of secret operands
  }
  W256_INLINE static void sqr(u32 *r, const u32 *a) { mul(r, a, a); }
  W256_INLINE static void add(u32 *r, const u32 *a, const u32 *b) {
    u32 t[8];
    const u32 carry = w256_add(t, a, b);
    w256_reduce_once(r, t, carry, w256_p_words);
  }
  W256_INLINE static void sub(u32 *r, const u32 *a, const u32 *b) {
    const u32 borrow = w256_sub(r, a, b);
    (void)w256_add_masked(r, r, w256_p_words, 0u - borrow);
  }
};

// Products modulo n on the 32-bit target: the engine's full product, then
// the word-serial Montgomery reduction modulo n (w256_n_reduce).
template <void (*Product)(const u32 *, const u32 *, u32 *)>
struct FieldN32 {
  W256_INLINE static void mul(u32 *r, const u32 *a, const u32 *b) {
    u32 t[16];
    Product(a, b, t);
    w256_n_reduce(t, r);
    secure_wipe(t, sizeof t);
  }
};

// s = inv (k - r d) mod n. With one factor in Montgomery form a product is
// plain again: (r R) d / R = r d, and (t R) inv / R = t inv.
template <class FN>
W256_INLINE void sign_s(const u32 *inv, const u32 *d, const u32 *k, const u32 *r, u32 *s) {
  u32 rm[8], t[8];
  FN::mul(rm, r, w256_n_rr);
  FN::mul(t, rm, d);
  w256_mont_sub(t, k, t, w256_n);
  FN::mul(t, t, w256_n_rr);
  FN::mul(s, t, inv);
  secure_wipe(rm, sizeof rm);
  secure_wipe(t, sizeof t);
}

// ---- Points ---------------------------------------------------------------

struct Jacobian {
  u32 x[8], y[8], z[8];
};

W256_INLINE void select_point(Jacobian *r, const Jacobian &a, const Jacobian &b, u32 pick_mask) {
  w256_select(r->x, a.x, b.x, pick_mask);
  w256_select(r->y, a.y, b.y, pick_mask);
  w256_select(r->z, a.z, b.z, pick_mask);
}

// The last steps of the addition a + b (Jacobian, a = -3 not needed), from
// the differences H = U2 - U1 and R = S2 - S1: X3 = R^2 - H^3 - 2 U1 H^2,
// Y3 = R (U1 H^2 - X3) - S1 H^3, Z3 = Z1 Z2 H; the same steps for every
// value. bz null: b is affine (Z = 1). az is read before z is written, so
// the sum may take a's place.
template <class F>
W256_INLINE void add_points_tail(u32 *x, u32 *y, u32 *z, const u32 *az, const u32 *bz,
                                 const u32 *u1, u32 *s1, const u32 *h, const u32 *rr) {
  // Each step's inputs made a step or more before it where the formulas
  // allow, so that the processor overlaps the products.
  u32 hh[8], hhh[8], v[8], t[8], w[8];
  F::sqr(hh, h);
  F::sqr(t, rr);
  if (bz == nullptr) {
    F::mul(z, az, h);
  } else {
    F::mul(w, az, bz);
    F::mul(z, w, h);
  }
  F::mul(hhh, h, hh);
  F::mul(v, u1, hh);
  F::sub(t, t, hhh);
  F::mul(s1, s1, hhh);
  F::sub(t, t, v);
  F::sub(x, t, v);
  F::sub(t, v, x);
  F::mul(t, rr, t);
  F::sub(y, t, s1);
}

// U1, S1 (of a) and U2, S2 (of b) of the addition a + b. bz null: b is
// affine, which saves the products with its Z; bz2 and bz3 (or null): Z2^2
// and Z2^3 of b made once for many additions.
template <class F>
W256_INLINE void add_points_head(const u32 *ax, const u32 *ay, const u32 *az, const u32 *bx,
                                 const u32 *by, const u32 *bz, u32 *u1, u32 *s1, u32 *u2, u32 *s2,
                                 const u32 *bz2 = nullptr, const u32 *bz3 = nullptr) {
  u32 z1z1[8], z2z2[8];
  F::sqr(z1z1, az);
  F::mul(s2, by, az);
  if (bz == nullptr) {
    std::memcpy(u1, ax, 32);
    std::memcpy(s1, ay, 32);
  } else if (bz2 != nullptr) {
    F::mul(u1, ax, bz2);
    F::mul(s1, ay, bz3);
  } else {
    F::sqr(z2z2, bz);
    F::mul(u1, ax, z2z2);
    F::mul(s1, ay, bz);
    F::mul(s1, s1, z2z2);
  }
  F::mul(u2, bx, z1z1);
  F::mul(s2, s2, z1z1);
}

// r = a + b for distinct points a, b (neither at infinity, a != -b); the
// same steps for every value. bz_one: b is affine (Z = 1), which saves the
// products with its Z; it is a property of the call site, never of a value.
template <class F>
W256_INLINE void add_points(Jacobian *r, const Jacobian &a, const Jacobian &b, bool bz_one) {
  u32 u1[8], u2[8], s1[8], s2[8], h[8], rr[8];
  const u32 *bz = bz_one ? nullptr : b.z;
  add_points_head<F>(a.x, a.y, a.z, b.x, b.y, bz, u1, s1, u2, s2);
  F::sub(h, u2, u1);
  F::sub(rr, s2, s1);
  add_points_tail<F>(r->x, r->y, r->z, a.z, bz, u1, s1, h, rr);
}

// The accumulator's step: acc + T when T is used, T itself while acc is
// still the point at infinity; every case computed, one kept.
template <class F>
W256_INLINE void accumulate(Jacobian *acc, u32 *acc_infinity_mask, const Jacobian &T, u32 use_mask,
                            bool tz_one) {
  Jacobian sum;
  add_points<F>(&sum, *acc, T, tz_one);
  select_point(&sum, T, sum, *acc_infinity_mask);
  select_point(acc, sum, *acc, use_mask);
  *acc_infinity_mask &= ~use_mask;
  secure_wipe(&sum, sizeof sum);
}

// The affine form of a (Z^-1 by the divsteps of w256_inverse.h), zero for the point at infinity.
template <class F>
W256_INLINE void to_affine(const Jacobian &a, u32 infinity_mask, u32 *x, u32 *y) {
  u32 zi[8], zi2[8];
  w256_p_invert(zi, a.z);
  F::sqr(zi2, zi);
  F::mul(x, a.x, zi2);
  F::mul(zi2, zi2, zi);
  F::mul(y, a.y, zi2);
  w256_select(x, zero8, x, infinity_mask);
  w256_select(y, zero8, y, infinity_mask);
  secure_wipe(zi, sizeof zi);
  secure_wipe(zi2, sizeof zi2);
}

// The signed digit of window i of k (k below 2^256): bits wi - 1 .. wi + w - 1
// of k for the comb width w, recoded so that k = sum of d_i 2^(wi) with
// |d_i| <= 2^(w-1). Returns |d_i| and sets a mask that is all ones for a
// negative digit; arithmetic only (which bits are read follows i alone).
W256_INLINE u32 comb_digit(const u32 *k, int i, u32 *negative_mask) {
  constexpr int w = sm2_comb_width;
  // Word v of 2k: bit b of 2k is bit b - 1 of k.
  auto k2 = [k](int v) -> u64 {
    const u32 lo = v >= 1 && v <= 8 ? k[v - 1] >> 31 : 0;
    const u32 hi = v >= 0 && v <= 7 ? k[v] << 1 : 0;
    return hi | lo;
  };
  const int at = w * i;
  const u64 bits = (k2(at / 32) | (k2(at / 32 + 1) << 32)) >> (at % 32);
  const u32 window = static_cast<u32>(bits) & ((2u << w) - 1);
  const u32 top = window >> w;
  // The window's value without its top bit: 0 .. 2^(w-1).
  const u32 low = (window & 1u) + ((window >> 1) & ((1u << (w - 1)) - 1));
  *negative_mask = 0u - top;
  // A negative digit is low - 2^(w-1): its size is 2^(w-1) - low = ~low + 2^(w-1) + 1.
  return (low ^ *negative_mask) + (*negative_mask & ((1u << (w - 1)) + 1u));
}

// k G from the comb of sm2_base_table.h: one addition per signed window,
// each entry read by scanning the window's whole row. Returns the
// infinity mask (k = 0 mod n); x and y affine in Montgomery form.
template <class F>
W256_INLINE u32 mul_base(const u32 *k_in, u32 *x, u32 *y) {
  u32 k[8];
  std::memcpy(k, k_in, 32);
  w256_mont_reduce_once(k, w256_n);
  Jacobian acc{}, T{};
  std::memcpy(T.z, w256_p_one, 32);
  u32 infinity_mask = ~0u;
  // The sum of the windows below i is smaller than 2^(wi - 1) and not zero
  // once a digit was; T is at least 2^(wi) in size, and with k below n the
  // two never meet modulo n: acc is never T or -T.
  for (int i = 0; i < sm2_comb_windows; ++i) {
    u32 negative_mask;
    const u32 d = comb_digit(k, i, &negative_mask);
    std::memset(T.x, 0, 32);
    std::memset(T.y, 0, 32);
    for (u32 j = 1; j <= sm2_comb_entries; ++j) {
      const u32 hit_mask = w256_mask_equal(d, j);
      const u32 *e = sm2_base_table[i][j - 1];
      for (int w = 0; w < 8; ++w) {
        T.x[w] |= e[w] & hit_mask;
        T.y[w] |= e[8 + w] & hit_mask;
      }
    }
    u32 ny[8];
    F::sub(ny, zero8, T.y);
    w256_select(T.y, ny, T.y, negative_mask);
    accumulate<F>(&acc, &infinity_mask, T, w256_mask_nonzero(d), true);
  }
  to_affine<F>(acc, infinity_mask, x, y);
  secure_wipe(k, sizeof k);
  secure_wipe(&acc, sizeof acc);
  secure_wipe(&T, sizeof T);
  return infinity_mask;
}

W256_INLINE u32 nibble_at(const u32 *k, int i) { return (k[i / 8] >> (4 * (i % 8))) & 15u; }

// k P for an affine P (Montgomery form) of order n: a fixed window of four
// bits, four doublings and one addition per digit.
template <class F>
W256_INLINE u32 mul_point(const u32 *k_in, const u32 *px, const u32 *py, u32 *x, u32 *y) {
  u32 k[8];
  std::memcpy(k, k_in, 32);
  w256_mont_reduce_once(k, w256_n);
  // table[j] = j P for j = 1..15 (entry 0 unused); P has order n, so 2P..15P
  // are neither P nor -P and the additions meet no special case.
  Jacobian table[16]{};
  std::memcpy(table[1].x, px, 32);
  std::memcpy(table[1].y, py, 32);
  std::memcpy(table[1].z, w256_p_one, 32);
  table[2] = table[1];
  jacobian_double<F>(table[2].x, table[2].y, table[2].z);
  for (int j = 3; j <= 15; ++j) add_points<F>(&table[j], table[j - 1], table[1], true);
  Jacobian acc{}, T{};
  u32 infinity_mask = ~0u;
  for (int i = 63; i >= 0; --i) {
    for (int s = 0; s < 4; ++s) jacobian_double<F>(acc.x, acc.y, acc.z);
    const u32 d = nibble_at(k, i);
    T = Jacobian{};
    for (u32 j = 1; j <= 15; ++j) {
      const u32 hit_mask = w256_mask_equal(d, j);
      for (int w = 0; w < 8; ++w) {
        T.x[w] |= table[j].x[w] & hit_mask;
        T.y[w] |= table[j].y[w] & hit_mask;
        T.z[w] |= table[j].z[w] & hit_mask;
      }
    }
    // acc = 16 m P for the digits m above, and 16 m is neither d nor -d
    // modulo n for 0 < 16 m < n: no doubling case inside the addition.
    accumulate<F>(&acc, &infinity_mask, T, w256_mask_nonzero(d), false);
  }
  to_affine<F>(acc, infinity_mask, x, y);
  secure_wipe(k, sizeof k);
  secure_wipe(table, sizeof table);
  secure_wipe(&acc, sizeof acc);
  secure_wipe(&T, sizeof T);
  return infinity_mask;
}

// ---- Verification: public values, variable time ---------------------------

struct PublicPoint {
  u32 x[8], y[8], z[8];
  bool infinity;
};

inline bool is_zero(const u32 *a) { return w256_mask_zero(a) != 0; }

template <class F>
W256_INLINE void public_double(PublicPoint *a) {
  // Y = 0 has no point of order 2 on a curve of odd order: Z' = 2 Y Z stays
  // nonzero.
  if (!a->infinity) jacobian_double<F>(a->x, a->y, a->z);
}

// a += (bx, by, bz); bz null: b is affine (Z = 1); bz2 and bz3: bz^2 and
// bz^3 where the caller has them. Every case of the addition: either point
// at infinity, b = a (a doubling) and b = -a.
template <class F>
W256_INLINE void public_add(PublicPoint *a, const u32 *bx, const u32 *by, const u32 *bz,
                            const u32 *bz2 = nullptr, const u32 *bz3 = nullptr) {
  if (a->infinity) {
    std::memcpy(a->x, bx, 32);
    std::memcpy(a->y, by, 32);
    std::memcpy(a->z, bz != nullptr ? bz : w256_p_one, 32);
    a->infinity = false;
    return;
  }
  u32 u1[8], u2[8], s1[8], s2[8], h[8], rr[8];
  add_points_head<F>(a->x, a->y, a->z, bx, by, bz, u1, s1, u2, s2, bz2, bz3);
  F::sub(h, u2, u1);
  F::sub(rr, s2, s1);
  if (is_zero(h)) {
    if (is_zero(rr)) {
      public_double<F>(a);
    } else {
      a->infinity = true;
    }
    return;
  }
  add_points_tail<F>(a->x, a->y, a->z, a->z, bz, u1, s1, h, rr);
}

inline constexpr int naf_width = 5;
inline constexpr int naf_half = 1 << (naf_width - 1);  // 16: digits are odd, |d| < 16

// The width-5 non-adjacent form of k (below 2^256): digits[i] of weight 2^i,
// odd or zero, with at least four zeros after each nonzero digit. Returns
// the number of digits (0 for k = 0).
inline int naf_digits(const u32 *k_in, signed char *digits) {
  // k in five 64-bit words: k - d for a negative d may reach 2^256.
  u64 k[5];
  for (int i = 0; i < 4; ++i) k[i] = k_in[2 * i] | (static_cast<u64>(k_in[2 * i + 1]) << 32);
  k[4] = 0;
  auto shift_right = [&k](int s) {  // 0 < s < 64
    for (int i = 0; i < 4; ++i) k[i] = (k[i] >> s) | (k[i + 1] << (64 - s));
    k[4] >>= s;
  };
  int n = 0;
  for (;;) {
    if ((k[0] | k[1] | k[2] | k[3] | k[4]) == 0) break;
    if ((k[0] & 1u) == 0) {
      // A run of zero digits, as long as k's trailing zeros.
      const int s = k[0] == 0 ? 63 : __builtin_ctzll(k[0]);
      for (int i = 0; i < s; ++i) digits[n++] = 0;
      shift_right(s);
      continue;
    }
    int d = static_cast<int>(k[0] & (2 * naf_half - 1));
    if (d >= naf_half) d -= 2 * naf_half;
    // k -= d: k becomes a multiple of 2^5.
    if (d > 0) {
      u64 borrow = static_cast<u64>(d);
      for (int i = 0; i < 5 && borrow != 0; ++i) {
        const u64 w = k[i];
        k[i] = w - borrow;
        borrow = w < borrow ? 1 : 0;
      }
    } else {
      u64 carry = static_cast<u64>(-d);
      for (int i = 0; i < 5 && carry != 0; ++i) {
        k[i] += carry;
        carry = k[i] < carry ? 1 : 0;
      }
    }
    digits[n++] = static_cast<signed char>(d);
    shift_right(1);
  }
  return n;
}

// u1 G + u2 P (see w256_verify.h).
template <class F>
W256_INLINE bool verify_mul2(const u32 *u1_in, const u32 *u2_in, const u32 *px, const u32 *py,
                             u32 *x, u32 *z) {
  u32 u1[8], u2[8];
  std::memcpy(u1, u1_in, 32);
  std::memcpy(u2, u2_in, 32);
  w256_mont_reduce_once(u1, w256_n);
  w256_mont_reduce_once(u2, w256_n);
  PublicPoint acc{};
  acc.infinity = true;

  // u2 P: odd multiples (2i + 1) P for i = 0..7, Jacobian, then the signed
  // digits from the top with a doubling per digit.
  signed char digits[258];
  const int n = naf_digits(u2, digits);
  if (n > 0) {
    PublicPoint table[naf_half / 2];
    std::memcpy(table[0].x, px, 32);
    std::memcpy(table[0].y, py, 32);
    std::memcpy(table[0].z, w256_p_one, 32);
    table[0].infinity = false;
    // Z^2 and Z^3 made once for many additions: of 2P in slot 0 while the
    // table is made, then of each multiple (P itself is affine and adds as
    // such).
    u32 zz[naf_half / 2][8], zzz[naf_half / 2][8];
    PublicPoint twice = table[0];
    public_double<F>(&twice);
    F::sqr(zz[0], twice.z);
    F::mul(zzz[0], zz[0], twice.z);
    for (int i = 1; i < naf_half / 2; ++i) {
      table[i] = table[i - 1];
      public_add<F>(&table[i], twice.x, twice.y, twice.z, zz[0], zzz[0]);
    }
    for (int i = 1; i < naf_half / 2; ++i) {
      F::sqr(zz[i], table[i].z);
      F::mul(zzz[i], zz[i], table[i].z);
    }
    for (int i = n - 1; i >= 0; --i) {
      public_double<F>(&acc);
      const int d = digits[i];
      if (d == 0) continue;
      // (2i + 1) P is never the point at infinity: P has the prime order n.
      const int j = (d > 0 ? d : -d) / 2;
      const PublicPoint &e = table[j];
      const u32 *ez = j == 0 ? nullptr : e.z;
      if (d > 0) {
        public_add<F>(&acc, e.x, e.y, ez, zz[j], zzz[j]);
      } else {
        u32 ny[8];
        F::sub(ny, zero8, e.y);
        public_add<F>(&acc, e.x, ny, ez, zz[j], zzz[j]);
      }
    }
  }

  // u1 G: one comb entry per nonzero signed window, read directly.
  for (int i = 0; i < sm2_comb_windows; ++i) {
    u32 negative_mask;
    const u32 d = comb_digit(u1, i, &negative_mask);
    if (d == 0) continue;
    const u32 *e = sm2_base_table[i][d - 1];
    if (negative_mask != 0) {
      u32 ny[8];
      F::sub(ny, zero8, e + 8);
      public_add<F>(&acc, e, ny, nullptr);
    } else {
      public_add<F>(&acc, e, e + 8, nullptr);
    }
  }

  if (acc.infinity) return false;
  std::memcpy(x, acc.x, 32);
  std::memcpy(z, acc.z, 32);
  return true;
}

}  // namespace
}  // namespace w256k

// One engine's entry points (w256_engine.h), each its own instance of the
// algorithms above under the engine's target attribute.
#define W256_ENGINE_ENTRIES(TARGET, NAME, FIELD, NFIELD)                                        \
  TARGET void w256_p_mul_##NAME(std::uint32_t *r, const std::uint32_t *a,                       \
                                const std::uint32_t *b) {                                       \
    FIELD::mul(r, a, b);                                                                        \
  }                                                                                             \
  TARGET void w256_p_sqr_##NAME(std::uint32_t *r, const std::uint32_t *a) { FIELD::sqr(r, a); } \
  TARGET void w256_p_add_##NAME(std::uint32_t *r, const std::uint32_t *a,                       \
                                const std::uint32_t *b) {                                       \
    FIELD::add(r, a, b);                                                                        \
  }                                                                                             \
  TARGET void w256_p_sub_##NAME(std::uint32_t *r, const std::uint32_t *a,                       \
                                const std::uint32_t *b) {                                       \
    FIELD::sub(r, a, b);                                                                        \
  }                                                                                             \
  TARGET void w256_p_times_##NAME(std::uint32_t *r, const std::uint32_t *a, std::uint32_t k) {  \
    field_times<FIELD>(r, a, k);                                                                \
  }                                                                                             \
  TARGET void w256_n_mul_##NAME(std::uint32_t *r, const std::uint32_t *a,                       \
                                const std::uint32_t *b) {                                       \
    NFIELD::mul(r, a, b);                                                                       \
  }                                                                                             \
  TARGET void w256_sign_s_##NAME(const std::uint32_t *inv, const std::uint32_t *d,              \
                                 const std::uint32_t *k, const std::uint32_t *r,                \
                                 std::uint32_t *s) {                                            \
    w256k::sign_s<NFIELD>(inv, d, k, r, s);                                                     \
  }                                                                                             \
  TARGET void w256_double_point_##NAME(std::uint32_t *x, std::uint32_t *y, std::uint32_t *z) {  \
    jacobian_double<FIELD>(x, y, z);                                                            \
  }                                                                                             \
  TARGET std::uint32_t w256_mul_base_##NAME(const std::uint32_t *k, std::uint32_t *x,           \
                                            std::uint32_t *y) {                                 \
    return w256k::mul_base<FIELD>(k, x, y);                                                     \
  }                                                                                             \
  TARGET std::uint32_t w256_mul_point_##NAME(const std::uint32_t *k, const std::uint32_t *px,   \
                                             const std::uint32_t *py, std::uint32_t *x,         \
                                             std::uint32_t *y) {                                \
    return w256k::mul_point<FIELD>(k, px, py, x, y);                                            \
  }                                                                                             \
  TARGET bool w256_verify_mul2_##NAME(const std::uint32_t *u1, const std::uint32_t *u2,         \
                                      const std::uint32_t *px, const std::uint32_t *py,         \
                                      std::uint32_t *x, std::uint32_t *z) {                     \
    return w256k::verify_mul2<FIELD::Public>(u1, u2, px, py, x, z);                             \
  }
