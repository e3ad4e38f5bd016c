#include "sm2/sm2.h"

#include <initializer_list>

#include "digest/sm3.h"
#include "frame/result.h"
#include "frame/scratch.h"
#include "sm2/ec.h"
#include "sm2/sm2_curve.h"
#include "sm2/sm2_operation.h"

static_assert(HB_SM2_DIGEST_SIZE == sm3_digest_size);

int sm2_generate_keys(std::uint8_t *out) {
  if (out == nullptr) return hb_bad_argument;
  Sm2Curve curve;
  if (!sm2_curve_open(&curve)) return hb_failed;
  ReleaseOnExit<sm2_curve_close> close{curve};
  Owned<MpNumber, mp_free> d{mp_new()}, max{mp_new()}, x{mp_new()}, y{mp_new()};
  Owned<EcPoint, ec_point_free> Q{ec_point_new()};
  if (sm2_failed()) return hb_failed;
  mp_sub_int(curve.n, 2, max.get());  // private keys lie in [1, n - 2]
  if (!sm2_random_scalar(max.get(), d.get())) return hb_failed;
  ec_mul(d.get(), curve.G, Q.get());
  ec_point_get(Q.get(), x.get(), y.get());
  if (sm2_failed() || Q.get()->marker == EC_INFINITY) return hb_failed;
  sm2_put32(x.get(), out);
  sm2_put32(y.get(), out + 32);
  sm2_put32(d.get(), out + 64);
  return hb_ok;
}

int sm2_calc_public_key(std::uint8_t *out, const std::uint8_t *priv) {
  if (out == nullptr || priv == nullptr) return hb_bad_argument;
  Sm2Curve curve;
  if (!sm2_curve_open(&curve)) return hb_failed;
  ReleaseOnExit<sm2_curve_close> close{curve};
  Owned<MpNumber, mp_free> d{mp_new()}, x{mp_new()}, y{mp_new()};
  Owned<EcPoint, ec_point_free> Q{ec_point_new()};
  if (sm2_failed()) return hb_failed;
  mp_from_bytes(32, priv, d.get());
  ec_mul(d.get(), curve.G, Q.get());
  if (sm2_failed()) return hb_failed;
  // d = 0 modulo n: the point at infinity has no 64-byte encoding.
  if (Q.get()->marker == EC_INFINITY) return hb_bad_argument;
  ec_point_get(Q.get(), x.get(), y.get());
  if (sm2_failed()) return hb_failed;
  sm2_put32(x.get(), out);
  sm2_put32(y.get(), out + 32);
  return hb_ok;
}

int sm2_pboc_hash(const std::uint8_t *pub, const std::uint8_t *msg, int msg_len,
                  const std::uint8_t *id, int id_len, std::uint8_t *out) {
  if (pub == nullptr || msg == nullptr || msg_len <= 0 || id_len < 0 || out == nullptr ||
      (id == nullptr && id_len > 0))
    return hb_bad_argument;
  // Streamed: the same bytes as ENTL || ID || a || b || xG || yG || xA || yA
  // laid out in one buffer, for identities and messages of any length.
  const std::uint32_t entl = (static_cast<std::uint32_t>(id_len) * 8u) & 0xFFFFu;
  const std::uint8_t entl_bytes[2] = {static_cast<std::uint8_t>(entl >> 8),
                                      static_cast<std::uint8_t>(entl)};
  Sm3Context ctx;
  std::uint8_t z[32];
  if (sm3_init(&ctx) != 0 || sm3_update(&ctx, entl_bytes, 2) != 0) return hb_failed;
  if (id_len > 0 && sm3_update(&ctx, id, static_cast<std::uint32_t>(id_len)) != 0) return hb_failed;
  for (int i : {SM2_A, SM2_B, SM2_XG, SM2_YG}) {
    if (sm3_update(&ctx, sm2_curve_constants[i], 32) != 0) return hb_failed;
  }
  if (sm3_update(&ctx, pub, 64) != 0 || sm3_final(&ctx, z) != 0) return hb_failed;
  if (sm3_init(&ctx) != 0 || sm3_update(&ctx, z, 32) != 0 ||
      sm3_update(&ctx, msg, static_cast<std::uint32_t>(msg_len)) != 0 || sm3_final(&ctx, out) != 0)
    return hb_failed;
  return hb_ok;
}

int sm2_sign(const std::uint8_t *e, int e_len, const std::uint8_t *priv, std::uint8_t *out) {
  if (e == nullptr || e_len < 1 || e_len > HB_SM2_E_MAX || priv == nullptr || out == nullptr)
    return hb_bad_argument;
  Sm2Curve curve;
  if (!sm2_curve_open(&curve)) return hb_failed;
  ReleaseOnExit<sm2_curve_close> close{curve};
  Owned<MpNumber, mp_free> d{mp_new()}, en{mp_new()}, k{mp_new()}, max{mp_new()}, x1{mp_new()},
      r{mp_new()}, rk{mp_new()}, inv{mp_new()}, t{mp_new()}, s{mp_new()}, d1{mp_new()};
  Owned<EcPoint, ec_point_free> P1{ec_point_new()};
  if (sm2_failed()) return hb_failed;
  mp_from_bytes(32, priv, d.get());
  mp_from_bytes(e_len, e, en.get());
  // (1 + d)^-1 mod n; a d of n - 1 (modulo n) has none and could never sign.
  mp_add_int(d.get(), 1, d1.get());
  mp_remainder(d1.get(), curve.n);
  if (sm2_failed()) return hb_failed;
  if (mp_is_zero(d1.get())) return hb_bad_argument;
  if (mp_inverse(d1.get(), curve.n, inv.get()) != 1) return hb_failed;
  mp_sub_int(curve.n, 1, max.get());
  for (;;) {
    if (!sm2_random_scalar(max.get(), k.get())) return hb_failed;
    ec_mul(k.get(), curve.G, P1.get());
    ec_point_get(P1.get(), x1.get(), x1.get());
    mp_add(en.get(), x1.get(), r.get());  // r = (e + x1) mod n
    mp_remainder(r.get(), curve.n);
    if (sm2_failed()) return hb_failed;
    if (mp_is_zero(r.get())) continue;
    mp_add(r.get(), k.get(), rk.get());
    if (mp_compare(rk.get(), curve.n) == 0) continue;
    // t = (k - r d) mod n, s = t (1 + d)^-1 mod n
    mp_mul_remainder(r.get(), d.get(), curve.n, t.get());
    if (mp_compare(k.get(), t.get()) >= 0) {
      mp_sub(k.get(), t.get(), t.get());
    } else {
      mp_sub(curve.n, t.get(), t.get());
      mp_add(k.get(), t.get(), t.get());
    }
    mp_mul_remainder(t.get(), inv.get(), curve.n, s.get());
    if (sm2_failed()) return hb_failed;
    if (mp_is_zero(s.get())) continue;
    break;
  }
  sm2_put32(r.get(), out);
  sm2_put32(s.get(), out + 32);
  return sm2_failed() ? hb_failed : hb_ok;
}

int sm2_verify(const std::uint8_t *e, int e_len, const std::uint8_t *sig, const std::uint8_t *pub) {
  if (e == nullptr || e_len < 1 || e_len > HB_SM2_E_MAX || sig == nullptr || pub == nullptr)
    return hb_bad_argument;
  Sm2Curve curve;
  if (!sm2_curve_open(&curve)) return hb_failed;
  ReleaseOnExit<sm2_curve_close> close{curve};
  // Ten working numbers of 9 words from one allocation.
  MpNumber *w[10];
  if (!mp_pool_create(10, 9, w)) return hb_failed;
  MpNumber *en = w[0], *r = w[1], *s = w[2], *t = w[3], *x1 = w[4], *R = w[5], *xa = w[6],
           *ya = w[7];
  Owned<EcPoint, ec_point_free> PA{ec_point_new()}, X{ec_point_new()};
  if (sm2_failed()) return hb_failed;
  mp_from_bytes(32, pub, xa);
  mp_from_bytes(32, pub + 32, ya);
  if (ec_point_set(xa, ya, PA.get()) != 1) return hb_failed;
  mp_from_bytes(e_len, e, en);
  mp_from_bytes(32, sig, r);
  mp_from_bytes(32, sig + 32, s);
  if (mp_is_zero(r) || mp_compare(r, curve.n) >= 0 || mp_is_zero(s) || mp_compare(s, curve.n) >= 0)
    return hb_failed;
  mp_add(r, s, t);
  mp_remainder(t, curve.n);
  if (mp_is_zero(t)) return hb_failed;
  ec_mul2(s, curve.G, t, PA.get(), X.get());
  ec_point_get(X.get(), x1, x1);
  mp_add(en, x1, R);
  mp_remainder(R, curve.n);
  if (sm2_failed()) return hb_failed;
  return mp_compare(R, r) == 0 ? hb_ok : hb_failed;
}
