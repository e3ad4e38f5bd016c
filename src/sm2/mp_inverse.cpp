// The extended Euclidean algorithm with Lehmer steps.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "sm2/mp.h"
#include "sm2/mp_steps.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// 62 bits of |x| from bit s up.
u64 bits62(const MpNumber *x, u32 s) {
  const u32 w = s >> 5, off = s & 31, n = mp_count(x);
  auto word = [&](u32 i) -> u64 { return i < n ? x->words[i] : 0u; };
  u64 v = (word(w) | (word(w + 1) << 32)) >> off;
  if (off != 0) v |= word(w + 2) << (64 - off);
  return v & ((u64{1} << 62) - 1);
}

// One Lehmer step on the leading bits of r0 >= r1: the accepted quotients
// as a matrix of word-sized coefficients (Knuth's bounding test). Returns
// the number of steps simulated; 0 when not even one quotient is certain.
int lehmer_matrix(const MpNumber *r0, const MpNumber *r1, u64 m[4]) {
  const u32 bits = mp_bits(r0);
  const u32 s = bits > 62 ? bits - 62 : 0;
  std::int64_t xh = static_cast<std::int64_t>(bits62(r0, s));
  std::int64_t yh = static_cast<std::int64_t>(bits62(r1, s));
  std::int64_t A = 1, B = 0, C = 0, D = 1;
  constexpr std::int64_t word_max = 0xFFFFFFFFll;
  int steps = 0;
  for (;;) {
    const std::int64_t dc = yh + C, dd = yh + D;
    const std::int64_t na = xh + A, nb = xh + B;
    if (dc <= 0 || dd <= 0 || na < 0 || nb < 0) break;
    // Small quotients by subtraction, larger ones by division.
    std::int64_t q;
    if (na / 8 < dc) {
      q = 0;
      for (std::int64_t t = na; t >= dc; t -= dc) ++q;
    } else {
      q = na / dc;
    }
    if (q != nb / dd) break;
    const std::int64_t limit = (word_max + 1) * 2;
    if ((C != 0 && q > limit / (C < 0 ? -C : C)) || (D != 0 && q > limit / (D < 0 ? -D : D))) break;
    const std::int64_t nC = A - q * C, nD = B - q * D;
    if (nC > word_max || nC < -word_max || nD > word_max || nD < -word_max) break;
    A = C;
    C = nC;
    B = D;
    D = nD;
    const std::int64_t t = xh - q * yh;
    xh = yh;
    yh = t;
    ++steps;
  }
  auto mag = [](std::int64_t v) { return static_cast<u64>(v < 0 ? -v : v); };
  m[0] = mag(A);
  m[1] = mag(B);
  m[2] = mag(C);
  m[3] = mag(D);
  return B == 0 ? 0 : steps;
}

}  // namespace

std::int32_t mp_inverse(const MpNumber *x, const MpNumber *m, MpNumber *out) {
  MpContext *c = mp_live();
  if (c == nullptr) return 0;
  MpNumber *r0 = mp_scratch(c, MP_S_INV_R0), *r1 = mp_scratch(c, MP_S_INV_R1);
  MpNumber *s0 = mp_scratch(c, MP_S_INV_S0), *s1 = mp_scratch(c, MP_S_INV_S1);
  MpNumber *qt = mp_scratch(c, MP_S_INV_Q), *t1 = mp_scratch(c, MP_S_INV_T1);
  MpNumber *t2 = mp_scratch(c, MP_S_INV_T2);
  mp_copy_in(c, x, r0);
  mp_copy_in(c, m, r1);
  r0->length &= mp_count_mask;
  r1->length &= mp_count_mask;
  mp_from_int_in(c, 1, s0);
  mp_zero_in(c, s1);
  const bool check = c->overflow_check;
  c->overflow_check = false;
  u64 steps = mp_negative(x) ? 1 : 0;
  while (c->error == 0 && !mp_is_zero(r1)) {
    u64 mat[4];
    int j = 0;
    if (mp_count(r0) >= 3 && mp_count(r0) <= mp_count(r1) + 1 && mp_compare_abs(r0, r1) >= 0)
      j = lehmer_matrix(r0, r1, mat);
    if (j > 0) {
      // (r0, r1) <- (|a r0 - b r1|, |d r1 - c r0|), cofactors (a s0 + b s1, c s0 + d s1).
      mp_mul_word_in(c, r0, static_cast<u32>(mat[0]), t1);
      mp_mul_word_in(c, r1, static_cast<u32>(mat[1]), t2);
      mp_add_signed_in(c, t1, t2, true, qt);
      mp_mul_word_in(c, r1, static_cast<u32>(mat[3]), t1);
      mp_mul_word_in(c, r0, static_cast<u32>(mat[2]), t2);
      mp_add_signed_in(c, t1, t2, true, r1);
      r1->length &= mp_count_mask;
      mp_copy_in(c, qt, r0);
      r0->length &= mp_count_mask;
      mp_mul_word_in(c, s0, static_cast<u32>(mat[0]), t1);
      mp_mul_word_in(c, s1, static_cast<u32>(mat[1]), t2);
      mp_add_signed_in(c, t1, t2, false, qt);
      mp_mul_word_in(c, s0, static_cast<u32>(mat[2]), t1);
      mp_mul_word_in(c, s1, static_cast<u32>(mat[3]), t2);
      mp_add_signed_in(c, t1, t2, false, s1);
      mp_copy_in(c, qt, s0);
      steps += static_cast<u64>(j);
      continue;
    }
    // One full division step: r0 = q r1 + rem; then shift the pairs.
    mp_divide_in(c, r0, r1, qt);
    mp_mul_in(c, qt, s1, t1);
    mp_add_signed_in(c, s0, t1, false, s0);
    std::swap(*r0, *r1);
    std::swap(*s0, *s1);
    ++steps;
  }
  c->overflow_check = check;
  std::int32_t g = mp_small_value(r0);
  if (c->error == 0) {
    if (mp_count(m) == 1 && m->words[0] == 1) {
      mp_zero(out);  // modulo 1 every residue is 0
    } else if (steps & 1) {
      MpNumber am = *m;
      am.length &= mp_count_mask;
      mp_sub(&am, s0, out);
    } else {
      mp_copy(s0, out);
    }
  }
  for (MpNumber *t : {r0, r1, s0, s1, qt, t1, t2}) {
    std::memset(t->words, 0, t->capacity * sizeof(u32));
    t->length = 0;
  }
  return c->error == 0 ? g : 0;
}
