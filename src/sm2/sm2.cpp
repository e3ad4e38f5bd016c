#include "sm2/sm2.h"

#include <initializer_list>

#include "digest/sm3.h"
#include "frame/result.h"
#include "frame/scratch.h"
#include "sm2/ec.h"
#include "sm2/sm2_curve.h"
#include "sm2/sm2_operation.h"
#include "sm2/w256_ct.h"
#include "sm2/w256_verify.h"

static_assert(HB_SM2_DIGEST_SIZE == sm3_digest_size);

int sm2_generate_keys(std::uint8_t *out) {
  if (out == nullptr) return hb_bad_argument;
  const Sm2Engine engine = sm2_engine_best();
  std::uint32_t max[8], d[8], x[8], y[8];
  WipeOnExit<std::uint32_t[8]> wipe_d{d}, wipe_x{x}, wipe_y{y};
  w256_order_minus(2, max);  // private keys lie in [1, n - 2]
  if (sm2_random_w256(max, d) != hb_ok) return hb_failed;
  (void)w256_mul_base(engine, d, x, y);  // never infinity for d in [1, n - 2]
  sm2_put_w256(x, out);
  sm2_put_w256(y, out + 32);
  w256_to_bytes(d, out + 64);
  return hb_ok;
}

int sm2_calc_public_key(std::uint8_t *out, const std::uint8_t *priv) {
  if (out == nullptr || priv == nullptr) return hb_bad_argument;
  const Sm2Engine engine = sm2_engine_best();
  std::uint32_t d[8], x[8], y[8];
  WipeOnExit<std::uint32_t[8]> wipe_d{d}, wipe_x{x}, wipe_y{y};
  w256_from_bytes(d, priv);
  // d = 0 modulo n: the point at infinity has no 64-byte encoding (the
  // result code is what the host sees anyway).
  if (w256_mul_base(engine, d, x, y) != 0) return hb_bad_argument;
  sm2_put_w256(x, out);
  sm2_put_w256(y, out + 32);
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
  // The secret side (d, k, (1 + d)^-1, s) runs on eight-word numbers in
  // constant time; r = (e + x1) mod n is public (it is half the signature)
  // and uses the context's numbers.
  const Sm2Engine engine = sm2_engine_best();
  std::uint32_t d[8], inv[8], max[8], k[8], x1[8], y1[8], rw[8], s[8], rk[8];
  WipeOnExit<std::uint32_t[8]> wipe_d{d}, wipe_inv{inv}, wipe_k{k}, wipe_x{x1}, wipe_y{y1},
      wipe_s{s}, wipe_rk{rk};
  w256_from_bytes(d, priv);
  w256_mont_reduce_once(d, w256_n);  // d is used modulo n
  // A d of 0 (modulo n) would publish k as s; one of n - 1 has no (1 + d)^-1
  // and could never sign. One decision for both.
  const std::uint32_t refused_mask = w256_mask_zero(d) | w256_sign_inverse(d, inv);
  if (refused_mask != 0) return hb_bad_argument;
  w256_order_minus(1, max);
  Sm2Curve curve;
  if (sm2_curve_load(&curve) != hb_ok) return hb_failed;
  ReleaseOnExit<sm2_curve_close> close{curve};
  Owned<MpNumber, mp_free> en{mp_new()}, x{mp_new()}, r{mp_new()};
  if (sm2_failed()) return hb_failed;
  mp_from_bytes(e_len, e, en.get());
  std::uint8_t bytes[32];
  for (;;) {
    if (sm2_random_w256(max, k) != hb_ok) return hb_failed;
    (void)w256_mul_base(engine, k, x1, y1);  // never infinity for k in [1, n - 1]
    sm2_put_w256(x1, bytes);
    mp_from_bytes(32, bytes, x.get());
    mp_add(en.get(), x.get(), r.get());  // r = (e + x1) mod n
    mp_remainder(r.get(), curve.n);
    if (sm2_failed()) return hb_failed;
    if (mp_is_zero(r.get())) continue;
    sm2_put32(r.get(), bytes);
    w256_from_bytes(rw, bytes);
    // r + k = n: retried (a draw of chance 2^-256; only the retry shows).
    w256_mont_add(rk, rw, k, w256_n);
    if (w256_mask_zero(rk) != 0) continue;
    w256_sign_s(engine, inv, d, k, rw, s);  // s = (1 + d)^-1 (k - r d) mod n
    if (w256_mask_zero(s) != 0) continue;
    break;
  }
  w256_to_bytes(rw, out);
  w256_to_bytes(s, out + 32);
  return hb_ok;
}

namespace {

// a < m, word by word from the top (public values: the comparison may stop
// early).
bool below(const std::uint32_t *a, const std::uint32_t *m) {
  for (int i = 7; i >= 0; --i) {
    if (a[i] != m[i]) return a[i] < m[i];
  }
  return false;
}

bool equal8(const std::uint32_t *a, const std::uint32_t *b) {
  for (int i = 0; i < 8; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// e (1..35 big-endian bytes) mod n: the low 32 bytes are below 2n, and the
// few above them count 2^256 times, which a Montgomery product with
// 2^512 mod n gives.
void digest_mod_n(const std::uint8_t *e, int e_len, std::uint32_t *out) {
  std::uint8_t low[32] = {0};
  const int high_len = e_len > 32 ? e_len - 32 : 0;
  const int low_len = e_len - high_len;
  for (int i = 0; i < low_len; ++i) low[32 - low_len + i] = e[high_len + i];
  w256_from_bytes(out, low);
  w256_mont_reduce_once(out, w256_n);
  std::uint32_t high[8] = {0};
  for (int i = 0; i < high_len; ++i) high[0] = (high[0] << 8) | e[i];
  if (high[0] != 0) {
    w256_mont_mul(high, high, w256_n_rr, w256_n);  // high 2^256 mod n
    w256_mont_add(out, out, high, w256_n);
  }
}

}  // namespace

int sm2_verify(const std::uint8_t *e, int e_len, const std::uint8_t *sig, const std::uint8_t *pub) {
  if (e == nullptr || e_len < 1 || e_len > HB_SM2_E_MAX || sig == nullptr || pub == nullptr)
    return hb_bad_argument;
  // Every value here is public: the variable-time curve path of
  // w256_verify.h, on eight-word numbers without the context's numbers.
  const Sm2Engine engine = sm2_engine_best();
  std::uint32_t px[8], py[8], r[8], s[8], t[8];
  w256_from_bytes(px, pub);
  w256_from_bytes(py, pub + 32);
  if (!below(px, w256_p_words) || !below(py, w256_p_words)) return hb_failed;
  w256_p_mul(engine, px, px, w256_p_rr);
  w256_p_mul(engine, py, py, w256_p_rr);
  // y^2 = x^3 - 3x + b.
  std::uint32_t lhs[8], rhs[8], b[8];
  w256_from_bytes(b, sm2_curve_constants[SM2_B]);
  w256_p_mul(engine, b, b, w256_p_rr);
  w256_p_sqr(engine, lhs, py);
  w256_p_sqr(engine, rhs, px);
  w256_p_mul(engine, rhs, rhs, px);
  for (int i = 0; i < 3; ++i) w256_mont_sub(rhs, rhs, px, w256_p);
  w256_mont_add(rhs, rhs, b, w256_p);
  if (!equal8(lhs, rhs)) return hb_failed;
  w256_from_bytes(r, sig);
  w256_from_bytes(s, sig + 32);
  if (w256_mask_zero(r) != 0 || !below(r, w256_n_words) || w256_mask_zero(s) != 0 ||
      !below(s, w256_n_words))
    return hb_failed;
  w256_mont_add(t, r, s, w256_n);
  if (w256_mask_zero(t) != 0) return hb_failed;
  // s G + t PA at infinity has no x1: such a signature (r = e mod n, s =
  // -r d (1 + d)^-1 mod n, made without a nonce for any e) is invalid.
  std::uint32_t X[8], Z[8];
  if (!w256_verify_mul2(engine, s, t, px, py, X, Z)) return hb_failed;
  // (e + x1) mod n = r exactly when x1 = r - e mod n or that plus n, x1
  // below p; x1 = X / Z^2, so each candidate c is tested as X = c Z^2
  // without an inversion.
  std::uint32_t c[8], zz[8], cz[8];
  digest_mod_n(e, e_len, c);
  w256_mont_sub(c, r, c, w256_n);
  w256_p_sqr(engine, zz, Z);
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      // c + n, when it is still below p.
      if (w256_add(c, c, w256_n_words) != 0 || !below(c, w256_p_words)) break;
    }
    w256_p_mul(engine, cz, c, w256_p_rr);
    w256_p_mul(engine, cz, cz, zz);
    if (equal8(cz, X)) return hb_ok;
  }
  return hb_failed;
}

int sm2_verify_general(const std::uint8_t *e, int e_len, const std::uint8_t *sig,
                       const std::uint8_t *pub) {
  if (e == nullptr || e_len < 1 || e_len > HB_SM2_E_MAX || sig == nullptr || pub == nullptr)
    return hb_bad_argument;
  Sm2Curve curve;
  if (sm2_curve_load(&curve) != hb_ok) return hb_failed;
  ReleaseOnExit<sm2_curve_close> close{curve};
  // Ten working numbers of 9 words from one allocation.
  MpNumber *w[10];
  if (mp_pool_create(10, 9, w) != hb_ok) return hb_failed;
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
  // s G + t PA at infinity has no x1: such a signature (r = e mod n, s =
  // -r d (1 + d)^-1 mod n, made without a nonce for any e) is invalid.
  if (X.get()->marker == EC_INFINITY) return hb_failed;
  ec_point_get(X.get(), x1, x1);
  mp_add(en, x1, R);
  mp_remainder(R, curve.n);
  if (sm2_failed()) return hb_failed;
  return mp_compare(R, r) == 0 ? hb_ok : hb_failed;
}
