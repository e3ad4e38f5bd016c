// What SM2 keeps from an attacker who controls the inputs: decryption that
// never leaves unverified plaintext in `out` (and still works in place),
// signatures whose check point is the point at infinity, and coordinates of
// p or more, which name no point of the curve.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "digest/sm3.h"
#include "ec_support.h"
#include "sm2/sm2.h"
#include "w256_support.h"

namespace {

const char p_hex[] = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
// The two points with x = 0: y and p - y.
const char zero_x_y[] = "FD4511E81736A60F07E88A83D6CF5A167FAE6D1A9C9330E76E232E00F5CDC154";

struct KeyPair {
  Bytes pub, priv;
};

KeyPair new_keys() {
  Bytes out(96);
  EXPECT_EQ(sm2_generate_keys(out.data()), 0);
  return {Bytes(out.begin(), out.begin() + 64), Bytes(out.begin() + 64, out.end())};
}

Bytes encrypt(const Bytes &msg, const Bytes &pub, int mode) {
  Bytes c(msg.size() + 96);
  EXPECT_EQ(
      sm2_public_encrypt(msg.data(), static_cast<int>(msg.size()), pub.data(), mode, c.data()),
      static_cast<int>(c.size()));
  return c;
}

// Decrypts a copy of c into a 0x5A-filled out with guard bytes; returns the
// result and leaves out (the message's room only) in *plain.
int decrypt(Bytes c, const Bytes &priv, Bytes *plain, bool *untouched) {
  const std::size_t room = c.size() > 96 ? c.size() - 96 : 0;
  Bytes out(room + 32, 0x5A);
  const int rc =
      sm2_private_decrypt(c.data(), static_cast<int>(c.size()), priv.data(), out.data() + 16);
  *untouched = out == Bytes(room + 32, 0x5A);
  plain->assign(out.begin() + 16, out.begin() + 16 + static_cast<long>(room));
  return rc;
}

// The point (0, y0) and its multiple d (0, y0) as 64-byte encodings.
struct ZeroXPoint {
  Bytes point, shared;
};

ZeroXPoint zero_x_point_times(std::uint32_t d) {
  CurveScope curve;
  Num x, y(zero_x_y), k;
  mp_from_int(static_cast<std::int32_t>(d), k);
  Point P, R;
  EXPECT_EQ(ec_point_set(x, y, P), 1);
  ec_mul(k, P, R);
  Num rx, ry;
  ec_point_get(R, rx, ry);
  return {cat(bytes32(x), bytes32(y)), cat(bytes32(rx), bytes32(ry))};
}

// A layout-0 ciphertext of msg whose C1 is the point with x = 0, for the
// private key 3 (built from the definition: C2 = msg ^ KDF, C3 = SM3(x2 ||
// msg || y2)).
Bytes zero_x_ciphertext(const Bytes &msg) {
  const ZeroXPoint z = zero_x_point_times(3);
  Bytes c2(msg.size()), c3(32);
  EXPECT_TRUE(
      sm2_kdf(z.shared.data(), z.shared.data() + 32, static_cast<int>(msg.size()), c2.data()));
  for (std::size_t i = 0; i < msg.size(); ++i) c2[i] ^= msg[i];
  const Bytes h = cat(cat(Bytes(z.shared.begin(), z.shared.begin() + 32), msg),
                      Bytes(z.shared.begin() + 32, z.shared.end()));
  EXPECT_EQ(sm3_digest(h.data(), static_cast<std::uint32_t>(h.size()), c3.data()), 0);
  return cat(cat(z.point, c2), c3);
}

const Bytes key_three = [] {
  Bytes d(32, 0);
  d[31] = 3;
  return d;
}();

// (x + p) for the zero x: p itself.
Bytes with_x_plus_p(Bytes point) {
  const Bytes p = hex_bytes(p_hex);
  std::memcpy(point.data(), p.data(), 32);
  return point;
}

}  // namespace

TEST(Sm2Decryption, EveryFailureLeavesOutUntouched) {
  const KeyPair k = new_keys(), other = new_keys();
  const Bytes msg = {'a', 't', 't', 'a', 'c', 'k', ' ', 'a', 't', ' ', 'd', 'a', 'w', 'n'};
  const std::size_t L = msg.size();
  struct Tamper {
    const char *name;
    int mode;
    std::size_t at;  // byte flipped; 0 for none
  };
  // C2 and C3 of both layouts (layout 0: C2 at 64, C3 at 64 + L; layout 1: C3
  // at 64, C2 at 96), and C1 off the curve.
  const Tamper tampers[] = {
      {"layout 0, C2", 0, 64},         {"layout 0, C2 end", 0, 63 + L}, {"layout 0, C3", 0, 64 + L},
      {"layout 0, C3 end", 0, 95 + L}, {"layout 1, C3", 1, 64},         {"layout 1, C3 end", 1, 95},
      {"layout 1, C2", 1, 96},         {"layout 1, C2 end", 1, 95 + L}, {"layout 0, C1 y", 0, 63},
      {"layout 1, C1 x", 1, 5},
  };
  for (const Tamper &t : tampers) {
    Bytes c = encrypt(msg, k.pub, t.mode), plain;
    c[t.at] ^= 0x01;
    bool untouched = false;
    EXPECT_EQ(decrypt(c, k.priv, &plain, &untouched), -1) << t.name;
    EXPECT_TRUE(untouched) << t.name;
  }
  for (int mode : {0, 1}) {
    Bytes plain;
    bool untouched = false;
    EXPECT_EQ(decrypt(encrypt(msg, k.pub, mode), other.priv, &plain, &untouched), -1) << mode;
    EXPECT_TRUE(untouched) << "another key, layout " << mode;
  }
  // An empty message: the key stream of no bytes counts as all zero.
  Bytes c = encrypt(msg, k.pub, 0), plain;
  c.resize(96);
  bool untouched = false;
  EXPECT_EQ(decrypt(c, k.priv, &plain, &untouched), -1);
  EXPECT_TRUE(untouched);
}

TEST(Sm2Decryption, InPlaceIntoTheCiphertextBuffer) {
  const KeyPair k = new_keys();
  for (std::size_t len : {1u, 33u, 100u}) {
    Bytes msg(len);
    for (std::size_t i = 0; i < len; ++i) msg[i] = static_cast<std::uint8_t>(i * 13 + 5);
    for (int mode : {0, 1}) {
      // out at the start, over C2 of layout 0 and over C2 of layout 1.
      for (std::size_t off : {0u, 64u, 96u}) {
        Bytes c = encrypt(msg, k.pub, mode);
        const int rc = sm2_private_decrypt(c.data(), static_cast<int>(c.size()), k.priv.data(),
                                           c.data() + off);
        EXPECT_EQ(rc, mode == 0 ? 0 : static_cast<int>(len)) << len << " " << mode << " " << off;
        EXPECT_EQ(
            Bytes(c.begin() + static_cast<long>(off), c.begin() + static_cast<long>(off + len)),
            msg)
            << len << " " << mode << " " << off;
      }
    }
  }
}

TEST(Sm2Points, CoordinatesOfPOrMoreAreOffTheCurve) {
  // Encryption: (0, y0) is a public key, (p, y0) is not.
  const ZeroXPoint z = zero_x_point_times(3);
  const Bytes msg = {1, 2, 3};
  Bytes out(msg.size() + 96, 0x5A);
  EXPECT_EQ(sm2_public_encrypt(msg.data(), 3, z.point.data(), 0, out.data()), 99);
  out.assign(msg.size() + 96, 0x5A);
  EXPECT_EQ(sm2_public_encrypt(msg.data(), 3, with_x_plus_p(z.point).data(), 0, out.data()), -1);
  EXPECT_EQ(Bytes(out.begin() + 64, out.end()), Bytes(35, 0x5A)) << "C1 only";

  // Decryption: C1 = (0, y0) decrypts, C1 = (p, y0) does not.
  const Bytes c = zero_x_ciphertext(msg);
  Bytes plain;
  bool untouched = false;
  EXPECT_EQ(decrypt(c, key_three, &plain, &untouched), 0);
  EXPECT_EQ(plain, msg);
  EXPECT_EQ(decrypt(with_x_plus_p(c), key_three, &plain, &untouched), -1);
  EXPECT_TRUE(untouched);

  // Verification: a signature that verifies under (0, y0) (for a digest
  // chosen to fit it: R = 5 G + 7 P0, r = 7 - 5, e = r - x_R mod n) does not
  // under (p, y0).
  Bytes e, sig;
  {
    CurveScope curve;
    Num x, y(zero_x_y), s("5"), t("7"), r("2"), en;
    Point P, R;
    ASSERT_EQ(ec_point_set(x, y, P), 1);
    ec_mul2(s, curve.G, t, P, R);
    Num xr;
    ec_point_get(R, xr, xr);
    mp_sub(r, xr, en);
    mp_add(en, curve.n, en);
    mp_remainder(en, curve.n);
    e = bytes32(en);
    sig = cat(bytes32(r), bytes32(s));
  }
  EXPECT_EQ(sm2_verify(e.data(), 32, sig.data(), z.point.data()), 0);
  EXPECT_EQ(sm2_verify(e.data(), 32, sig.data(), with_x_plus_p(z.point).data()), -1);
}

TEST(Sm2Points, CheckPointAtInfinityFailsVerification) {
  // r = e mod n and s = -r d (1 + d)^-1 mod n make s G + (r + s) P the point
  // at infinity for P = d G, whatever e is: no nonce, no signature.
  for (int round = 0; round < 3; ++round) {
    const KeyPair k = new_keys();
    for (int i = 0; i < 4; ++i) {
      Bytes e(32);
      for (int j = 0; j < 32; ++j) e[j] = static_cast<std::uint8_t>(round * 71 + i * 37 + j * 3);
      Bytes sig;
      {
        CurveScope curve;
        Num d, en, r, d1, inv, s;
        mp_from_bytes(32, k.priv.data(), d);
        mp_from_bytes(32, e.data(), en);
        mp_copy(en, r);
        mp_remainder(r, curve.n);
        mp_add_int(d, 1, d1);
        ASSERT_EQ(mp_inverse(d1, curve.n, inv), 1);
        mp_mul_remainder(r, d, curve.n, s);
        mp_mul_remainder(s, inv, curve.n, s);
        mp_sub(curve.n, s, s);  // -r d / (1 + d)
        sig = cat(bytes32(r), bytes32(s));
      }
      EXPECT_EQ(sm2_verify(e.data(), 32, sig.data(), k.pub.data()), -1) << round << " " << i;
      Bytes good(64);
      ASSERT_EQ(sm2_sign(e.data(), 32, k.priv.data(), good.data()), 0);
      EXPECT_EQ(sm2_verify(e.data(), 32, good.data(), k.pub.data()), 0);
    }
  }
}

TEST(Sm2Decryption, PrivateKeyZeroModuloNDecryptsNothing) {
  // d = 0 or n makes d C1 the point at infinity. A ciphertext built for
  // x2 = y2 = 0 (which anyone can write) must not decrypt under it.
  const Bytes msg = {'f', 'o', 'r', 'g', 'e', 'd'};
  const Bytes zeros(32, 0);
  Bytes c2(msg.size()), c3(32);
  ASSERT_TRUE(sm2_kdf(zeros.data(), zeros.data(), static_cast<int>(msg.size()), c2.data()));
  for (std::size_t i = 0; i < msg.size(); ++i) c2[i] ^= msg[i];
  const Bytes h = cat(cat(zeros, msg), zeros);
  ASSERT_EQ(sm3_digest(h.data(), static_cast<std::uint32_t>(h.size()), c3.data()), 0);
  Bytes g(64);
  {
    CurveScope curve;
    g = cat(bytes32(curve.xg), bytes32(curve.yg));
  }
  const Bytes c = cat(cat(g, c2), c3);
  const Bytes n_bytes =
      hex_bytes("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123");
  for (const Bytes &d : {Bytes(32, 0), n_bytes}) {
    Bytes plain;
    bool untouched = false;
    EXPECT_EQ(decrypt(c, d, &plain, &untouched), -1);
    EXPECT_TRUE(untouched);
  }
}
