#include "sm2/sm2_operation.h"

#include <cstring>
#include <initializer_list>

#include "frame/random.h"
#include "frame/scratch.h"
#include "sm2/sm2_curve.h"

bool sm2_curve_open(Sm2Curve *curve) {
  *curve = Sm2Curve{};
  if (!mp_context_create()) return false;
  MpNumber **slots[] = {&curve->p, &curve->a, &curve->b, &curve->n, &curve->xg, &curve->yg};
  for (int i = 0; i < 6; ++i) {
    *slots[i] = mp_new();
    mp_from_bytes(32, sm2_curve_constants[i], *slots[i]);
  }
  ec_curve_init(curve->a, curve->b, curve->p);
  curve->G = ec_point_new();
  if (curve->G != nullptr) ec_point_set(curve->xg, curve->yg, curve->G);
  if (mp_error() != 0) {
    sm2_curve_close(curve);
    return false;
  }
  return true;
}

void sm2_curve_close(Sm2Curve *curve) {
  if (mp_current() == nullptr) return;
  for (MpNumber *x : {curve->p, curve->a, curve->b, curve->n, curve->xg, curve->yg}) mp_free(x);
  ec_point_free(curve->G);
  *curve = Sm2Curve{};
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
