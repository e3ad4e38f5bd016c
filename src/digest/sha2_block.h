// The SHA-2 compression function (FIPS 180-4 section 6.2.2 and 6.4.2),
// written once for both word sizes. Words holds the word type (an integer,
// or any type with + ^ & and copies), the number of steps, the round
// constants k(t), the loads of message words and the sigma functions.
// Sixteen steps are spelt out so that the message window's indices are
// constants; the steps after the first sixteen run as a loop of that body,
// which keeps the code small enough for the processor's decoded-op cache.
//
// sha2_block_scheduled runs the same steps over a message schedule made
// beforehand (every W[t] + K[t] of the block, in memory): the schedule of
// several blocks can be made at once in vector registers, since it depends
// on the message only.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

// Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and b ^ c is the a ^ b of the
// step before. The sums are taken in the order their terms are ready: h
// and W[t] + K[t] are known a step ahead, Ch(e, f, g) two instructions
// after e, Sigma1(e) three, so the chain from e to the next e is Sigma1
// and two additions.
#define HB_SHA2_STEP(i, word_and_k, a, b, c, d, e, f, g, h) \
  h += (word_and_k);                                        \
  h += g ^ (e & (f ^ g));                                   \
  sha2_settle(h);                                           \
  h += Words::big_sigma1(e);                                \
  d += h;                                                   \
  a_xor_b = a ^ b;                                          \
  h += Words::big_sigma0(a) + (b ^ (a_xor_b & b_xor_c));    \
  b_xor_c = a_xor_b
// Integer words as they stand: keeps the compiler from reassociating a sum
// into an order whose chain is longer.
template <class Word>
[[gnu::always_inline]] inline void sha2_settle(Word &x) {
  if constexpr (std::is_integral_v<Word>) __asm__("" : "+r"(x));
}
// Sixteen steps, the working words' names moving down one place a step:
// STEP(i, W(i), a, ..., h) for i = 0..15, STEP and W macros of the user's.
#define HB_SHA2_SIXTEEN_STEPS(STEP, W)     \
  STEP(0, W(0), a, b, c, d, e, f, g, h);   \
  STEP(1, W(1), h, a, b, c, d, e, f, g);   \
  STEP(2, W(2), g, h, a, b, c, d, e, f);   \
  STEP(3, W(3), f, g, h, a, b, c, d, e);   \
  STEP(4, W(4), e, f, g, h, a, b, c, d);   \
  STEP(5, W(5), d, e, f, g, h, a, b, c);   \
  STEP(6, W(6), c, d, e, f, g, h, a, b);   \
  STEP(7, W(7), b, c, d, e, f, g, h, a);   \
  STEP(8, W(8), a, b, c, d, e, f, g, h);   \
  STEP(9, W(9), h, a, b, c, d, e, f, g);   \
  STEP(10, W(10), g, h, a, b, c, d, e, f); \
  STEP(11, W(11), f, g, h, a, b, c, d, e); \
  STEP(12, W(12), e, f, g, h, a, b, c, d); \
  STEP(13, W(13), d, e, f, g, h, a, b, c); \
  STEP(14, W(14), c, d, e, f, g, h, a, b); \
  STEP(15, W(15), b, c, d, e, f, g, h, a)
#define HB_SHA2_SIXTEEN(W) HB_SHA2_SIXTEEN_STEPS(HB_SHA2_STEP, W)
#define HB_SHA2_START()                                        \
  Word a = state[0], b = state[1], c = state[2], d = state[3]; \
  Word e = state[4], f = state[5], g = state[6], h = state[7]; \
  Word b_xor_c = b ^ c, a_xor_b
#define HB_SHA2_FINISH() \
  state[0] += a;         \
  state[1] += b;         \
  state[2] += c;         \
  state[3] += d;         \
  state[4] += e;         \
  state[5] += f;         \
  state[6] += g;         \
  state[7] += h

template <class Words>
[[gnu::always_inline]] inline void sha2_block(typename Words::Word state[8],
                                              const std::uint8_t *block) {
  using Word = typename Words::Word;
  Word w[16];
  HB_SHA2_START();
#define HB_SHA2_LOAD(i) (w[i] = Words::load(block + Words::word_bytes * (i))) + Words::k(t + (i))
#define HB_SHA2_NEXT(i)                                                  \
  (w[i] += Words::small_sigma1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + \
           Words::small_sigma0(w[((i) + 1) & 15])) +                     \
      Words::k(t + (i))
  int t = 0;
  HB_SHA2_SIXTEEN(HB_SHA2_LOAD);
#pragma GCC unroll 1
  for (t = 16; t < Words::steps; t += 16) {
    HB_SHA2_SIXTEEN(HB_SHA2_NEXT);
  }
#undef HB_SHA2_NEXT
#undef HB_SHA2_LOAD
  HB_SHA2_FINISH();
}

// schedule: the steps' W[t] + K[t], step t at schedule[Stride * t], as
// Words::scheduled reads them.
template <class Words, int Stride, class Stored>
[[gnu::always_inline]] inline void sha2_block_scheduled(typename Words::Word state[8],
                                                        const Stored *schedule) {
  using Word = typename Words::Word;
  HB_SHA2_START();
#define HB_SHA2_SCHEDULED(i) Words::scheduled(schedule + Stride * (t + (i)))
#pragma GCC unroll 1
  for (int t = 0; t < Words::steps; t += 16) {
    HB_SHA2_SIXTEEN(HB_SHA2_SCHEDULED);
  }
#undef HB_SHA2_SCHEDULED
  HB_SHA2_FINISH();
}

// The same steps with other work between them, as a statement for a
// function of the caller's own, whose target options the side work may need
// (a template here would be compiled without them). It reads the caller's
// Words, Stride, state, schedule and side: before each step t + i of the
// first steps - 16, side(t, i) runs, with i a constant. The schedule of a
// block can so be made while the block takes its steps, each W[t] + K[t]
// written sixteen steps before it is read, the vector instructions filling
// the ports that the steps leave idle. Defined where the includer defines
// HB_SHA2_BLOCK_BESIDE first.
#ifdef HB_SHA2_BLOCK_BESIDE
#define HB_SHA2_BESIDE_LAST(i) Words::scheduled(schedule + Stride * (t + (i)))
#define HB_SHA2_BESIDE_WORD(i) (side(t, i), HB_SHA2_BESIDE_LAST(i))
#define HB_SHA2_SCHEDULED_BESIDE()                                   \
  do {                                                               \
    using Word = typename Words::Word;                               \
    HB_SHA2_START();                                                 \
    int t = 0;                                                       \
    _Pragma("GCC unroll 1") for (; t < Words::steps - 16; t += 16) { \
      HB_SHA2_SIXTEEN(HB_SHA2_BESIDE_WORD);                          \
    }                                                                \
    HB_SHA2_SIXTEEN(HB_SHA2_BESIDE_LAST);                            \
    HB_SHA2_FINISH();                                                \
  } while (0)
#else
#undef HB_SHA2_FINISH
#undef HB_SHA2_START
#undef HB_SHA2_SIXTEEN
#undef HB_SHA2_SIXTEEN_STEPS
#undef HB_SHA2_STEP
#endif
