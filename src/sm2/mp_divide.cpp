// Long division, and the product divided in one step.
#include <cstring>

#include "sm2/mp.h"
#include "sm2/mp_steps.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Long division of the accumulator's magnitude by |y| (y has at least one
// word): the accumulator becomes the remainder, the DIV_Q scratch the
// quotient. Both non-negative; the caller applies the signs.
void divide_acc(MpContext *c, const MpNumber *y) {
  MpNumber *u = mp_scratch(c, MP_S_ACC);
  MpNumber *q = mp_scratch(c, MP_S_DIV_Q);
  mp_zero(q);
  u->length &= mp_count_mask;
  const u32 m = mp_count(y);
  u32 k = mp_count(u);
  if (mp_compare_words(u->words, k, y->words, m) < 0) return;  // quotient 0
  const u32 top_y = y->words[m - 1];
  if (k == 1) {  // then m = 1 as well
    const u32 a = u->words[0];
    q->words[0] = a / top_y;
    mp_settle(q, 1, false, 0);
    u->words[0] = a % top_y;
    mp_settle(u, 1, false, 1);
    return;
  }
  if (k == m && (u->words[k - 1] >> 2) < top_y) {
    // A small quotient: subtract until below y.
    u32 count = 0;
    while (mp_compare_words(u->words, mp_count(u), y->words, m) >= 0) {
      mp_sub_abs_in(c, u, y, u);
      ++count;
    }
    q->words[0] = count;
    mp_settle(q, 1, false, 0);
    return;
  }
  if (m == 1) {
    u64 rem = 0;
    for (u32 i = k; i-- > 0;) {
      const u64 cur = (rem << 32) | u->words[i];
      q->words[i] = static_cast<u32>(cur / top_y);
      rem = cur % top_y;
    }
    mp_settle(q, k, false, 0);
    u->words[0] = static_cast<u32>(rem);
    mp_settle(u, 1, false, k);
    return;
  }

  // Normalise: scale both by f so that the divisor's top word is large.
  const bool check = c->overflow_check;
  c->overflow_check = false;
  const u32 f = top_y == 0xFFFFFFFFu ? 1u : static_cast<u32>((u64{1} << 32) / (u64{top_y} + 1));
  MpNumber *v = mp_scratch(c, MP_S_DIV_Y);
  mp_copy_in(c, y, v);
  v->length &= mp_count_mask;
  u32 *vw = v->words;
  u32 *uw = u->words;
  if (f != 1) {
    u64 carry = 0;
    for (u32 i = 0; i < m; ++i) {
      carry += static_cast<u64>(vw[i]) * f;
      vw[i] = static_cast<u32>(carry);
      carry >>= 32;
    }
    carry = 0;
    for (u32 i = 0; i < k; ++i) {
      carry += static_cast<u64>(uw[i]) * f;
      uw[i] = static_cast<u32>(carry);
      carry >>= 32;
    }
    uw[k] = static_cast<u32>(carry);
  } else {
    uw[k] = 0;
  }
  const u64 vtop = vw[m - 1], vnext = vw[m - 2];
  u32 *qw = q->words;
  for (u32 j = k - m + 1; j-- > 0;) {
    const u64 top = uw[j + m];
    const u64 window = (top << 32) | uw[j + m - 1];
    u64 qhat, rhat;
    if (top == vtop) {
      qhat = 0xFFFFFFFFu;
      rhat = window - qhat * vtop;
    } else {
      qhat = window / vtop;
      rhat = window % vtop;
    }
    while (rhat <= 0xFFFFFFFFu && qhat * vnext > ((rhat << 32) | uw[j + m - 2])) {
      --qhat;
      rhat += vtop;
    }
    // Subtract qhat * v from the window.
    u64 carry = 0;
    std::int64_t borrow = 0;
    for (u32 i = 0; i < m; ++i) {
      carry += qhat * vw[i];
      const std::int64_t t =
          static_cast<std::int64_t>(uw[i + j]) - static_cast<u32>(carry) + borrow;
      uw[i + j] = static_cast<u32>(t);
      borrow = t >> 32;
      carry >>= 32;
    }
    const std::int64_t t =
        static_cast<std::int64_t>(uw[j + m]) - static_cast<std::int64_t>(carry) + borrow;
    uw[j + m] = static_cast<u32>(t);
    if (t < 0) {
      // Went negative: add v back once.
      --qhat;
      u64 c2 = 0;
      for (u32 i = 0; i < m; ++i) {
        c2 += static_cast<u64>(uw[i + j]) + vw[i];
        uw[i + j] = static_cast<u32>(c2);
        c2 >>= 32;
      }
      uw[j + m] += static_cast<u32>(c2);
    }
    qw[j] = static_cast<u32>(qhat);
  }
  mp_settle(q, k - m + 1, false, 0);
  // Undo the normalisation of the remainder (exact division by f).
  if (f != 1) {
    u64 rem = 0;
    for (u32 i = m; i-- > 0;) {
      const u64 cur = (rem << 32) | uw[i];
      uw[i] = static_cast<u32>(cur / f);
      rem = cur % f;
    }
  }
  mp_settle(u, m, false, k + 1);
  mp_zero(v);
  c->overflow_check = check;
}

// x / y: x becomes the remainder and, when q is given, q the quotient;
// q == x leaves the quotient in x instead.
void divide(MpContext *c, MpNumber *x, const MpNumber *y, MpNumber *q) {
  if (x == y) {
    mp_raise_in(c, MP_ERR_BAD_PARAMS);
    return;
  }
  if (mp_is_zero(y)) {
    mp_raise_in(c, MP_ERR_DIV_ZERO);
    return;
  }
  const u32 k = mp_count(x), m = mp_count(y);
  if (c->overflow_check && k >= m && k - m + 1 > static_cast<u32>(c->word_count)) {
    mp_raise_in(c, MP_ERR_OVERFLOW);
    return;
  }
  const bool sx = mp_negative(x), sy = mp_negative(y);
  MpNumber *acc = mp_scratch(c, MP_S_ACC);
  if (k + 2 > acc->capacity) {
    mp_raise_in(c, MP_ERR_OVERFLOW);
    return;
  }
  mp_copy_in(c, x, acc);
  divide_acc(c, y);
  if (c->error != 0) return;
  MpNumber *quot = mp_scratch(c, MP_S_DIV_Q);
  mp_set_sign(acc, sx);
  mp_set_sign(quot, sx != sy);
  if (q == x) {
    mp_copy_in(c, quot, x);
  } else if (q == nullptr) {
    mp_copy_in(c, acc, x);
  } else {
    if (mp_count(quot) > mp_room(c, q)) {
      mp_raise_in(c, MP_ERR_OVERFLOW);
      return;
    }
    mp_copy_in(c, acc, x);
    mp_copy_in(c, quot, q);
  }
  mp_zero(quot);
}

// r = the remainder of (x y + z) / w and, when q is given, q the quotient;
// a null z adds nothing.
void mul_add_divide(MpContext *c, const MpNumber *x, const MpNumber *y, const MpNumber *z,
                    const MpNumber *w, MpNumber *q, MpNumber *r) {
  if (w == r) {
    mp_raise_in(c, MP_ERR_BAD_PARAMS);
    return;
  }
  if (mp_is_zero(w)) {
    mp_raise_in(c, MP_ERR_DIV_ZERO);
    return;
  }
  MpNumber *acc = mp_scratch(c, MP_S_ACC);
  if (mp_count(x) + mp_count(y) + 3 > acc->capacity ||
      (z != nullptr && mp_count(z) + 3 > acc->capacity)) {
    mp_raise_in(c, MP_ERR_OVERFLOW);
    return;
  }
  const bool check = c->overflow_check;
  c->overflow_check = false;
  if (mp_is_zero(x) || mp_is_zero(y)) {
    mp_zero(acc);
  } else {
    mp_mul_into(x, y, acc);
  }
  if (z != nullptr) mp_add_signed_in(c, acc, z, false, acc);
  const bool sa = mp_negative(acc);
  if (c->error == 0) divide_acc(c, w);
  c->overflow_check = check;
  if (c->error != 0) return;
  MpNumber *quot = mp_scratch(c, MP_S_DIV_Q);
  mp_set_sign(acc, sa);
  mp_set_sign(quot, sa != mp_negative(w));
  if (q != nullptr) {
    if (mp_count(quot) > mp_room(c, q)) {
      mp_raise_in(c, MP_ERR_OVERFLOW);
      return;
    }
    mp_copy_in(c, quot, q);
  }
  mp_copy_in(c, acc, r);
  mp_zero(quot);
  mp_zero(acc);
}

}  // namespace

void mp_divide(MpNumber *x, const MpNumber *y, MpNumber *q) {
  if (MpContext *c = mp_live()) mp_divide_in(c, x, y, q);
}

void mp_divide_in(MpContext *c, MpNumber *x, const MpNumber *y, MpNumber *q) {
  if (c->error == 0) divide(c, x, y, q == y ? nullptr : q);
}

void mp_remainder(MpNumber *x, const MpNumber *y) {
  if (MpContext *c = mp_live()) divide(c, x, y, nullptr);
}

void mp_mul_add_div(const MpNumber *x, const MpNumber *y, const MpNumber *z, const MpNumber *w,
                    MpNumber *q, MpNumber *r) {
  if (MpContext *c = mp_live())
    mul_add_divide(c, x, y, z == x || z == y ? nullptr : z, w, q == w ? nullptr : q, r);
}

void mp_mul_remainder(const MpNumber *x, const MpNumber *y, const MpNumber *w, MpNumber *r) {
  if (MpContext *c = mp_live()) mul_add_divide(c, x, y, nullptr, w, nullptr, r);
}
