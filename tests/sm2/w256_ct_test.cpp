// The constant-time eight-word arithmetic against the context's own, on every
// engine this CPU runs: field products, scalar multiplications of G and of
// other points by random and edge scalars, and the signing scalars modulo n,
// each compared with the sliding-window, NAF and Euclid routes on the same
// inputs.
#include "sm2/w256_ct.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ec_support.h"
#include "sm2/mont.h"
#include "w256_support.h"

namespace {

// k G and k P both ways: "x,y" in plain hex, "0,0" at infinity.
std::string w256_affine(std::uint32_t infinity, const std::uint32_t *x, const std::uint32_t *y) {
  if (infinity != 0) return "0,0";
  Num px, py, mx, my;
  set_words(x, mx);
  set_words(y, my);
  mont_leave(mx, px);
  mont_leave(my, py);
  return mp_hex(px) + "," + mp_hex(py);
}

}  // namespace

TEST(W256Field, ProductsSumsAndInversesMatchTheFieldLayer) {
  CurveScope curve;
  ASSERT_TRUE(curve.opened);
  std::mt19937 g(7);
  for (int i = 0; i < 200; ++i) {
    Words a = random_words(g), b = random_words(g);
    w256_mont_reduce_once(a.data(), w256_p);
    w256_mont_reduce_once(b.data(), w256_p);
    if (i == 0) a = Words(8, 0);  // 0 has no inverse: 0 comes back
    Num ma, mb, mr;
    set_words(a.data(), ma);
    set_words(b.data(), mb);
    std::uint32_t r[8];
    mont_mul(ma, mb, mr);
    w256_mont_mul(r, a.data(), b.data(), w256_p);
    EXPECT_EQ(Words(r, r + 8), words_of(mr)) << "rows product " << i;
    for (Sm2Engine e : engines_here()) {
      w256_p_mul(e, r, a.data(), b.data());
      EXPECT_EQ(Words(r, r + 8), words_of(mr)) << sm2_engine_name(e) << " product " << i;
    }
    w256_mont_add(r, a.data(), b.data(), w256_p);
    mont_add(ma, mb, mr);
    EXPECT_EQ(Words(r, r + 8), words_of(mr)) << "sum " << i;
    w256_mont_sub(r, a.data(), b.data(), w256_p);
    mont_sub(ma, mb, mr);
    EXPECT_EQ(Words(r, r + 8), words_of(mr)) << "difference " << i;
    // 1 / a in Montgomery form: x = a^-1 R, so x a / R = R mod p (one).
    w256_p_invert(r, a.data());
    Num mi, prod;
    set_words(r, mi);
    mont_mul(mi, ma, prod);
    if (i == 0) {
      EXPECT_EQ(Words(r, r + 8), Words(8, 0));
    } else {
      EXPECT_EQ(mp_compare(prod, &mp_current()->one), 0) << "inverse " << i;
    }
  }
  EXPECT_EQ(mp_error(), 0);
}

// Each engine's product and square against the row-by-row Montgomery
// product, on every pair of edge values, as a square through one pointer and
// in place; sums and differences against the field layer's on the same pairs.
TEST(W256Field, EngineProductsAndSumsAgreeOnEdgeValues) {
  CurveScope curve;
  ASSERT_TRUE(curve.opened);
  std::mt19937 g(29);
  const std::vector<Words> v = edge_field_elements(g);
  for (std::size_t i = 0; i < v.size(); ++i) {
    for (std::size_t j = 0; j < v.size(); ++j) {
      const std::uint32_t *a = v[i].data(), *b = v[j].data();
      std::uint32_t rows[8], out[8], x[8];
      w256_mont_mul(rows, a, b, w256_p);
      for (Sm2Engine e : engines_here()) {
        w256_p_mul(e, out, a, b);
        ASSERT_EQ(Words(out, out + 8), Words(rows, rows + 8))
            << sm2_engine_name(e) << " product " << i << " " << j;
        for (int w = 0; w < 8; ++w) x[w] = a[w];
        w256_p_mul(e, x, x, b);
        ASSERT_EQ(Words(x, x + 8), Words(rows, rows + 8))
            << sm2_engine_name(e) << " in place " << i << " " << j;
      }
      Num ma, mb, mr;
      set_words(a, ma);
      set_words(b, mb);
      w256_mont_add(x, a, b, w256_p);
      mont_add(ma, mb, mr);
      ASSERT_EQ(Words(x, x + 8), words_of(mr)) << "sum " << i << " " << j;
      for (Sm2Engine e : engines_here()) {
        w256_p_add(e, out, a, b);
        ASSERT_EQ(Words(out, out + 8), words_of(mr))
            << sm2_engine_name(e) << " sum " << i << " " << j;
        for (int w = 0; w < 8; ++w) x[w] = a[w];
        w256_p_add(e, x, x, b);
        ASSERT_EQ(Words(x, x + 8), words_of(mr))
            << sm2_engine_name(e) << " sum in place " << i << " " << j;
      }
      w256_mont_sub(x, a, b, w256_p);
      mont_sub(ma, mb, mr);
      ASSERT_EQ(Words(x, x + 8), words_of(mr)) << "difference " << i << " " << j;
      for (Sm2Engine e : engines_here()) {
        w256_p_sub(e, out, a, b);
        ASSERT_EQ(Words(out, out + 8), words_of(mr))
            << sm2_engine_name(e) << " difference " << i << " " << j;
        for (int w = 0; w < 8; ++w) x[w] = b[w];
        w256_p_sub(e, x, a, x);
        ASSERT_EQ(Words(x, x + 8), words_of(mr))
            << sm2_engine_name(e) << " difference in place " << i << " " << j;
      }
    }
    const std::uint32_t *a = v[i].data();
    std::uint32_t rows[8], x[8];
    w256_mont_mul(rows, a, a, w256_p);
    for (Sm2Engine e : engines_here()) {
      for (int w = 0; w < 8; ++w) x[w] = a[w];
      w256_p_sqr(e, x, x);
      ASSERT_EQ(Words(x, x + 8), Words(rows, rows + 8)) << sm2_engine_name(e) << " square " << i;
      for (int w = 0; w < 8; ++w) x[w] = a[w];
      w256_p_mul(e, x, x, x);
      ASSERT_EQ(Words(x, x + 8), Words(rows, rows + 8))
          << sm2_engine_name(e) << " product with itself " << i;
    }
  }
  EXPECT_EQ(mp_error(), 0);
}

// Each engine's product, square, sum and difference against the rows and
// the field layer's sums on many operands whose 32-bit words are each 0,
// 1, all ones, all ones but the lowest bit, a top bit alone or random, each
// reduced below p, a third of them times a power of two (so that the
// reduction's carries and borrows run across whole words).
TEST(W256Field, EngineFieldOperationsAgreeOnWordPatterns) {
  CurveScope curve;
  ASSERT_TRUE(curve.opened);
  std::mt19937 g(61);
  auto pattern = [&g]() {
    Words w(8);
    for (auto &v : w) {
      // All ones most often: runs of them carry through whole windows.
      const std::uint32_t kinds[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u,
                                     0u,          1u,          0xFFFFFFFEu, 0x80000000u};
      const std::uint32_t k = g() % 10;
      v = k < 8 ? kinds[k] : static_cast<std::uint32_t>(g());
    }
    w256_mont_reduce_once(w.data(), w256_p);
    return w;
  };
  for (int i = 0; i < 4000; ++i) {
    Words a = pattern();
    const Words b = pattern();
    if (i % 3 == 0) {
      // A power of two: the product is b shifted, its words b's patterns,
      // and the reduction meets them directly.
      a = Words(8, 0);
      const std::uint32_t bit = i % 2 == 0 ? 32 * (g() % 8) : g() % 256;
      a[bit / 32] = 1u << (bit % 32);
    }
    std::uint32_t product[8], square[8], sum[8], difference[8], out[8];
    w256_mont_mul(product, a.data(), b.data(), w256_p);
    w256_mont_mul(square, a.data(), a.data(), w256_p);
    w256_mont_add(sum, a.data(), b.data(), w256_p);
    w256_mont_sub(difference, a.data(), b.data(), w256_p);
    for (Sm2Engine e : engines_here()) {
      w256_p_mul(e, out, a.data(), b.data());
      ASSERT_EQ(Words(out, out + 8), Words(product, product + 8)) << sm2_engine_name(e) << " " << i;
      w256_p_sqr(e, out, a.data());
      ASSERT_EQ(Words(out, out + 8), Words(square, square + 8)) << sm2_engine_name(e) << " " << i;
      w256_p_add(e, out, a.data(), b.data());
      ASSERT_EQ(Words(out, out + 8), Words(sum, sum + 8)) << sm2_engine_name(e) << " " << i;
      w256_p_sub(e, out, a.data(), b.data());
      ASSERT_EQ(Words(out, out + 8), Words(difference, difference + 8))
          << sm2_engine_name(e) << " " << i;
    }
  }
}

// k a over p for the doubling's multiples (k = 3, 4, 8) on every engine
// against sums, out of place and in place: on the edge values, and on the a
// whose k a = j 2^256 + w (j = 1..k-1), folded once as w + j (2^256 - p),
// lands just past 2^256, just short of it, or at 2^256 - 1.
TEST(W256Field, SmallMultiplesAgreeWithSums) {
  CurveScope curve;
  ASSERT_TRUE(curve.opened);
  std::mt19937 g(43);
  std::vector<Words> v = edge_field_elements(g);
  std::string r256_hex(65, '0');  // 2^256 (built in place: GCC 12 sees a false overlap in "1" + s)
  r256_hex[0] = '1';
  Num p, r256(r256_hex), fold;
  set_words(w256_p_words, p);
  mp_sub(r256, p, fold);
  for (std::uint32_t k : {3u, 4u, 8u}) {
    for (std::uint32_t j = 1; j < k; ++j) {
      Num next, carry_at;
      mp_mul_word(r256, j + 1, next);
      mp_mul_word(fold, j, carry_at);
      mp_sub(next, carry_at, carry_at);  // k a from here on carries out of the fold
      std::vector<const MpNumber *> targets;
      Num below, above, last;
      mp_sub_int(carry_at, static_cast<std::int32_t>(2 * k), below);
      mp_add_int(carry_at, static_cast<std::int32_t>(2 * k), above);
      mp_sub_int(next, 1, last);
      for (const MpNumber *t :
           {static_cast<const MpNumber *>(below), static_cast<const MpNumber *>(carry_at),
            static_cast<const MpNumber *>(above), static_cast<const MpNumber *>(last)}) {
        Num a;
        (void)mp_div_word(t, k, a);
        if (mp_compare(a, p) < 0) v.push_back(words_of(a));
      }
    }
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::uint32_t *a = v[i].data();
    for (std::uint32_t k : {3u, 4u, 8u}) {
      std::uint32_t want[8], out[8], x[8];
      w256_mont_add(want, a, a, w256_p);
      if (k == 3) w256_mont_add(want, want, a, w256_p);
      for (std::uint32_t m = 4; k != 3 && m <= k; m *= 2) w256_mont_add(want, want, want, w256_p);
      for (Sm2Engine e : engines_here()) {
        w256_p_times(e, out, a, k);
        ASSERT_EQ(Words(out, out + 8), Words(want, want + 8))
            << sm2_engine_name(e) << " " << k << " times value " << i;
        for (int w = 0; w < 8; ++w) x[w] = a[w];
        w256_p_times(e, x, x, k);
        ASSERT_EQ(Words(x, x + 8), Words(want, want + 8))
            << sm2_engine_name(e) << " " << k << " times value " << i << " in place";
      }
    }
  }
  EXPECT_EQ(mp_error(), 0);
}

TEST(W256Curve, BaseAndPointMultiplesMatchTheSlidingWindow) {
  CurveScope curve;
  ASSERT_TRUE(curve.opened);
  std::mt19937 g(11);
  std::vector<Words> scalars = edge_scalars();
  for (int i = 0; i < 40; ++i) scalars.push_back(random_words(g));
  // A second base point: 7 G.
  Point Q;
  Num seven("7");
  ec_mul(seven, curve.G, Q);
  ec_normalise(Q);
  std::uint32_t qx[8], qy[8], gx[8], gy[8];
  for (int i = 0; i < 8; ++i) {
    qx[i] = i < static_cast<int>(mp_count(Q->X)) ? Q->X->words[i] : 0;
    qy[i] = i < static_cast<int>(mp_count(Q->Y)) ? Q->Y->words[i] : 0;
    gx[i] = i < static_cast<int>(mp_count(curve.G->X)) ? curve.G->X->words[i] : 0;
    gy[i] = i < static_cast<int>(mp_count(curve.G->Y)) ? curve.G->Y->words[i] : 0;
  }
  for (const Words &k : scalars) {
    Num mk;
    set_words(k.data(), mk);
    const std::string label = mp_hex(mk);
    Point R1, R2;
    ec_mul(mk, curve.G, R1);
    ec_mul(mk, Q, R2);
    for (Sm2Engine e : engines_here()) {
      std::uint32_t x[8], y[8];
      const char *name = sm2_engine_name(e);
      EXPECT_EQ(w256_affine(w256_mul_base(e, k.data(), x, y), x, y), affine(R1))
          << name << " k G, " << label;
      EXPECT_EQ(w256_affine(w256_mul_point(e, k.data(), gx, gy, x, y), x, y), affine(R1))
          << name << " k P with P = G, " << label;
      EXPECT_EQ(w256_affine(w256_mul_point(e, k.data(), qx, qy, x, y), x, y), affine(R2))
          << name << " k 7G, " << label;
    }
  }
  EXPECT_EQ(mp_error(), 0);
}

TEST(W256Scalar, SigningScalarsMatchEuclidAndLongDivision) {
  CurveScope curve;
  ASSERT_TRUE(curve.opened);
  std::mt19937 g(13);
  std::vector<Words> ds = edge_scalars();
  for (int i = 0; i < 60; ++i) ds.push_back(random_words(g));
  for (Words d : ds) {
    w256_mont_reduce_once(d.data(), w256_n);
    Words k = random_words(g), r = random_words(g);
    w256_mont_reduce_once(k.data(), w256_n);
    w256_mont_reduce_once(r.data(), w256_n);
    Num md, mk, mr, d1, inv, t, s;
    set_words(d.data(), md);
    set_words(k.data(), mk);
    set_words(r.data(), mr);
    mp_add_int(md, 1, d1);
    mp_remainder(d1, curve.n);
    std::uint32_t finv[8], fs[8];
    if (mp_is_zero(d1)) {
      EXPECT_NE(w256_sign_inverse(d.data(), finv), 0u) << "d = n - 1";
      continue;
    }
    ASSERT_EQ(mp_inverse(d1, curve.n, inv), 1);
    // s = inv (k - r d) mod n
    mp_mul_remainder(mr, md, curve.n, t);
    mp_sub(mk, t, t);
    mp_add(t, curve.n, t);
    mp_remainder(t, curve.n);
    mp_mul_remainder(t, inv, curve.n, s);
    ASSERT_EQ(w256_sign_inverse(d.data(), finv), 0u);
    EXPECT_EQ(Words(finv, finv + 8), words_of(inv)) << mp_hex(md);
    for (Sm2Engine e : engines_here()) {
      w256_sign_s(e, finv, d.data(), k.data(), r.data(), fs);
      EXPECT_EQ(Words(fs, fs + 8), words_of(s)) << sm2_engine_name(e) << " " << mp_hex(md);
    }
  }
  EXPECT_EQ(mp_error(), 0);
}

TEST(W256Scalar, PublishedExamplesThroughTheEightWordPaths) {
  // The recommended curve's examples share d and k: k G is C1 of the
  // encryption example, r || s the signature of e, and k PB = d C1.
  CurveScope curve;
  ASSERT_TRUE(curve.opened);
  const std::vector<std::uint8_t> d_bytes =
      hex_bytes("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8");
  const std::vector<std::uint8_t> k_bytes =
      hex_bytes("59276E27D506861A16680F3AD9C02DCCEF3CC1FA3CDBE4CE6D54B80DEAC1BC21");
  const std::vector<std::uint8_t> e_bytes =
      hex_bytes("F0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640");
  std::uint32_t d[8], k[8], x1[8], y1[8], px[8], py[8], sx[8], sy[8], tx[8], ty[8];
  w256_from_bytes(d, d_bytes.data());
  w256_from_bytes(k, k_bytes.data());
  for (Sm2Engine e : engines_here()) {
    const char *name = sm2_engine_name(e);
    ASSERT_EQ(w256_mul_base(e, k, x1, y1), 0u) << name;
    EXPECT_EQ(w256_affine(0, x1, y1),
              "4EBFC718E8D1798620432268E77FEB6415E2EDE0E073C0F4F640ECD2E149A73,"
              "E858F9D81E5430A57B36DAAB8F950A3C64E6EE6A63094D99283AFF767E124DF0")
        << name;
    ASSERT_EQ(w256_mul_base(e, d, px, py), 0u) << name;
    EXPECT_EQ(w256_affine(0, px, py),
              "9F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020,"
              "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13")
        << name;
    ASSERT_EQ(w256_mul_point(e, k, px, py, sx, sy), 0u) << name;
    ASSERT_EQ(w256_mul_point(e, d, x1, y1, tx, ty), 0u) << name;
    EXPECT_EQ(w256_affine(0, sx, sy), w256_affine(0, tx, ty)) << name;
  }
  // r = (e + x1) mod n, s from the eight-word scalars.
  Num e, x, r;
  mp_from_bytes(32, e_bytes.data(), e);
  std::uint32_t plain[8], rw[8], inv[8], s[8];
  w256_mont_leave(plain, x1, w256_p);
  set_words(plain, x);
  mp_add(e, x, r);
  mp_remainder(r, curve.n);
  const Words rv = words_of(r);
  for (int i = 0; i < 8; ++i) rw[i] = rv[i];
  ASSERT_EQ(w256_sign_inverse(d, inv), 0u);
  w256_sign_s(Sm2Engine::portable, inv, d, k, rw, s);
  std::uint8_t sig[64];
  w256_to_bytes(rw, sig);
  w256_to_bytes(s, sig + 32);
  EXPECT_EQ(std::vector<std::uint8_t>(sig, sig + 64),
            hex_bytes("F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3"
                      "B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA"));
}
