// Curve points over the SM2 curve: validation on entry, the special cases
// of addition and doubling, scalar multiplication at its edges, the joint
// multiplication and the paired addition-subtraction, the word doubling
// against the general one.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ec_support.h"
#include "sm2/mont.h"
#include "sm2/w256_ct.h"
#include "w256_support.h"

namespace {

const std::string G_hex =
    "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7,"
    "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0";
// The point with x = 0.
const char zero_x_y[] = "FD4511E81736A60F07E88A83D6CF5A167FAE6D1A9C9330E76E232E00F5CDC154";

}  // namespace

TEST(EcPoints, SetValidatesAndReducesCoordinates) {
  CurveScope curve;
  ASSERT_TRUE(curve.opened);
  EXPECT_EQ(mp_current()->curve_a_small, -3);
  EXPECT_EQ(mp_current()->curve_b_small, mp_large);
  EXPECT_EQ(curve.G->marker, EC_NORMALISED);
  EXPECT_EQ(affine(curve.G), G_hex);

  Point P;
  Num y1;
  mp_add_int(curve.yg, 1, y1);
  EXPECT_EQ(ec_point_set(curve.xg, y1, P), 0);
  EXPECT_EQ(P->marker, EC_INFINITY);
  EXPECT_EQ(affine(P), "0,0");

  // x = 0 is a coordinate; x + p in its place is not one (no reduction).
  Num y(zero_x_y), xp, x0;
  EXPECT_EQ(ec_point_set(x0, y, P), 1);
  EXPECT_EQ(affine(P), std::string("0,") + zero_x_y);
  Point Q;
  mp_copy(curve.p, xp);
  EXPECT_EQ(ec_point_set(xp, y, Q), 0);
  EXPECT_EQ(Q->marker, EC_INFINITY);
  // Nor y + p, or p itself as y.
  Num yp;
  mp_add(curve.yg, curve.p, yp);
  EXPECT_EQ(ec_point_set(curve.xg, yp, Q), 0);
  EXPECT_EQ(ec_point_set(curve.xg, curve.p, Q), 0);
  // Absent coordinates: the point at infinity.
  EXPECT_EQ(ec_point_set(nullptr, y, P), 1);
  EXPECT_EQ(P->marker, EC_INFINITY);

  Num x;  // only x when both outputs are one number
  ec_point_get(curve.G, x, x);
  EXPECT_EQ(mp_hex(x), G_hex.substr(0, 64));
  EXPECT_EQ(mp_error(), 0);
}

TEST(EcPoints, AdditionSpecialCases) {
  CurveScope curve;
  EcPoint *G = curve.G;
  Point twoG, copy, neg, sum, Dbl;
  ec_point_copy(G, Dbl);
  ec_double(Dbl);
  ec_point_copy(G, copy);
  ec_point_copy(G, twoG);
  ec_add(copy, twoG);  // G + a copy of G: doubled
  EXPECT_EQ(affine(twoG), affine(Dbl));
  ec_point_copy(G, neg);
  ec_negate(neg);
  ec_point_copy(G, sum);
  ec_add(neg, sum);
  EXPECT_EQ(sum->marker, EC_INFINITY);
  EXPECT_EQ(affine(sum), "0,0");
  ec_add(G, sum);  // infinity + G
  EXPECT_EQ(affine(sum), G_hex);
  ec_sub(copy, sum);  // G - G through subtraction
  EXPECT_EQ(sum->marker, EC_INFINITY);
  // Jacobian plus Jacobian, and 2G + G = 3G both ways.
  Point threeA, threeB, fourA, fourB;
  ec_point_copy(Dbl, threeA);
  ec_add(G, threeA);
  ec_point_copy(G, threeB);
  ec_add(Dbl, threeB);
  EXPECT_EQ(affine(threeA), affine(threeB));
  ec_point_copy(Dbl, fourA);
  ec_double(fourA);
  ec_point_copy(threeA, fourB);
  ec_add(G, fourB);
  EXPECT_EQ(affine(fourA), affine(fourB));
  ec_point_copy(threeA, fourB);  // Jacobian + Jacobian, equal points
  Point threeC;
  ec_point_copy(threeB, threeC);
  ec_add(threeC, fourB);
  ec_point_copy(threeA, fourA);
  ec_double(fourA);
  EXPECT_EQ(affine(fourA), affine(fourB));
  EXPECT_EQ(mp_error(), 0);
}

TEST(EcPoints, ScalarMultiplicationEdges) {
  CurveScope curve;
  EcPoint *G = curve.G;
  Point R, ref;
  Num e;
  mp_from_int(0, e);
  ec_mul(e, G, R);
  EXPECT_EQ(affine(R), "0,0");
  mp_from_int(1, e);
  ec_mul(e, G, R);
  EXPECT_EQ(affine(R), G_hex);
  mp_from_int(2, e);
  ec_mul(e, G, R);
  ec_point_copy(G, ref);
  ec_double(ref);
  EXPECT_EQ(affine(R), affine(ref));
  // 15 reaches the last table entry: compare with 15 additions.
  ec_point_copy(G, ref);
  for (int i = 1; i < 15; ++i) ec_add(G, ref);
  mp_from_int(15, e);
  ec_mul(e, G, R);
  EXPECT_EQ(affine(R), affine(ref));
  mp_from_int(-15, e);
  ec_mul(e, G, R);
  ec_negate(ref);
  EXPECT_EQ(affine(R), affine(ref));
  ec_mul(curve.n, G, R);
  EXPECT_EQ(R->marker, EC_INFINITY);
  Num nm1;
  mp_sub_int(curve.n, 1, nm1);
  ec_mul(nm1, G, R);
  ec_point_copy(G, ref);
  ec_negate(ref);
  EXPECT_EQ(affine(R), affine(ref));
  // P and R the same point.
  Point same;
  ec_point_copy(G, same);
  mp_from_int(12345, e);
  ec_mul(e, same, same);
  ec_mul(e, G, R);
  EXPECT_EQ(affine(same), affine(R));
  EXPECT_EQ(mp_error(), 0);
}

TEST(EcPoints, JointMultiplicationAndAddSub) {
  CurveScope curve;
  EcPoint *G = curve.G;
  Num e("7DEACE5FD121BC385A3C6317249F413D28C17291A60DFD83B835A45392D22B0A"),
      f("2D0E2E1EB8ABA1F3D4A0C4E2A19F0F0C7C14C0A3B1E3F2A48B0E4D7C6A1E9D55"), zero, ef;
  Point Q, R, ref, other;
  mp_from_int(987654321, ef);
  ec_mul(ef, G, Q);
  ec_mul2(e, G, zero, Q, R);
  ec_mul(e, G, ref);
  EXPECT_EQ(affine(R), affine(ref));
  ec_mul2(zero, G, f, Q, R);
  ec_mul(f, Q, ref);
  EXPECT_EQ(affine(R), affine(ref));
  ec_mul2(e, G, f, G, R);  // the same point twice: (e + f) G
  mp_add(e, f, ef);
  ec_mul(ef, G, ref);
  EXPECT_EQ(affine(R), affine(ref));
  // e G + f Q as two multiplications and an addition.
  ec_mul2(e, G, f, Q, R);
  ec_mul(e, G, ref);
  ec_mul(f, Q, other);
  ec_add(other, ref);
  EXPECT_EQ(affine(R), affine(ref));
  // Negative scalars.
  Num ne, nf;
  mp_sub(zero, e, ne);
  mp_sub(zero, f, nf);
  ec_mul2(ne, G, nf, Q, R);
  ec_negate(ref);
  EXPECT_EQ(affine(R), affine(ref));

  Point S, D, twoG;
  ec_add_sub(G, G, S, D);
  ec_point_copy(G, twoG);
  ec_double(twoG);
  EXPECT_EQ(affine(S), affine(twoG));
  EXPECT_EQ(D->marker, EC_INFINITY);
  ec_normalise(Q);
  ec_add_sub(G, Q, S, D);
  Point sum, diff;
  ec_point_copy(G, sum);
  ec_add(Q, sum);
  ec_point_copy(G, diff);
  ec_sub(Q, diff);
  EXPECT_EQ(affine(S), affine(sum));
  EXPECT_EQ(affine(D), affine(diff));
  EXPECT_EQ(mp_error(), 0);
  Point J;  // a Jacobian point: not accepted
  ec_point_copy(G, J);
  ec_double(J);
  ec_add_sub(G, J, S, D);
  EXPECT_EQ(mp_error(), MP_ERR_BAD_PARAMS);
}

TEST(EcPoints, NormalisingZeroZRaisesAndGivesInfinity) {
  CurveScope curve;
  Point P;
  ec_point_copy(curve.G, P);
  ec_double(P);
  mp_zero(P->Z);
  EXPECT_EQ(ec_normalise(P), 0);
  EXPECT_EQ(P->marker, EC_INFINITY);
  EXPECT_EQ(mp_error(), MP_ERR_NOT_INVERTIBLE);
}

// The eight-word doubling of the constant-time scalar multiplications, on
// every engine, against the numbers' own route, on the Jacobian coordinates
// met in a scalar multiplication, on affine points (normalised, and set from
// coordinates, whose Z is not read) and on a point with Z = 0: every
// coordinate word for word, through repeated doublings.
TEST(EcPoints, WordDoublingMatchesTheGeneralRoute) {
  CurveScope curve;
  ASSERT_TRUE(curve.opened);
  std::vector<std::string> scalars = {"1", "2", "3", "7", "FFFFFFFF", "123456789ABCDEF"};
  std::mt19937 rng(41);
  for (int i = 0; i < 12; ++i) {
    std::string h;
    for (int w = 0; w < 8; ++w) {
      char buf[9];
      std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(rng()));
      h += buf;
    }
    scalars.push_back(h);
  }
  auto words = [](const MpNumber *m, std::uint32_t *w) {
    for (std::uint32_t i = 0; i < 8; ++i) w[i] = i < mp_count(m) ? m->words[i] : 0;
  };
  for (const std::string &k : scalars) {
    for (int form = 0; form < 4; ++form) {
      Point A;
      ec_mul(Num(k), curve.G, A);      // Jacobian, Z not one
      if (form == 1) ec_normalise(A);  // Z = one
      if (form == 2) mp_zero(A->Z);    // a Z of 0 stays 0
      if (form == 3) {
        // Affine from its coordinates: Z was never written.
        Num x, y;
        ec_point_get(A, x, y);
        Point F;
        ASSERT_EQ(ec_point_set(x, y, F), 1);
        ec_point_copy(F, A);
      }
      for (Sm2Engine e : engines_here()) {
        Point B;
        ec_point_copy(A, B);
        std::uint32_t x[8], y[8], z[8];
        words(B->X, x);
        words(B->Y, y);
        words(B->marker == EC_NORMALISED ? &mp_current()->one : B->Z, z);
        for (int d = 0; d < 4; ++d) {
          ec_double(B);
          w256_double_point(e, x, y, z);
          std::uint32_t bx[8], by[8], bz[8];
          words(B->X, bx);
          words(B->Y, by);
          words(B->Z, bz);
          const std::string at =
              std::string(sm2_engine_name(e)) + " " + k + " form " + std::to_string(form);
          ASSERT_EQ(Words(x, x + 8), Words(bx, bx + 8)) << at << " step " << d;
          ASSERT_EQ(Words(y, y + 8), Words(by, by + 8)) << at << " step " << d;
          ASSERT_EQ(Words(z, z + 8), Words(bz, bz + 8)) << at << " step " << d;
        }
      }
    }
  }
  EXPECT_EQ(mp_error(), 0);
}
