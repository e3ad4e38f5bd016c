/*
 * Arithmetic modulo a run-time modulus p held in the live context, on values kept as x*R mod p
 * with R = 2^(32k) and k the word count of p. mont_prepare must come first: it stores p, k, ndash
 * and the form of 1 that the rest read. Products are built in the shared scratch accumulator and
 * brought back below p by one word-serial reduction, while sums, differences and halves work
 * directly on the residues. Operands are expected to be already below p, except in mont_enter,
 * which takes any integer.
 */
#include "sm2/mont.h"

#include <cstring>

#include "frame/scratch.h"
#include "sm2/mp_steps.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// The word-serial reduction of the accumulator (below p*R) into y.
void reduce_acc(MpContext *c, MpNumber *y) {
  MpNumber *acc = mp_scratch(c, MP_S_ACC);
  const u32 k = c->k;
  const u32 *p = c->modulus.words;
  u32 *a = acc->words;
  const u32 nd = c->ndash;
  // Words above the value are zero; the reduction reaches word 2k.
  for (u32 i = mp_count(acc); i <= 2 * k; ++i) a[i] = 0;
  u32 top_carry = 0;
  for (u32 i = 0; i < k; ++i) {
    // m makes word i vanish: with p[0] = 3, nd is 1431655765, so a[i] = 1 gives m = 1431655765 and
    // 3m + 1 = 2^32, a zero word and a carry.
    const u64 m = static_cast<u32>(a[i] * nd);
    u64 carry = 0;
    for (u32 j = 0; j < k; ++j) {
      carry += m * p[j] + a[i + j];
      a[i + j] = static_cast<u32>(carry);
      carry >>= 32;
    }
    // The carry out of word i + k, at most 1, belongs to word i + k + 1, which is the top word of
    // the next pass.
    const u64 t = static_cast<u64>(a[i + k]) + carry + top_carry;
    a[i + k] = static_cast<u32>(t);
    top_carry = static_cast<u32>(t >> 32);
  }
  a[2 * k] = top_carry;
  // Drop the k low words (all zero now) into y.
  u32 n = k + 1;
  while (n > 0 && a[k + n - 1] == 0) --n;
  // The old length is read before it is replaced, so that stale words of y above the new value can
  // be cleared.
  const u32 old = mp_count(y);
  if (n > y->capacity) {
    mp_raise(MP_ERR_OVERFLOW);
    return;
  }
  for (u32 i = 0; i < n; ++i) y->words[i] = a[k + i];
  for (u32 i = n; i < old; ++i) y->words[i] = 0;
  y->length = n;
  std::memset(a, 0, (2 * k + 1) * sizeof(u32));
  acc->length = 0;
  // An input below p*R leaves (input + multiple of p) / R below 2p, so one subtraction is enough.
  if (mp_compare_abs(y, &c->modulus) >= 0) mp_sub_abs(y, &c->modulus, y);
}

}  // namespace

std::uint32_t mont_prepare(const MpNumber *p) {
  MpContext *c = mp_live();
  if (c == nullptr) return 0;
  if (c->montgomery && mp_compare(p, &c->modulus) == 0) return c->ndash;
  // Rejects negative values, 0, 1 and 2; larger even moduli fail below, where the low word has no
  // inverse modulo 2^32.
  if (mp_negative(p) || mp_count(p) == 0 || (mp_count(p) == 1 && p->words[0] <= 2)) {
    mp_raise(MP_ERR_BAD_MODULUS);
    return 0;
  }
  c->montgomery = true;
  // The inverse of the low word modulo 2^32.
  u32 low_word = p->words[0], two32_words[2] = {0, 1};
  MpNumber low{low_word != 0 ? 1u : 0u, 1, &low_word};
  MpNumber two32{2, 2, two32_words};
  MpNumber *inv = mp_scratch(c, MP_S_PREPARE_INVERSE);
  if (mp_inverse(&low, &two32, inv) != 1) {
    mp_raise(MP_ERR_BAD_MODULUS);
    return 0;
  }
  c->ndash = 0u - (mp_count(inv) != 0 ? inv->words[0] : 0u);
  mp_zero(inv);
  // The modulus and k must be in place before mont_enter, which reads both to form R mod p.
  mp_copy(p, &c->modulus);
  c->k = mp_count(p);
  u32 one_word = 1;
  MpNumber one{1, 1, &one_word};
  mont_enter(&one, &c->one);
  return c->ndash;
}

void mont_enter(const MpNumber *x, MpNumber *y) {
  MpContext *c = mp_live();
  if (c == nullptr) return;
  if (mp_is_zero(&c->modulus)) {
    mp_raise(MP_ERR_NO_MODULUS);
    return;
  }
  MpNumber *t = mp_scratch(c, MP_S_ENTER_VALUE);
  mp_copy(x, t);
  MpNumber *p = &c->modulus;
  mp_remainder(t, p);
  // A negative remainder is lifted into range: for p = 7, x = -2 becomes 5, and with k = 1 the
  // result is 5 * 2^32 mod 7 = 6.
  if (mp_negative(t)) mp_add(t, p, t);
  const bool check = c->overflow_check;
  c->overflow_check = false;
  mp_shift_words(t, static_cast<int>(c->k), t);
  mp_remainder(t, p);
  c->overflow_check = check;
  mp_copy(t, y);
  mp_zero(t);
}

void mont_leave(const MpNumber *x, MpNumber *y) {
  MpContext *c = mp_live();
  if (c == nullptr) return;
  MpNumber *acc = mp_scratch(c, MP_S_ACC);
  const bool check = c->overflow_check;
  c->overflow_check = false;
  mp_copy(x, acc);
  // Keeps the word count and drops the sign, since the reduction works on the magnitude alone.
  acc->length &= mp_count_mask;
  c->overflow_check = check;
  if (c->error == 0) reduce_acc(c, y);
}

void mont_mul(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (MpContext *c = mp_live()) mont_mul_in(c, x, y, z);
}

// z = x*y/R mod p. The product goes to the accumulator first, so z may be x or y; a null operand
// counts as zero.
void mont_mul_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (c->error != 0) return;
  if (x == nullptr || y == nullptr || mp_is_zero(x) || mp_is_zero(y)) {
    mp_zero(z);
    return;
  }
  MpNumber *acc = mp_scratch(c, MP_S_ACC);
  const bool check = c->overflow_check;
  c->overflow_check = false;
  mp_mul(x, y, acc);
  c->overflow_check = check;
  if (c->error == 0) reduce_acc(c, z);
}

void mont_add(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (MpContext *c = mp_live()) mont_add_in(c, x, y, z);
}

void mont_add_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (c->error != 0) return;
  mp_add_abs(x, y, z);
  if (mp_compare_abs(z, &c->modulus) >= 0) mp_sub_abs(z, &c->modulus, z);
}

void mont_sub(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (MpContext *c = mp_live()) mont_sub_in(c, x, y, z);
}

void mont_sub_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (c->error != 0) return;
  if (mp_compare_abs(x, y) >= 0) {
    mp_sub_abs(x, y, z);
  } else {
    mp_sub_abs(y, x, z);
    // For x < y the result is p - (y - x): with p = 7, 2 - 5 gives 7 - 3 = 4.
    mp_sub_abs(&c->modulus, z, z);
  }
}

void mont_neg(const MpNumber *x, MpNumber *y) {
  if (MpContext *c = mp_live()) mont_neg_in(c, x, y);
}

void mont_neg_in(MpContext *c, const MpNumber *x, MpNumber *y) {
  if (c->error != 0) return;
  // Zero is its own negative; p - 0 would leave p itself, outside the range below p.
  if (mp_is_zero(x)) {
    mp_zero_in(c, y);
  } else {
    mp_sub_abs_in(c, &c->modulus, x, y);
  }
}

void mont_half(const MpNumber *x, MpNumber *y) {
  if (MpContext *c = mp_live()) mont_half_in(c, x, y);
}

void mont_half_in(MpContext *c, const MpNumber *x, MpNumber *y) {
  if (c->error != 0) return;
  if (mp_bit(x, 0)) {
    MpNumber *t = mp_scratch(c, MP_S_HALF_SUM);
    // p is odd, so x + p is even when x is odd: for p = 7, half of 3 is (3 + 7) / 2 = 5.
    mp_add_abs_in(c, x, &c->modulus, t);
    mp_half_abs_in(c, t, y);
    mp_zero_in(c, t);
  } else {
    mp_half_abs_in(c, x, y);
  }
}

void mont_mul_small(const MpNumber *x, std::int32_t cv, MpNumber *z) {
  MpContext *c = mp_live();
  if (c == nullptr) return;
  const bool negative = cv < 0;
  // Negating as unsigned keeps the most negative cv defined, giving 2^31. The small cases below
  // finish reading x before or as z is written, so z may be x.
  const u32 n = negative ? 0u - static_cast<u32>(cv) : static_cast<u32>(cv);
  MpNumber *t = mp_scratch(c, MP_S_MUL_SMALL_PRODUCT);
  switch (n) {
    case 0:
      mp_zero(z);
      return;
    case 1:
      mp_copy(x, z);
      break;
    case 2:
      mont_add(x, x, z);
      break;
    case 3:
      mont_add(x, x, t);
      mont_add(t, x, z);
      break;
    case 4:
      mont_add(x, x, t);
      mont_add(t, t, z);
      break;
    case 5:
      mont_add(x, x, t);
      mont_add(t, t, t);
      mont_add(t, x, z);
      break;
    case 6:
      mont_add(x, x, t);
      mont_add(t, t, z);
      mont_add(z, t, z);
      break;
    default: {
      const bool check = c->overflow_check;
      c->overflow_check = false;
      // Scaling by a plain integer keeps the factor R, so an ordinary remainder suffices here,
      // without a Montgomery reduction.
      mp_mul_word(x, n, t);
      mp_remainder(t, &c->modulus);
      c->overflow_check = check;
      mp_copy(t, z);
    }
  }
  mp_zero(t);
  if (negative) mont_neg(z, z);
}

std::int32_t mont_div(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  MpContext *c = mp_live();
  if (c == nullptr) return 0;
  // Compares addresses, not values. When y has no inverse, z becomes zero and the result differs
  // from 1.
  if (x == y) {
    mp_raise(MP_ERR_BAD_PARAMS);
    return 0;
  }
  MpNumber *t = mp_scratch(c, MP_S_DIV_RECIPROCAL);
  mont_leave(y, t);
  const std::int32_t g = mp_inverse(t, &c->modulus, t);
  if (c->error != 0) return 0;
  if (g == 1) {
    mont_enter(t, t);
    mont_mul(x, t, z);
  } else {
    mp_zero(z);
  }
  mp_zero(t);
  return g;
}

// Inverts eight values with one mp_inverse call and products. The outputs must not share numbers
// with the inputs, because prefixes are written to y while x is still being read.
int mont_inverse8(MpNumber *const x[8], MpNumber *const y[8]) {
  MpContext *c = mp_live();
  if (c == nullptr) return 0;
  if (x == y) {
    mp_raise(MP_ERR_BAD_PARAMS);
    return 0;
  }
  // Prefix products: y[i] = x[0] ... x[i-1].
  mp_copy(&c->one, y[0]);
  mp_copy(x[0], y[1]);
  for (int i = 1; i <= 6; ++i) mont_mul(y[i], x[i], y[i + 1]);
  MpNumber *t = mp_scratch(c, MP_S_INV8_TOTAL);
  MpNumber *s = mp_scratch(c, MP_S_INV8_SUFFIX);
  mont_mul(y[7], x[7], t);
  if (c->error != 0) return 0;
  // A single zero among the inputs makes the whole product zero; y then already holds prefixes,
  // not inverses.
  if (mp_is_zero(t)) {
    mp_raise(MP_ERR_DIV_ZERO);
    return 0;
  }
  // 1/(x[0]...x[7]) in Montgomery form: leave twice, invert.
  mont_leave(t, t);
  // With t = T*R, the two leaves give T and then T/R, whose inverse is R/T, already the Montgomery
  // form of 1/T.
  mont_leave(t, t);
  if (mp_inverse(t, &c->modulus, t) != 1) {
    mp_raise(MP_ERR_DIV_ZERO);
    return 0;
  }
  mont_mul(t, y[7], y[7]);
  mp_copy(x[7], s);
  for (int i = 6; i >= 1; --i) {
    // s holds x[i+1]...x[7], so prefix times suffix times 1/T leaves 1/x[i]; at i = 6, s is just
    // x[7]. x[i] joins s only afterwards.
    mont_mul(s, y[i], y[i]);
    mont_mul(y[i], t, y[i]);
    mont_mul(x[i], s, s);
  }
  mont_mul(t, s, y[0]);
  mp_zero(t);
  mp_zero(s);
  return c->error == 0 ? 1 : 0;
}
