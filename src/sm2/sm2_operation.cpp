#include "sm2/sm2_operation.h"

#include <cstring>
#include <initializer_list>

#include "frame/random.h"
#include "frame/scratch.h"
#include "sm2/sm2_curve.h"

bool sm2_frame_open(Sm2Frame *frame) {
  *frame = Sm2Frame{};
  if (!mp_context_create()) return false;
  MpNumber **slots[] = {&frame->p, &frame->a, &frame->b, &frame->n, &frame->xg, &frame->yg};
  for (int i = 0; i < 6; ++i) {
    *slots[i] = mp_new();
    mp_from_bytes(32, sm2_curve_constants[i], *slots[i]);
  }
  ec_curve_init(frame->a, frame->b, frame->p);
  frame->G = ec_point_new();
  if (frame->G != nullptr) ec_point_set(frame->xg, frame->yg, frame->G);
  if (mp_error() != 0) {
    sm2_frame_close(frame);
    return false;
  }
  return true;
}

void sm2_frame_close(Sm2Frame *frame) {
  if (mp_current() == nullptr) return;
  for (MpNumber *x : {frame->p, frame->a, frame->b, frame->n, frame->xg, frame->yg}) mp_free(x);
  ec_point_free(frame->G);
  *frame = Sm2Frame{};
  mp_context_destroy();
}

void sm2_put32(const MpNumber *x, std::uint8_t *out) {
  std::memset(out, 0, 32);
  (void)mp_to_bytes32(x, out);
}

bool sm2_random_scalar(const MpNumber *max, MpNumber *out) {
  std::uint8_t bytes[32];
  WipeOnExit<std::uint8_t[32]> wipe{bytes};
  while (mp_error() == 0) {
    if (fill_random(bytes, sizeof bytes) != 0) return false;
    mp_from_bytes(32, bytes, out);
    if (!mp_is_zero(out) && mp_compare(out, max) <= 0) return true;
  }
  return false;
}
