// The steps that the files of the integer layer share, on a context the
// caller has already looked up (and found without an error).
#pragma once

#include <cstdint>

#include "sm2/mp.h"

// Records err unless an error is already recorded.
inline void mp_raise_in(MpContext *c, std::int32_t err) {
  if (c->error == 0) c->error = err;
}

// The most words z may take: its capacity, and the context bound while the
// overflow check is on.
inline std::uint32_t mp_room(const MpContext *c, const MpNumber *z) {
  std::uint32_t r = z->capacity;
  if (c->overflow_check && r > static_cast<std::uint32_t>(c->word_count))
    r = static_cast<std::uint32_t>(c->word_count);
  return r;
}

// After words [0, n) of z are written: strips leading zeros, clears the
// words the old value used above the new length, sets the sign.
inline void mp_settle(MpNumber *z, std::uint32_t n, bool negative, std::uint32_t old) {
  while (n > 0 && z->words[n - 1] == 0) --n;
  for (std::uint32_t i = n; i < old; ++i) z->words[i] = 0;
  z->length = n | ((negative && n != 0) ? mp_sign_bit : 0u);
}

inline void mp_set_sign(MpNumber *z, bool negative) {
  z->length = mp_count(z) | ((negative && mp_count(z) != 0) ? mp_sign_bit : 0u);
}

inline int mp_compare_words(const std::uint32_t *a, std::uint32_t na, const std::uint32_t *b,
                            std::uint32_t nb) {
  if (na != nb) return na < nb ? -1 : 1;
  for (std::uint32_t i = na; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// y = x (nothing when they are one number); x's length must fit y's room.
void mp_copy_in(MpContext *c, const MpNumber *x, MpNumber *y);
// z = |x| + |y| and z = |x| - |y| (|x| >= |y|), non-negative.
void mp_add_abs_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z);
void mp_sub_abs_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z);
// z = x + y, or x - y when subtract is set; the operands keep their signs
// even when one of them is z.
void mp_add_signed_in(MpContext *c, const MpNumber *x, const MpNumber *y, bool subtract,
                      MpNumber *z);
// The operations of mp.h on the caller's context, for loops that would
// otherwise look the thread's context up at every step (on the 32-bit
// Windows target each lookup is a call into the emulated thread-local
// storage). A recorded error makes them do nothing.
void mp_zero_in(MpContext *c, MpNumber *x);
void mp_from_int_in(MpContext *c, std::int32_t n, MpNumber *x);
void mp_half_abs_in(MpContext *c, const MpNumber *x, MpNumber *z);
void mp_set_bit_in(MpContext *c, MpNumber *x, std::uint32_t i);
void mp_mul_word_in(MpContext *c, const MpNumber *x, std::uint32_t n, MpNumber *z);
void mp_mul_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z);
// mp_divide on the caller's context.
void mp_divide_in(MpContext *c, MpNumber *x, const MpNumber *y, MpNumber *q);
// dst = |x| * |y| (dst is neither operand; room checked by the caller).
void mp_mul_into(const MpNumber *x, const MpNumber *y, MpNumber *dst);
