// What every SM2 operation with curve arithmetic shares: the context, the
// curve constants as numbers, the curve and its base point, the fixed-width
// byte fields and random scalars.
#pragma once

#include <cstdint>

#include "sm2/ec.h"
#include "sm2/mp.h"

struct Sm2Frame {
  MpNumber *p = nullptr, *a = nullptr, *b = nullptr, *n = nullptr, *xg = nullptr, *yg = nullptr;
  EcPoint *G = nullptr;
};

// Creates the calling thread's context, loads the curve and sets G. false
// when memory ran out (everything taken is released again).
[[nodiscard]] bool sm2_frame_open(Sm2Frame *frame);
// Frees the numbers and points and destroys the context.
void sm2_frame_close(Sm2Frame *frame);
// Closes the frame when it goes out of scope.
struct Sm2FrameGuard {
  Sm2Frame &frame;
  ~Sm2FrameGuard() { sm2_frame_close(&frame); }
};

// A 32-byte big-endian field: zeros first, so that a value of 0 is written
// as 32 zero bytes.
void sm2_put32(const MpNumber *x, std::uint8_t *out);

// out = a random integer in [1, max]: 32 bytes from the random source read
// big-endian, out-of-range draws discarded. false when the source fails.
[[nodiscard]] bool sm2_random_scalar(const MpNumber *max, MpNumber *out);

// The context met an error (memory, or arithmetic gone wrong): the
// operation's output cannot be trusted.
inline bool sm2_failed() { return mp_error() != 0; }
