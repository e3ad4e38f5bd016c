// Field arithmetic modulo an odd prime p with every element in Montgomery
// form: a is held as a*R mod p, R = 2^(32k) for the k words of p. The
// modulus and its constants live in the current arithmetic context.
#pragma once

#include <cstdint>

#include "sm2/mp.h"

// Makes p the modulus; returns -p^-1 mod 2^32.
std::uint32_t mont_prepare(const MpNumber *p);
void mont_enter(const MpNumber *x, MpNumber *y);  // y = x*R mod p (x reduced first)
void mont_leave(const MpNumber *x, MpNumber *y);  // y = x/R mod p, x below p*R
void mont_add(const MpNumber *x, const MpNumber *y, MpNumber *z);
void mont_sub(const MpNumber *x, const MpNumber *y, MpNumber *z);
void mont_neg(const MpNumber *x, MpNumber *y);
void mont_half(const MpNumber *x, MpNumber *y);
// The same on the caller's context, for the curve layer's inner loops (no
// lookup of the thread's context per step); a recorded error makes them do
// nothing.
void mont_mul_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z);
void mont_add_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z);
void mont_sub_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z);
void mont_neg_in(MpContext *c, const MpNumber *x, MpNumber *y);
void mont_half_in(MpContext *c, const MpNumber *x, MpNumber *y);
void mont_mul_small(const MpNumber *x, std::int32_t c, MpNumber *z);
void mont_mul(const MpNumber *x, const MpNumber *y, MpNumber *z);  // x*y/R mod p
// z = x / y in the field (x and y distinct); returns gcd(y, p): when it is
// not 1, z = 0.
std::int32_t mont_div(const MpNumber *x, const MpNumber *y, MpNumber *z);
// y[i] = 1 / x[i] with one inversion; 1 on success, 0 on failure.
int mont_inverse8(MpNumber *const x[8], MpNumber *const y[8]);
