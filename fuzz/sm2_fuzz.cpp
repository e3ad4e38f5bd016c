// Every SM2 export against OpenSSL's arithmetic on the same curve: public
// keys, verification (with crafted public keys: the point at infinity's
// all-zero encoding, points off the curve, coordinates not below p), signing
// (checked by verification on OpenSSL's side), encryption (C1 on the curve,
// C2 and C3 recomputed from d * C1), decryption of any ciphertext (the
// expected result worked out on OpenSSL's side) and the identity digest.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "hostbridge.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Curve {
  EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_sm2);
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new();
  const BIGNUM *n = nullptr;
  Curve() {
    FUZZ_CHECK(group != nullptr && EC_GROUP_get_curve(group, p, a, b, ctx) == 1);
    n = EC_GROUP_get0_order(group);
  }
};

const Curve &curve() {
  static const Curve c;
  return c;
}

struct Bn {
  BIGNUM *v;
  explicit Bn(const std::uint8_t *bytes = nullptr, int len = 0)
      : v(bytes ? BN_bin2bn(bytes, len, nullptr) : BN_new()) {}
  ~Bn() { BN_free(v); }
  Bn(const Bn &) = delete;
};

struct Point {
  EC_POINT *v = EC_POINT_new(curve().group);
  ~Point() { EC_POINT_free(v); }
};

void put32(const BIGNUM *x, std::uint8_t *out) { FUZZ_CHECK(BN_bn2binpad(x, out, 32) == 32); }

// The point x || y, or false when it is no point of the curve (a coordinate
// not below p included).
bool point_of(const std::uint8_t *xy, EC_POINT *out) {
  Bn x(xy, 32), y(xy + 32, 32);
  if (BN_cmp(x.v, curve().p) >= 0 || BN_cmp(y.v, curve().p) >= 0) return false;
  return EC_POINT_set_affine_coordinates(curve().group, out, x.v, y.v, curve().ctx) == 1 &&
         EC_POINT_is_on_curve(curve().group, out, curve().ctx) == 1;
}

void bytes_of(const EC_POINT *pt, std::uint8_t *xy) {
  Bn x, y;
  FUZZ_CHECK(EC_POINT_get_affine_coordinates(curve().group, pt, x.v, y.v, curve().ctx) == 1);
  put32(x.v, xy);
  put32(y.v, xy + 32);
}

// k * G as 64 bytes; false for the point at infinity.
bool mul_g(const BIGNUM *k, std::uint8_t *xy) {
  Point r;
  FUZZ_CHECK(EC_POINT_mul(curve().group, r.v, k, nullptr, nullptr, curve().ctx) == 1);
  if (EC_POINT_is_at_infinity(curve().group, r.v)) return false;
  bytes_of(r.v, xy);
  return true;
}

// Verification written out on OpenSSL's arithmetic.
bool peer_verify(const std::uint8_t *e, int e_len, const std::uint8_t *sig,
                 const std::uint8_t *pub) {
  const Curve &c = curve();
  Point P;
  if (!point_of(pub, P.v)) return false;
  Bn r(sig, 32), s(sig + 32, 32), ev(e, e_len), t, R;
  if (BN_is_zero(r.v) || BN_is_zero(s.v) || BN_cmp(r.v, c.n) >= 0 || BN_cmp(s.v, c.n) >= 0)
    return false;
  FUZZ_CHECK(BN_mod_add(t.v, r.v, s.v, c.n, c.ctx) == 1);
  if (BN_is_zero(t.v)) return false;
  Point X;
  FUZZ_CHECK(EC_POINT_mul(c.group, X.v, s.v, P.v, t.v, c.ctx) == 1);
  if (EC_POINT_is_at_infinity(c.group, X.v)) return false;
  Bn x1, y1;
  FUZZ_CHECK(EC_POINT_get_affine_coordinates(c.group, X.v, x1.v, y1.v, c.ctx) == 1);
  FUZZ_CHECK(BN_mod_add(R.v, ev.v, x1.v, c.n, c.ctx) == 1);
  return BN_cmp(R.v, r.v) == 0;
}

Bytes sm3(const Bytes &m) {
  Bytes out(32);
  unsigned int len = 0;
  FUZZ_CHECK(EVP_Digest(m.data(), m.size(), out.data(), &len, EVP_sm3(), nullptr) == 1);
  return out;
}

// The key-derivation function: SM3(x2 || y2 || counter) blocks.
Bytes kdf(const std::uint8_t *x2y2, std::size_t klen) {
  Bytes out;
  for (std::uint32_t counter = 1; out.size() < klen; ++counter) {
    Bytes m(x2y2, x2y2 + 64);
    for (int i = 3; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(counter >> (8 * i)));
    const Bytes block = sm3(m);
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(klen);
  return out;
}

// The message of a layout-0 ciphertext under d, or false when it does not
// decrypt (C1 off the curve, an all-zero mask, a C3 mismatch).
bool peer_decrypt(const Bytes &c, const BIGNUM *d, Bytes *msg) {
  Point C1;
  if (c.size() <= 96 || !point_of(c.data(), C1.v)) return false;
  Point S;
  FUZZ_CHECK(EC_POINT_mul(curve().group, S.v, nullptr, C1.v, d, curve().ctx) == 1);
  if (EC_POINT_is_at_infinity(curve().group, S.v)) return false;
  std::uint8_t x2y2[64];
  bytes_of(S.v, x2y2);
  const std::size_t len = c.size() - 96;
  const Bytes t = kdf(x2y2, len);
  bool zero = true;
  for (std::uint8_t v : t) zero = zero && v == 0;
  if (zero) return false;
  Bytes m(len);
  for (std::size_t i = 0; i < len; ++i) m[i] = c[64 + i] ^ t[i];
  Bytes h(x2y2, x2y2 + 32);
  h.insert(h.end(), m.begin(), m.end());
  h.insert(h.end(), x2y2 + 32, x2y2 + 64);
  if (sm3(h) != Bytes(c.end() - 32, c.end())) return false;
  *msg = m;
  return true;
}

// A public key of the kind the input asks for: a real one (d * G), the
// all-zero encoding, one with x moved off the curve, coordinates of p or
// more, or 64 bytes as given.
void crafted_public(FuzzInput &in, std::uint8_t *pub, const BIGNUM *d) {
  const std::uint8_t kind = in.byte() % 6;
  if (!mul_g(d, pub)) std::memset(pub, 0, 64);
  switch (kind) {
    case 1:
      std::memset(pub, 0, 64);
      break;
    case 2:
      pub[31] ^= 1;
      break;
    case 3: {
      // x + p, still 32 bytes when x is small enough; else y + p.
      Bn x(pub, 32), sum;
      FUZZ_CHECK(BN_add(sum.v, x.v, curve().p) == 1);
      if (BN_num_bytes(sum.v) <= 32)
        put32(sum.v, pub);
      else
        std::memset(pub, 0xFF, 32);
      break;
    }
    case 4:
      put32(curve().p, pub + 32);
      break;
    case 5:
      in.take(pub, 64);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const auto calc_public =
      fuzz_export<int (*)(unsigned char *, const unsigned char *)>("SM2_CalcPublicKey");
  static const auto sign =
      fuzz_export<int (*)(const unsigned char *, int, const unsigned char *, unsigned char *)>(
          "SM2_Sign");
  static const auto verify = fuzz_export<int (*)(const unsigned char *, int, const unsigned char *,
                                                 const unsigned char *)>("SM2_Verify");
  static const auto encrypt =
      fuzz_export<int (*)(const unsigned char *, int, const unsigned char *, int, unsigned char *)>(
          "SM2_PublicEncrypt");
  static const auto decrypt =
      fuzz_export<int (*)(unsigned char *, int, const unsigned char *, unsigned char *)>(
          "SM2_PrivateDecrypt");
  static const auto pboc =
      fuzz_export<int (*)(const unsigned char *, const unsigned char *, int, const unsigned char *,
                          int, unsigned char *)>("SM2_CalcPBOCHash");
  const Curve &c = curve();
  FuzzInput in{data, size};
  const std::uint8_t op = in.byte() % 6;
  std::uint8_t priv[32];
  in.take(priv, 32);
  Bn d(priv, 32), dn;
  FUZZ_CHECK(BN_nnmod(dn.v, d.v, c.n, c.ctx) == 1);

  if (op == 0) {
    std::uint8_t out[64], expected[64];
    std::memset(out, 0xEE, sizeof out);
    const int rc = calc_public(out, priv);
    if (!mul_g(dn.v, expected)) {
      FUZZ_CHECK(rc == -2);
      for (std::uint8_t v : out) FUZZ_CHECK(v == 0xEE);
    } else {
      FUZZ_CHECK(rc == 0 && std::memcmp(out, expected, 64) == 0);
    }
  } else if (op == 1) {
    std::uint8_t pub[64], sig[64], e[35];
    const int e_len = 1 + in.byte() % 35;
    in.take(e, sizeof e);
    crafted_public(in, pub, dn.v);
    if (in.byte() & 1) {
      // A real signature from OpenSSL's side now and then, so valid cases occur.
      Bn k, ev(e, e_len), r, s, x1, y1, t, inv;
      Point K;
      FUZZ_CHECK(BN_rand_range(k.v, c.n) == 1);
      if (BN_is_zero(k.v)) return 0;
      FUZZ_CHECK(EC_POINT_mul(c.group, K.v, k.v, nullptr, nullptr, c.ctx) == 1);
      FUZZ_CHECK(EC_POINT_get_affine_coordinates(c.group, K.v, x1.v, y1.v, c.ctx) == 1);
      FUZZ_CHECK(BN_mod_add(r.v, ev.v, x1.v, c.n, c.ctx) == 1);
      // s = (1 + d)^-1 (k - r d) mod n
      FUZZ_CHECK(BN_add(t.v, dn.v, BN_value_one()) == 1);
      if (BN_mod_inverse(inv.v, t.v, c.n, c.ctx) == nullptr) return 0;
      FUZZ_CHECK(BN_mod_mul(t.v, r.v, dn.v, c.n, c.ctx) == 1);
      FUZZ_CHECK(BN_mod_sub(t.v, k.v, t.v, c.n, c.ctx) == 1);
      FUZZ_CHECK(BN_mod_mul(s.v, inv.v, t.v, c.n, c.ctx) == 1);
      put32(r.v, sig);
      put32(s.v, sig + 32);
      if (in.byte() & 1) sig[in.byte() % 64] ^= static_cast<std::uint8_t>(1 + in.byte() % 255);
    } else {
      in.take(sig, 64);
    }
    const int rc = verify(e, e_len, sig, pub);
    FUZZ_CHECK(rc == (peer_verify(e, e_len, sig, pub) ? 0 : -1));
  } else if (op == 2) {
    std::uint8_t e[36], sig[64], pub[64];
    int e_len = static_cast<int>(in.byte() % 38);  // 0, 36 and 37 are refused
    in.take(e, sizeof e);
    std::memset(sig, 0xEE, sizeof sig);
    const int rc = sign(e, e_len, priv, sig);
    Bn plus1;
    FUZZ_CHECK(BN_add(plus1.v, dn.v, BN_value_one()) == 1);
    // Refused: a bad digest length, and keys of 0 or n - 1 modulo n (no
    // public key; 1 + d without an inverse).
    if (e_len < 1 || e_len > 35 || BN_cmp(plus1.v, c.n) == 0 || BN_is_zero(dn.v)) {
      FUZZ_CHECK(rc == -2);
      for (std::uint8_t v : sig) FUZZ_CHECK(v == 0xEE);
      return 0;
    }
    FUZZ_CHECK(rc == 0);
    FUZZ_CHECK(mul_g(dn.v, pub));
    FUZZ_CHECK(peer_verify(e, e_len, sig, pub));
  } else if (op == 3) {
    std::uint8_t pub[64];
    crafted_public(in, pub, dn.v);
    const int mode = in.byte() & 1;
    Bytes msg(in.data, in.data + (in.size > 512 ? 512 : in.size));
    if (msg.empty()) msg.push_back(0x5A);
    const int len = static_cast<int>(msg.size());
    Bytes out(msg.size() + 96, 0xEE);
    const int rc = encrypt(msg.data(), len, pub, mode, out.data());
    Point P;
    if (!point_of(pub, P.v)) {
      FUZZ_CHECK(rc == -1);
      return 0;
    }
    FUZZ_CHECK(rc == len + 96);
    Point C1;
    FUZZ_CHECK(point_of(out.data(), C1.v));
    // Layout 0 for the peer: C1 || C2 || C3.
    Bytes c0(out);
    if (mode == 1) {
      std::copy(out.begin() + 96, out.end(), c0.begin() + 64);
      std::copy(out.begin() + 64, out.begin() + 96, c0.end() - 32);
    }
    if (BN_is_zero(dn.v)) return 0;  // pub was not d * G: no key to decrypt with
    Bytes back;
    std::uint8_t real[64];
    if (!mul_g(dn.v, real) || std::memcmp(real, pub, 64) != 0) return 0;
    FUZZ_CHECK(peer_decrypt(c0, dn.v, &back) && back == msg);
    Bytes mine(msg.size(), 0);
    Bytes cipher(out);
    FUZZ_CHECK(decrypt(cipher.data(), len + 96, priv, mine.data()) == (mode == 0 ? 0 : len));
    FUZZ_CHECK(mine == msg);
  } else if (op == 4) {
    // Any ciphertext; C1 is a real point now and then, so the C3 check is reached.
    Bytes cipher(in.data, in.data + (in.size > 600 ? 600 : in.size));
    if (cipher.size() >= 64 && (cipher[0] & 1)) {
      Bn k(cipher.data() + 1, 31);
      std::uint8_t c1[64];
      if (mul_g(k.v, c1)) std::memcpy(cipher.data(), c1, 64);
    }
    const int len = static_cast<int>(cipher.size());
    Bytes out(cipher.size() > 96 ? cipher.size() - 96 : 1, 0);
    Bytes work(cipher);
    const int rc = decrypt(work.data(), len, priv, out.data());
    if (len < 96) {
      FUZZ_CHECK(rc == -2);
      return 0;
    }
    Bytes msg;
    int expected = -1;
    if (!BN_is_zero(dn.v) && peer_decrypt(cipher, dn.v, &msg)) {
      expected = 0;
    } else if (!BN_is_zero(dn.v) && len > 96) {
      Bytes c0(cipher);
      std::copy(cipher.begin() + 96, cipher.end(), c0.begin() + 64);
      std::copy(cipher.begin() + 64, cipher.begin() + 96, c0.end() - 32);
      if (peer_decrypt(c0, dn.v, &msg)) expected = len - 96;
    }
    if (BN_is_zero(dn.v)) {
      // No shared point: nothing decrypts, whatever the ciphertext.
      FUZZ_CHECK(rc == -1);
    } else {
      FUZZ_CHECK(rc == expected);
      if (expected >= 0) FUZZ_CHECK(out == msg);
    }
  } else {
    std::uint8_t pub[64], out[32];
    in.take(pub, 64);
    const int id_len = in.byte() % 64;
    Bytes id(in.data, in.data + (static_cast<std::size_t>(id_len) < in.size ? id_len : in.size));
    id.resize(static_cast<std::size_t>(id_len), 0);
    Bytes msg(in.data, in.data + in.size);
    if (msg.empty()) msg.push_back(1);
    FUZZ_CHECK(pboc(pub, msg.data(), static_cast<int>(msg.size()), id_len ? id.data() : nullptr,
                    id_len, out) == 0);
    Bytes z{static_cast<std::uint8_t>((id_len * 8) >> 8), static_cast<std::uint8_t>(id_len * 8)};
    z.insert(z.end(), id.begin(), id.end());
    std::uint8_t field[32];
    Bn gx, gy;
    FUZZ_CHECK(EC_POINT_get_affine_coordinates(c.group, EC_GROUP_get0_generator(c.group), gx.v,
                                               gy.v, c.ctx) == 1);
    for (const BIGNUM *v : {static_cast<const BIGNUM *>(c.a), static_cast<const BIGNUM *>(c.b),
                            static_cast<const BIGNUM *>(gx.v), static_cast<const BIGNUM *>(gy.v)}) {
      put32(v, field);
      z.insert(z.end(), field, field + 32);
    }
    z.insert(z.end(), pub, pub + 64);
    Bytes e = sm3(z);
    e.insert(e.end(), msg.begin(), msg.end());
    FUZZ_CHECK(sm3(e) == Bytes(out, out + 32));
  }
  return 0;
}
