#include "sm2/sm2_operation.h"

#include <cstring>
#include <initializer_list>

#include "frame/random.h"
#include "frame/result.h"
#include "frame/scratch.h"
#include "sm2/sm2_curve.h"
#include "sm2/w256_ct.h"

int sm2_curve_load(Sm2Curve *curve) {
  *curve = Sm2Curve{};
  if (mp_context_create() != hb_ok) return hb_failed;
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
    return hb_failed;
  }
  return hb_ok;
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

int sm2_random_scalar(const MpNumber *max, MpNumber *out) {
  std::uint8_t bytes[32];
  WipeOnExit<std::uint8_t[32]> wipe{bytes};
  while (mp_error() == 0) {
    if (fill_random(bytes, sizeof bytes) != 0) return hb_failed;
    mp_from_bytes(32, bytes, out);
    if (!mp_is_zero(out) && mp_compare(out, max) <= 0) return hb_ok;
  }
  return hb_failed;
}

int sm2_random_w256(const std::uint32_t *max, std::uint32_t *out) {
  std::uint8_t bytes[32];
  WipeOnExit<std::uint8_t[32]> wipe{bytes};
  for (;;) {
    if (fill_random(bytes, sizeof bytes) != 0) return hb_failed;
    w256_from_bytes(out, bytes);
    // out <= max: max - out does not borrow.
    std::uint64_t borrow = 0;
    for (int i = 0; i < 8; ++i) {
      const std::uint64_t v = static_cast<std::uint64_t>(max[i]) - out[i] - borrow;
      borrow = (v >> 32) & 1u;
    }
    const std::uint32_t keep_mask =
        ~w256_mask_zero(out) & (static_cast<std::uint32_t>(borrow) - 1u);
    if (keep_mask != 0) return hb_ok;
  }
}

void sm2_point_words(const EcPoint *P, std::uint32_t *x, std::uint32_t *y) {
  // Words above a number's length are zero, and a coordinate has eight.
  for (int i = 0; i < 8; ++i) {
    x[i] = P->X->words[i];
    y[i] = P->Y->words[i];
  }
}

void sm2_put_w256(const std::uint32_t *mont, std::uint8_t *out) {
  std::uint32_t plain[8];
  w256_mont_leave(plain, mont, w256_p);
  w256_to_bytes(plain, out);
  secure_wipe(plain, sizeof plain);
}
