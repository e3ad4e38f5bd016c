// What every SM2 operation with curve arithmetic shares: the context, the
// curve constants as numbers, the curve and its base point, the eight-word
// byte fields and random scalars.
#pragma once

#include <cstdint>

#include "sm2/ec.h"
#include "sm2/mp.h"

// The curve as one operation holds it: the constants as numbers in the
// operation's context, and the base point.
struct Sm2Curve {
  MpNumber *p = nullptr, *a = nullptr, *b = nullptr, *n = nullptr, *xg = nullptr, *yg = nullptr;
  EcPoint *G = nullptr;
};

// Creates the calling thread's context, loads the curve and sets G. 0;
// -1 when memory ran out (everything taken is released again).
[[nodiscard]] int sm2_curve_load(Sm2Curve *curve);
// Frees the numbers and the point and destroys the context; an operation
// holds its loaded curve with ReleaseOnExit<sm2_curve_close> (frame/scratch.h).
void sm2_curve_close(Sm2Curve *curve);

// A 32-byte big-endian field: zeros first, so that a value of 0 is written
// as 32 zero bytes.
void sm2_put32(const MpNumber *x, std::uint8_t *out);

// out = a random integer in [1, max]: 32 bytes from the random source read
// big-endian, out-of-range draws discarded. 0; -1 when the source fails.
[[nodiscard]] int sm2_random_scalar(const MpNumber *max, MpNumber *out);

// out = a random integer in [1, max] as eight words (w256.h), drawn as
// sm2_random_scalar draws; the range check is made with masks, so only the
// fact that a draw was discarded decides a branch. 0; -1 when the source
// fails.
[[nodiscard]] int sm2_random_w256(const std::uint32_t *max, std::uint32_t *out);

// The Montgomery-form coordinates of a normalised point as eight words each.
void sm2_point_words(const EcPoint *P, std::uint32_t *x, std::uint32_t *y);
// A eight-word Montgomery-form coordinate as 32 plain big-endian bytes.
void sm2_put_w256(const std::uint32_t *mont, std::uint8_t *out);

// The context met an error (memory, or arithmetic gone wrong): the
// operation's output cannot be trusted.
inline bool sm2_failed() { return mp_error() != 0; }
