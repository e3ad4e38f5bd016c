#include "sm2/ec.h"

#include <cstdlib>
#include <initializer_list>

#include "frame/scratch.h"
#include "sm2/mont.h"
#include "sm2/mp_steps.h"

static_assert(sizeof(EcPoint) <= mp_arena_slot_bytes, "a point record takes one slot");

namespace {

void set_infinity(MpContext *c, EcPoint *P) {
  mp_copy(&c->one, P->X);
  mp_copy(&c->one, P->Y);
  P->marker = EC_INFINITY;
}

// x^3 + a*x + b for a Montgomery-form x, into out.
void rhs(MpContext *c, const MpNumber *x, MpNumber *out) {
  MpNumber *t = mp_scratch(c, MP_S_RHS_AX);
  mont_mul_in(c, x, x, out);
  mont_mul_in(c, out, x, out);
  if (c->curve_a_small == mp_large) {
    mont_mul_in(c, &c->curve_a, x, t);
  } else {
    mont_mul_small(x, c->curve_a_small, t);
  }
  mont_add_in(c, out, t, out);
  if (c->curve_b_small == mp_large) {
    mont_add_in(c, out, &c->curve_b, out);
  } else {
    mp_from_int(c->curve_b_small, t);
    mont_enter(t, t);
    mont_add_in(c, out, t, out);
  }
}

// The small form of a curve coefficient (see ec_curve_init).
std::int32_t small_coefficient(MpContext *c, const MpNumber *a) {
  std::int32_t s = mp_small_value(a);
  if (s == mp_large) {
    MpNumber *w = mp_scratch(c, MP_S_CURVE_COEFFICIENT);
    mp_copy(a, w);
    mp_remainder(w, &c->modulus);
    mp_sub(&c->modulus, w, w);
    const std::int32_t v = mp_small_value(w);
    if (v != mp_large) s = -v;
    mp_zero(w);
  }
  return s;
}

}  // namespace

void ec_curve_init(const MpNumber *a, const MpNumber *b, const MpNumber *p) {
  MpContext *c = mp_live();
  if (c == nullptr) return;
  mont_prepare(p);
  c->curve_a_small = small_coefficient(c, a);
  mont_enter(a, &c->curve_a);
  c->curve_b_small = small_coefficient(c, b);
  mont_enter(b, &c->curve_b);
  c->form = EC_FORM_PROJECTIVE;
}

EcPoint *ec_point_new() {
  MpContext *c = mp_live();
  if (c == nullptr) return nullptr;
  auto *P = static_cast<EcPoint *>(mp_take(sizeof(EcPoint)));
  if (P == nullptr) {
    mp_raise(MP_ERR_NO_MEMORY);
    return nullptr;
  }
  P->marker = EC_INFINITY;
  P->X = mp_new();
  P->Y = mp_new();
  P->Z = mp_new();
  if (P->X == nullptr || P->Y == nullptr || P->Z == nullptr) {
    ec_point_free(P);
    return nullptr;
  }
  return P;
}

void ec_point_free(EcPoint *P) {
  if (P == nullptr) return;
  // mp_free wipes each coordinate before releasing it.
  mp_free(P->X);
  mp_free(P->Y);
  mp_free(P->Z);
  secure_wipe(P, sizeof(EcPoint));
  mp_release(P, sizeof(EcPoint));
}

int ec_point_set(const MpNumber *x, const MpNumber *y, EcPoint *P) {
  MpContext *c = mp_live();
  if (c == nullptr) return 0;
  if (x == nullptr || y == nullptr) {
    set_infinity(c, P);
    return 1;
  }
  // A coordinate is a field element: p or more (or negative) is no point of
  // the curve, not one to be reduced.
  if (mp_negative(x) || mp_negative(y) || mp_compare(x, &c->modulus) >= 0 ||
      mp_compare(y, &c->modulus) >= 0)
    return 0;
  mont_enter(x, P->X);
  mont_enter(y, P->Y);
  MpNumber *r = mp_scratch(c, MP_S_SET_RHS), *yy = mp_scratch(c, MP_S_SET_YY);
  rhs(c, P->X, r);
  mont_mul_in(c, P->Y, P->Y, yy);
  const bool on_curve = c->error == 0 && mp_compare(r, yy) == 0;
  mp_zero(r);
  mp_zero(yy);
  if (!on_curve) return 0;
  P->marker = EC_NORMALISED;
  return 1;
}

void ec_point_copy(const EcPoint *P, EcPoint *Q) {
  if (mp_live() == nullptr || P == Q) return;
  mp_copy(P->X, Q->X);
  mp_copy(P->Y, Q->Y);
  mp_copy(P->Z, Q->Z);
  Q->marker = P->marker;
}

int ec_normalise(EcPoint *P) {
  MpContext *c = mp_live();
  if (c == nullptr) return 0;
  if (P->marker != EC_GENERAL) return 1;
  MpNumber *t = mp_scratch(c, MP_S_NORMALISE_INVERSE), *u = mp_scratch(c, MP_S_NORMALISE_POWER);
  if (mont_div(&c->one, P->Z, t) != 1) {
    set_infinity(c, P);
    mp_raise(MP_ERR_NOT_INVERTIBLE);
    return 0;
  }
  mont_mul_in(c, t, t, u);
  mont_mul_in(c, P->X, u, P->X);
  mont_mul_in(c, u, t, u);
  mont_mul_in(c, P->Y, u, P->Y);
  mp_copy(&c->one, P->Z);
  P->marker = EC_NORMALISED;
  mp_zero(t);
  mp_zero(u);
  return 1;
}

void ec_point_get(EcPoint *P, MpNumber *x, MpNumber *y) {
  if (mp_live() == nullptr) return;
  if (P->marker == EC_INFINITY) {
    mp_zero(x);
    if (y != x) mp_zero(y);
    return;
  }
  ec_normalise(P);
  mont_leave(P->X, x);
  if (y != x) mont_leave(P->Y, y);
}

namespace {

// The point operations on the caller's context: the loops of ec_mul and
// ec_mul2 look the thread's context up once, not at every step. A recorded
// error makes them do nothing.
void negate_in(MpContext *c, EcPoint *P) {
  if (c->error != 0 || P->marker == EC_INFINITY || mp_is_zero(P->Y)) return;
  mont_neg_in(c, P->Y, P->Y);
}

void double_in(MpContext *c, EcPoint *P) {
  if (c->error != 0 || P->marker == EC_INFINITY) return;
  if (mp_is_zero(P->Y)) {
    set_infinity(c, P);
    return;
  }
  const bool normalised = P->marker == EC_NORMALISED;
  MpNumber *t = mp_scratch(c, MP_S_DBL_ZZ), *M = mp_scratch(c, MP_S_DBL_M),
           *v = mp_scratch(c, MP_S_DBL_V), *S = mp_scratch(c, MP_S_DBL_S),
           *u = mp_scratch(c, MP_S_DBL_U), *T = mp_scratch(c, MP_S_DBL_T);
  const MpNumber *zz = &c->one;
  if (!normalised) {
    mont_mul_in(c, P->Z, P->Z, t);
    zz = t;
  }
  if (c->curve_a_small == -3) {
    // 3(X - Z^2)(X + Z^2)
    mont_sub_in(c, P->X, zz, S);
    mont_add_in(c, P->X, zz, u);
    mont_mul_in(c, S, u, v);
    mont_add_in(c, v, v, M);
    mont_add_in(c, M, v, M);
  } else {
    mont_mul_in(c, P->X, P->X, v);
    mont_mul_small(v, 3, M);
    if (c->curve_a_small != 0) {
      mont_mul_in(c, zz, zz, v);
      if (c->curve_a_small == mp_large) {
        mont_mul_in(c, &c->curve_a, v, v);
      } else {
        mont_mul_small(v, c->curve_a_small, v);
      }
      mont_add_in(c, M, v, M);
    }
  }
  MpNumber *w = v;
  mont_mul_in(c, P->Y, P->Y, w);  // w = Y^2
  mont_mul_in(c, P->X, w, S);     // S = 4 X w
  mont_add_in(c, S, S, S);
  mont_add_in(c, S, S, S);
  // Z' = 2 Y Z, from the old Y.
  if (normalised) {
    mont_add_in(c, P->Y, P->Y, P->Z);
  } else {
    mont_mul_in(c, P->Y, P->Z, P->Z);
    mont_add_in(c, P->Z, P->Z, P->Z);
  }
  // The old X is not read again: X' goes straight into it.
  MpNumber *X = P->X;
  mont_mul_in(c, M, M, X);  // X' = M^2 - 2S
  mont_sub_in(c, X, S, X);
  mont_sub_in(c, X, S, X);
  mont_add_in(c, w, w, T);  // T = 2 (2w)^2 = 8 Y^4
  mont_mul_in(c, T, T, T);
  mont_add_in(c, T, T, T);
  mont_sub_in(c, S, X, S);  // Y' = M (S - X') - T
  mont_mul_in(c, M, S, S);
  mont_sub_in(c, S, T, P->Y);
  P->marker = EC_GENERAL;
}

void add_in(MpContext *c, const EcPoint *P, EcPoint *Q) {
  if (c->error != 0) return;
  if (P == Q) {
    double_in(c, Q);
    return;
  }
  if (Q->marker == EC_INFINITY) {
    ec_point_copy(P, Q);
    return;
  }
  if (P->marker == EC_INFINITY) return;
  const bool pn = P->marker == EC_NORMALISED, qn = Q->marker == EC_NORMALISED;
  MpNumber *H = mp_scratch(c, MP_S_ADD_H), *r = mp_scratch(c, MP_S_ADD_R),
           *A = mp_scratch(c, MP_S_ADD_A), *B = mp_scratch(c, MP_S_ADD_B),
           *t = mp_scratch(c, MP_S_ADD_T), *V = mp_scratch(c, MP_S_ADD_V),
           *H2 = mp_scratch(c, MP_S_ADD_H2);
  // U1 = X_Q Z_P^2 and S1 = Y_Q Z_P^3 (into H and r); a normalised P leaves
  // them as Q's own coordinates, read in place.
  const MpNumber *U1 = Q->X, *S1 = Q->Y;
  if (!pn) {
    mont_mul_in(c, P->Z, P->Z, t);
    mont_mul_in(c, Q->X, t, H);
    mont_mul_in(c, t, P->Z, t);
    mont_mul_in(c, Q->Y, t, r);
    U1 = H;
    S1 = r;
  }
  // U2 = X_P Z_Q^2 and S2 = Y_P Z_Q^3, or P's own coordinates.
  const MpNumber *U2 = P->X, *S2 = P->Y;
  if (!qn) {
    MpNumber *u2 = mp_scratch(c, MP_S_ADD_U2), *s2 = mp_scratch(c, MP_S_ADD_S2);
    mont_mul_in(c, Q->Z, Q->Z, t);
    mont_mul_in(c, P->X, t, u2);
    mont_mul_in(c, t, Q->Z, t);
    mont_mul_in(c, P->Y, t, s2);
    U2 = u2;
    S2 = s2;
  }
  mont_sub_in(c, U1, U2, H);
  mont_sub_in(c, S1, S2, r);
  if (mp_is_zero(H)) {
    if (mp_is_zero(r)) {
      double_in(c, Q);  // the same point
    } else {
      set_infinity(c, Q);
    }
    return;
  }
  mont_add_in(c, U2, U2, A);  // A = U1 + U2, B = S1 + S2
  mont_add_in(c, A, H, A);
  mont_add_in(c, S2, S2, B);
  mont_add_in(c, B, r, B);
  if (qn) {
    mp_copy(H, Q->Z);
  } else {
    mont_mul_in(c, Q->Z, H, Q->Z);
  }
  if (!pn) mont_mul_in(c, Q->Z, P->Z, Q->Z);
  mont_mul_in(c, H, H, H2);
  mont_mul_in(c, A, H2, V);  // V = A H^2 - 2 X'
  // X_Q was last read for U1: X' goes straight into it.
  MpNumber *X3 = Q->X;
  mont_mul_in(c, r, r, X3);
  mont_sub_in(c, X3, V, X3);
  mont_sub_in(c, V, X3, V);
  mont_sub_in(c, V, X3, V);
  mont_mul_in(c, H2, H, H2);  // H^3
  mont_mul_in(c, B, H2, B);
  mont_mul_in(c, r, V, V);
  mont_sub_in(c, V, B, V);
  mont_half_in(c, V, Q->Y);
  Q->marker = EC_GENERAL;
}

void sub_in(MpContext *c, EcPoint *P, EcPoint *Q) {
  if (c->error != 0) return;
  if (P == Q) {
    set_infinity(c, Q);
    return;
  }
  if (P->marker == EC_INFINITY) return;
  negate_in(c, P);
  add_in(c, P, Q);
  negate_in(c, P);
}

}  // namespace

void ec_negate(EcPoint *P) {
  if (MpContext *c = mp_live()) negate_in(c, P);
}

void ec_double(EcPoint *P) {
  if (MpContext *c = mp_live()) double_in(c, P);
}

void ec_add(const EcPoint *P, EcPoint *Q) {
  if (MpContext *c = mp_live()) add_in(c, P, Q);
}

void ec_sub(EcPoint *P, EcPoint *Q) {
  if (MpContext *c = mp_live()) sub_in(c, P, Q);
}

void ec_add_sub(const EcPoint *P, const EcPoint *Q, EcPoint *S, EcPoint *D) {
  MpContext *c = mp_live();
  if (c == nullptr) return;
  if (P->marker != EC_NORMALISED || Q->marker != EC_NORMALISED) {
    mp_raise(MP_ERR_BAD_PARAMS);
    return;
  }
  if (mp_compare(P->X, Q->X) == 0) {
    ec_point_copy(Q, S);
    ec_add(P, S);
    ec_point_copy(P, D);
    // Q is negated for the subtraction and restored at once.
    ec_sub(const_cast<EcPoint *>(Q), D);
    return;
  }
  MpNumber *t = mp_scratch(c, MP_S_ADD_SUB_INVERSE), *l = mp_scratch(c, MP_S_ADD_SUB_LAMBDA),
           *u = mp_scratch(c, MP_S_ADD_SUB_MU), *sum = mp_scratch(c, MP_S_ADD_SUB_SUM);
  mont_sub_in(c, P->X, Q->X, t);
  mont_div(&c->one, t, t);
  mont_add_in(c, P->X, Q->X, sum);
  mont_sub_in(c, P->Y, Q->Y, l);  // lambda: slope of P + Q
  mont_mul_in(c, l, t, l);
  mont_add_in(c, P->Y, Q->Y, u);  // mu: slope of P - Q
  mont_mul_in(c, u, t, u);
  mont_mul_in(c, l, l, S->X);
  mont_sub_in(c, S->X, sum, S->X);
  mont_sub_in(c, Q->X, S->X, S->Y);
  mont_mul_in(c, l, S->Y, S->Y);
  mont_sub_in(c, S->Y, Q->Y, S->Y);
  mont_mul_in(c, u, u, D->X);
  mont_sub_in(c, D->X, sum, D->X);
  mont_sub_in(c, Q->X, D->X, D->Y);
  mont_mul_in(c, u, D->Y, D->Y);
  mont_add_in(c, D->Y, Q->Y, D->Y);
  S->marker = EC_NORMALISED;
  D->marker = EC_NORMALISED;
  for (MpNumber *n : {t, l, u, sum}) mp_zero(n);
}

namespace {

// NAF digit of weight 2^(j-1), from e and h = 3e.
inline int naf_digit(const MpNumber *e, const MpNumber *h, std::uint32_t j) {
  return mp_bit(h, j) - mp_bit(e, j);
}

struct Window {
  int n, nbs, nzs;
};

// The signed window at position i: an odd digit value of at most 15, the
// doublings before its addition (nbs) and the zero digits after (nzs).
Window select_window(const MpNumber *e, const MpNumber *h, std::uint32_t i) {
  Window w{0, 1, 0};
  int d = naf_digit(e, h, i);
  if (d == 0) return w;
  if (i == 0) {
    w.n = d;
    return w;
  }
  int r = d;
  bool stopped = false;
  for (std::uint32_t j = i - 1; j >= 1; --j) {
    ++w.nbs;
    d = naf_digit(e, h, j);
    r = 2 * r + d;
    if (r > 15 || r < -15) {
      stopped = true;
      break;
    }
  }
  if (stopped && (r & 1)) {
    r = d > 0 ? (r - 1) / 2 : (r + 1) / 2;
    --w.nbs;
  }
  while (r != 0 && (r & 1) == 0) {
    r /= 2;
    --w.nbs;
    ++w.nzs;
  }
  w.n = r;
  return w;
}

}  // namespace

void ec_mul(const MpNumber *e, const EcPoint *P, EcPoint *R) {
  MpContext *c = mp_live();
  if (c == nullptr) return;
  if (mp_is_zero(e) || P->marker == EC_INFINITY) {
    set_infinity(c, R);
    return;
  }
  Owned<MpNumber, mp_free> k{mp_new()}, h{mp_new()};
  Owned<EcPoint, ec_point_free> table[8];
  Owned<MpNumber, mp_free> inverses[8];
  if (k.get() == nullptr || h.get() == nullptr) return;
  mp_copy(e, k.get());
  ec_point_copy(P, R);
  if (mp_negative(k.get())) {
    mp_negate(k.get());
    ec_negate(R);
  }
  if (mp_count(k.get()) == 1 && k.get()->words[0] == 1) return;
  mp_mul_word(k.get(), 3, h.get());

  for (int j = 0; j < 8; ++j) {
    table[j].reset(ec_point_new());
    inverses[j].reset(mp_new());
  }
  if (c->error != 0) return;
  EcPoint *T[8];
  for (int j = 0; j < 8; ++j) T[j] = table[j].get();
  // T[j] = (2j + 1) P.
  ec_point_copy(R, T[0]);
  ec_point_copy(T[0], T[7]);
  double_in(c, T[7]);
  for (int j = 1; j <= 6; ++j) {
    ec_point_copy(T[j - 1], T[j]);
    add_in(c, T[7], T[j]);
  }
  add_in(c, T[6], T[7]);
  // One inversion normalises all eight.
  MpNumber *zs[8], *inv[8];
  for (int j = 0; j < 8; ++j) {
    zs[j] = T[j]->marker == EC_GENERAL ? T[j]->Z : &c->one;
    inv[j] = inverses[j].get();
  }
  if (mont_inverse8(zs, inv) == 1) {
    MpNumber *z2 = mp_scratch(c, MP_S_MUL_ZZ);
    for (int j = 0; j < 8; ++j) {
      if (T[j]->marker != EC_GENERAL) continue;
      mont_mul_in(c, inv[j], inv[j], z2);
      mont_mul_in(c, T[j]->X, z2, T[j]->X);
      mont_mul_in(c, z2, inv[j], z2);
      mont_mul_in(c, T[j]->Y, z2, T[j]->Y);
      mp_copy(&c->one, T[j]->Z);
      T[j]->marker = EC_NORMALISED;
    }
    mp_zero(z2);
  }

  set_infinity(c, R);
  std::int64_t i = static_cast<std::int64_t>(mp_bits(h.get())) - 1;
  while (i > 0 && c->error == 0) {
    const Window w = select_window(k.get(), h.get(), static_cast<std::uint32_t>(i));
    for (int t = 0; t < w.nbs; ++t) double_in(c, R);
    if (w.n > 0) add_in(c, T[w.n / 2], R);
    if (w.n < 0) sub_in(c, T[(-w.n) / 2], R);
    i -= w.nbs;
    for (int t = 0; t < w.nzs; ++t) double_in(c, R);
    i -= w.nzs;
  }
}

namespace {

// digit(l, m) of the joint sparse form.
int jsf_digit(std::uint32_t l, std::uint32_t m) {
  if ((l & 1) == 0) return 0;
  int u = (l & 3) == 1 ? 1 : -1;
  if ((l == 3 || l == 5) && (m & 3) == 2) u = -u;
  return u;
}

inline std::uint32_t low3(const MpNumber *k) { return mp_count(k) != 0 ? (k->words[0] & 7u) : 0u; }

}  // namespace

void ec_mul2(const MpNumber *e, EcPoint *P, const MpNumber *f, EcPoint *Q, EcPoint *R) {
  MpContext *c = mp_live();
  if (c == nullptr) return;
  if (mp_is_zero(e)) {
    ec_mul(f, Q, R);
    return;
  }
  Owned<EcPoint, ec_point_free> qp{ec_point_new()}, pp{ec_point_new()}, S{ec_point_new()},
      D{ec_point_new()};
  Owned<MpNumber, mp_free> k0{mp_new()}, k1{mp_new()}, fplus{mp_new()}, fminus{mp_new()},
      eplus{mp_new()}, eminus{mp_new()};
  if (c->error != 0) return;
  ec_normalise(Q);
  ec_point_copy(Q, qp.get());
  mp_copy(f, k0.get());
  if (mp_negative(k0.get())) {
    mp_negate(k0.get());
    ec_negate(qp.get());
  }
  ec_normalise(P);
  ec_point_copy(P, pp.get());
  mp_copy(e, k1.get());
  if (mp_negative(k1.get())) {
    mp_negate(k1.get());
    ec_negate(pp.get());
  }
  set_infinity(c, R);
  ec_add_sub(pp.get(), qp.get(), S.get(), D.get());

  // Joint sparse form of (f, e) as four bit strings.
  int d0 = 0, d1 = 0;
  std::uint32_t j = 0;
  while (c->error == 0 && (!mp_is_zero(k0.get()) || d0 > 0 || !mp_is_zero(k1.get()) || d1 > 0)) {
    const std::uint32_t m0 = low3(k0.get()) + static_cast<std::uint32_t>(d0);
    const std::uint32_t m1 = low3(k1.get()) + static_cast<std::uint32_t>(d1);
    const std::uint32_t l0 = m0 & 7, l1 = m1 & 7;
    const int u0 = jsf_digit(l0, l1);
    const int u1 = jsf_digit(l1, m0);
    if (u0 > 0) mp_set_bit_in(c, fplus.get(), j);
    if (u0 < 0) mp_set_bit_in(c, fminus.get(), j);
    if (u1 > 0) mp_set_bit_in(c, eplus.get(), j);
    if (u1 < 0) mp_set_bit_in(c, eminus.get(), j);
    if (2 * d0 == 1 + u0) d0 = 1 - d0;
    if (2 * d1 == 1 + u1) d1 = 1 - d1;
    mp_half_abs_in(c, k0.get(), k0.get());
    mp_half_abs_in(c, k1.get(), k1.get());
    ++j;
  }
  const std::uint32_t bits_f = mp_bits(fplus.get()), bits_e = mp_bits(eplus.get());
  for (std::int64_t i = static_cast<std::int64_t>(bits_f > bits_e ? bits_f : bits_e) - 1;
       i >= 0 && c->error == 0; --i) {
    const auto b = static_cast<std::uint32_t>(i);
    double_in(c, R);
    const int a = mp_bit(eplus.get(), b) - mp_bit(eminus.get(), b);
    const int bf = mp_bit(fplus.get(), b) - mp_bit(fminus.get(), b);
    if (a != 0 && bf == 0) {
      if (a > 0)
        add_in(c, pp.get(), R);
      else
        sub_in(c, pp.get(), R);
    } else if (a == 0 && bf != 0) {
      if (bf > 0)
        add_in(c, qp.get(), R);
      else
        sub_in(c, qp.get(), R);
    } else if (a > 0 && bf > 0) {
      add_in(c, S.get(), R);
    } else if (a > 0 && bf < 0) {
      add_in(c, D.get(), R);
    } else if (a < 0 && bf > 0) {
      sub_in(c, D.get(), R);
    } else if (a < 0 && bf < 0) {
      sub_in(c, S.get(), R);
    }
  }
}
