// The variable-time verification path against the general one: u1 G + u2 P
// on every engine against ec_mul2 (edge scalars, P = G, sums at infinity), and every verdict
// of sm2_verify against sm2_verify_general on valid signatures, damaged
// ones, edge values of r and s, digests of every length, keys off the curve
// and check points whose x lies between n and p.
#include "sm2/w256_verify.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ec_support.h"
#include "sm2/mont.h"
#include "sm2/sm2.h"
#include "sm2/w256_field.h"
#include "w256_support.h"

namespace {

// Plain affine x of the Jacobian (X, Z) that w256_verify_mul2 gives, as hex.
std::string affine_x(const std::uint32_t *X, const std::uint32_t *Z) {
  std::uint32_t zi[8], zz[8], x[8];
  w256_p_invert(zi, Z);
  w256_mont_mul(zz, zi, zi, w256_p);
  w256_mont_mul(x, X, zz, w256_p);
  w256_mont_leave(x, x, w256_p);
  Num n;
  set_words(x, n);
  return mp_hex(n);
}

std::string affine_x(EcPoint *P) {
  if (P->marker == EC_INFINITY) return "infinity";
  Num x;
  ec_point_get(P, x, x);
  return mp_hex(x);
}

Words point_word(const MpNumber *m) { return words_of(m); }

}  // namespace

// u1 G + u2 P against ec_mul2 on the context's numbers, for P = G, -G, 7 G
// and a random key, with scalars at the edges (0, 1, n - 1, n, 2^256 - 1,
// long runs of equal digits) and pairs whose sum is the point at infinity
// (u1 G = -u2 P) or a doubling along the way (u1 G = u2 P).
TEST(VerifyCurve, DoubleMultipleMatchesTheJointForm) {
  CurveScope curve;
  ASSERT_TRUE(curve.opened);
  std::mt19937 g(43);
  // The comb's edges, and 31 (a width-5 digit of its own), sevens and a top
  // bit alone for the NAF.
  std::vector<Words> edges = edge_scalars();
  for (const Words &w : {Words{31, 0, 0, 0, 0, 0, 0, 0}, Words(8, 0x7FFFFFFFu),
                         Words{0, 0, 0, 0, 0, 0, 0, 0x80000000u}})
    edges.push_back(w);
  std::vector<Words> scalars = edges;
  for (int i = 0; i < 8; ++i) scalars.push_back(random_words(g));

  // The points: G, -G, 7 G and d G for a random d.
  Num seven("7"), d;
  Words dw = random_words(g);
  w256_mont_reduce_once(dw.data(), w256_n);
  set_words(dw.data(), d);
  Point G7, Gd, Gneg;
  ec_mul(seven, curve.G, G7);
  ec_mul(d, curve.G, Gd);
  ec_point_copy(curve.G, Gneg);
  ec_negate(Gneg);
  EcPoint *points[] = {curve.G, Gneg, G7, Gd};
  for (EcPoint *P : points) ec_normalise(P);

  auto check = [&](const Words &u1, const Words &u2, EcPoint *P, const std::string &what) {
    const Words px = point_word(P->X), py = point_word(P->Y);
    Num m1, m2;
    set_words(u1.data(), m1);
    set_words(u2.data(), m2);
    Point Pc, R;
    ec_point_copy(P, Pc);
    Point Gc;
    ec_point_copy(curve.G, Gc);
    ec_mul2(m1, Gc, m2, Pc, R);
    const std::string expected = affine_x(R);
    for (Sm2Engine e : engines_here()) {
      std::uint32_t X[8], Z[8];
      const bool finite = w256_verify_mul2(e, u1.data(), u2.data(), px.data(), py.data(), X, Z);
      EXPECT_EQ(finite ? affine_x(X, Z) : "infinity", expected)
          << sm2_engine_name(e) << " " << what << " u1 " << mp_hex(m1) << " u2 " << mp_hex(m2);
    }
  };
  int which = 0;
  for (EcPoint *P : points) {
    const std::string name = "point " + std::to_string(which++);
    for (const Words &a : edges) {
      for (const Words &b : scalars) check(a, b, P, name);
    }
    for (int i = 0; i < 6; ++i) check(random_words(g), random_words(g), P, name);
  }
  // Sums at infinity and doublings: with P = k G, u1 = -u2 k and u1 = u2 k
  // modulo n, the last addition meets -A or A itself.
  const std::uint32_t ks[][8] = {{1, 0, 0, 0, 0, 0, 0, 0}, {7, 0, 0, 0, 0, 0, 0, 0}};
  EcPoint *kpoints[] = {curve.G, G7};
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < 6; ++i) {
      Words u2 = random_words(g);
      if (i == 0) u2 = Words{1, 0, 0, 0, 0, 0, 0, 0};
      w256_mont_reduce_once(u2.data(), w256_n);
      std::uint32_t km[8], prod[8], neg[8];
      static constexpr std::uint32_t zero[8] = {0};
      w256_mont_enter(km, ks[t], w256_n);
      w256_mont_mul(prod, km, u2.data(), w256_n);  // u2 k, plain
      w256_mont_sub(neg, zero, prod, w256_n);
      check(Words(neg, neg + 8), u2, kpoints[t], "sum at infinity");
      check(Words(prod, prod + 8), u2, kpoints[t], "doubling");
      std::uint32_t X[8], Z[8];
      const Words px = point_word(kpoints[t]->X), py = point_word(kpoints[t]->Y);
      for (Sm2Engine e : engines_here())
        EXPECT_FALSE(w256_verify_mul2(e, neg, u2.data(), px.data(), py.data(), X, Z));
    }
  }
  // The same cases half-way, with P = G: u2 G meets -11 G, u1's first
  // signed digit (u1 = 53 = -11 + 64), as 11 G or -11 G, and the sum goes on
  // from infinity or from the doubling.
  Words n11(w256_n_words, w256_n_words + 8);
  n11[0] -= 11;
  check(Words{53, 0, 0, 0, 0, 0, 0, 0}, Words{11, 0, 0, 0, 0, 0, 0, 0}, curve.G,
        "infinity half-way");
  check(Words{53, 0, 0, 0, 0, 0, 0, 0}, n11, curve.G, "doubling half-way");
  EXPECT_EQ(mp_error(), 0);
}

namespace {

struct Case {
  std::string what;
  Bytes e, sig, pub;
};

// Both routes on one case: the same verdict, and the one expected.
void expect_verdict(const Case &c, int expected) {
  const int fast = sm2_verify(c.e.data(), static_cast<int>(c.e.size()), c.sig.data(), c.pub.data());
  const int general =
      sm2_verify_general(c.e.data(), static_cast<int>(c.e.size()), c.sig.data(), c.pub.data());
  EXPECT_EQ(fast, general) << c.what;
  if (expected != 1) {
    EXPECT_EQ(fast, expected) << c.what;
  }
}

Bytes n_plus(std::int32_t k) {
  CurveScope curve;
  Num v;
  mp_add_int(curve.n, k, v);
  return bytes32(v);
}

}  // namespace

// Signatures of the library itself over digests of every length, then each
// damaged: bits of r, s, e and the key flipped, r and s at 0, n - 1, n and
// n + 1, r + s = n, a key with a coordinate of p or more and one off the
// curve. 1 as the expectation: only the two routes' agreement is checked.
TEST(VerifyVerdicts, TheFastRouteAgreesWithTheGeneralOne) {
  std::mt19937 g(47);
  for (int round = 0; round < 6; ++round) {
    Bytes keys(96);
    ASSERT_EQ(sm2_generate_keys(keys.data()), 0);
    const Bytes pub(keys.begin(), keys.begin() + 64), priv(keys.begin() + 64, keys.end());
    for (int len : {1, 2, 16, 31, 32, 33, 34, 35}) {
      Bytes e(static_cast<std::size_t>(len));
      for (auto &b : e) b = static_cast<std::uint8_t>(g());
      if (round == 1) e.assign(e.size(), 0xFF);
      if (round == 2) e.assign(e.size(), 0);
      Bytes sig(64);
      ASSERT_EQ(sm2_sign(e.data(), len, priv.data(), sig.data()), 0);
      const std::string at = "len " + std::to_string(len) + " round " + std::to_string(round);
      std::vector<std::pair<Case, int>> cases = {{{"valid " + at, e, sig, pub}, 0}};
      for (int bit : {0, 7, 255, 256, 300, 511}) {
        Bytes s = sig;
        s[static_cast<std::size_t>(bit / 8)] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        cases.push_back({{"sig bit " + std::to_string(bit) + " " + at, e, s, pub}, -1});
      }
      for (int bit : {0, 5, 8 * len - 1}) {
        Bytes e2 = e;
        e2[static_cast<std::size_t>(bit / 8)] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        cases.push_back({{"digest bit " + std::to_string(bit) + " " + at, e2, sig, pub}, -1});
      }
      for (int bit : {0, 256, 511}) {
        Bytes p2 = pub;
        p2[static_cast<std::size_t>(bit / 8)] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        cases.push_back({{"key bit " + std::to_string(bit) + " " + at, e, sig, p2}, -1});
      }
      const Bytes r(sig.begin(), sig.begin() + 32), s(sig.begin() + 32, sig.end());
      for (std::int32_t k : {-1, 0, 1}) {
        cases.push_back(
            {{"r = n + " + std::to_string(k) + " " + at, e, cat(n_plus(k), s), pub}, -1});
        cases.push_back(
            {{"s = n + " + std::to_string(k) + " " + at, e, cat(r, n_plus(k)), pub}, -1});
      }
      cases.push_back({{"r = 0 " + at, e, cat(Bytes(32, 0), s), pub}, -1});
      cases.push_back({{"s = 0 " + at, e, cat(r, Bytes(32, 0)), pub}, -1});
      {
        // s = n - r: r + s = n.
        CurveScope curve;
        Num rn, sn;
        mp_from_bytes(32, r.data(), rn);
        mp_sub(curve.n, rn, sn);
        cases.push_back({{"r + s = n " + at, e, cat(r, bytes32(sn)), pub}, -1});
      }
      for (const auto &[c, expected] : cases) expect_verdict(c, expected);
    }
  }
}

// Keys at the edges: coordinates of p and 2^256 - 1, the base point itself
// (P = G, signed with d = 1), and the published example key and signature.
TEST(VerifyVerdicts, EdgeKeysAndThePublishedExample) {
  const Bytes p_bytes =
      hex_bytes("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF");
  Bytes e(32, 0x42);
  Bytes one(32, 0), gpub(64);
  one[31] = 1;
  ASSERT_EQ(sm2_calc_public_key(gpub.data(), one.data()), 0);
  Bytes sig(64);
  ASSERT_EQ(sm2_sign(e.data(), 32, one.data(), sig.data()), 0);
  expect_verdict({"P = G", e, sig, gpub}, 0);
  expect_verdict({"x = p", e, sig, cat(p_bytes, Bytes(gpub.begin() + 32, gpub.end()))}, -1);
  expect_verdict({"y = p", e, sig, cat(Bytes(gpub.begin(), gpub.begin() + 32), p_bytes)}, -1);
  expect_verdict(
      {"x = 2^256 - 1", e, sig, cat(Bytes(32, 0xFF), Bytes(gpub.begin() + 32, gpub.end()))}, -1);
  expect_verdict({"zero key", e, sig, Bytes(64, 0)}, -1);
  const Bytes pub_a = hex_bytes(
      "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
      "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13");
  const Bytes e_a = hex_bytes("F0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640");
  const Bytes sig_a = hex_bytes(
      "F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3"
      "B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA");
  expect_verdict({"published example", e_a, sig_a, pub_a}, 0);
  Bytes bad = sig_a;
  bad[63] ^= 1;
  expect_verdict({"published example, s changed", e_a, bad, pub_a}, -1);
}

// A check point R whose x1 lies in [n, p): (e + x1) mod n = r is met by the
// second candidate x1 = (r - e mod n) + n alone. R is found by trying x = n,
// n + 1, ... for a square root; the key is P = t^-1 (R - s G) for s = 5,
// t = 7 (r = 2), so that s G + t P = R; e = r - x1 mod n.
TEST(VerifyVerdicts, CheckPointWithXBetweenNAndP) {
  Bytes pub, e;
  {
    CurveScope curve;
    ASSERT_TRUE(curve.opened);
    // (p + 1) / 4: p = 3 mod 4, so a square's root is its power by it.
    Num exp, x, y, rhs, t, sq;
    mp_add_int(curve.p, 1, exp);
    mp_half_abs(exp, exp);
    mp_half_abs(exp, exp);
    Point R;
    mp_copy(curve.n, x);
    // a b mod p through a number of its own (no aliasing of the product).
    auto mulmod = [&](const MpNumber *a, const MpNumber *b, MpNumber *out) {
      Num prod;
      mp_mul_remainder(a, b, curve.p, prod);
      mp_copy(prod, out);
    };
    for (int tries = 0; tries < 200; ++tries, mp_add_int(x, 1, x)) {
      // rhs = x^3 - 3x + b, plain (4p keeps the difference positive).
      mulmod(x, x, rhs);
      mulmod(rhs, x, rhs);
      mp_add(rhs, curve.b, sq);
      mp_mul_word(curve.p, 4, t);
      mp_add(sq, t, sq);
      mp_mul_word(x, 3, t);
      mp_sub(sq, t, rhs);
      mp_remainder(rhs, curve.p);
      // y = rhs^((p + 1) / 4) by squaring and multiplying, plain.
      mp_from_int(1, y);
      for (std::int64_t b = mp_bits(exp) - 1; b >= 0; --b) {
        mulmod(y, y, y);
        if (mp_bit(exp, static_cast<std::uint32_t>(b))) mulmod(y, rhs, y);
      }
      if (ec_point_set(x, y, R) == 1) break;
    }
    ASSERT_EQ(R->marker, EC_NORMALISED);
    ASSERT_GE(mp_compare(x, curve.n), 0);
    Num five("5"), seven("7"), inv, two("2");
    ASSERT_EQ(mp_inverse(seven, curve.n, inv), 1);
    Point S, P;
    ec_mul(five, curve.G, S);
    ec_sub(S, R);  // R - 5 G
    ec_mul(inv, R, P);
    Num px, py;
    ec_point_get(P, px, py);
    pub = cat(bytes32(px), bytes32(py));
    Num en;
    mp_remainder(x, curve.n);
    mp_sub(two, x, en);
    mp_add(en, curve.n, en);
    mp_remainder(en, curve.n);
    e = bytes32(en);
  }
  Bytes sig(64, 0);
  sig[31] = 2;
  sig[63] = 5;
  expect_verdict({"x1 in [n, p)", e, sig, pub}, 0);
  Bytes e2 = e;
  e2[31] ^= 1;
  expect_verdict({"x1 in [n, p), digest changed", e2, sig, pub}, -1);
}
