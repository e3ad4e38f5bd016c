// Points of a short Weierstrass curve y^2 = x^3 + a*x + b over the field of
// the current context, in Jacobian coordinates (X/Z^2, Y/Z^3) with every
// coordinate in Montgomery form.
#pragma once

#include <cstdint>

#include "sm2/mp.h"

inline constexpr std::int32_t EC_GENERAL = 0;     // Jacobian, any Z
inline constexpr std::int32_t EC_NORMALISED = 1;  // affine: Z is taken as 1 and not read
inline constexpr std::int32_t EC_INFINITY = 2;

struct EcPoint {
  std::int32_t marker = EC_INFINITY;
  MpNumber *X = nullptr;
  MpNumber *Y = nullptr;
  MpNumber *Z = nullptr;
};

// Sets the modulus p and stores a and b (plain integers below p).
void ec_curve_init(const MpNumber *a, const MpNumber *b, const MpNumber *p);
EcPoint *ec_point_new();  // at infinity; null on failure (error raised)
// Wipes and releases P; a point held for a scope is an
// Owned<EcPoint, ec_point_free> (frame/scratch.h).
void ec_point_free(EcPoint *P);
// P = (x, y) when it lies on the curve: 1; else 0 and P keeps its marker.
// Coordinates of p or more are off the curve (0), not reduced.
// A null x or y sets the point at infinity and returns 1.
int ec_point_set(const MpNumber *x, const MpNumber *y, EcPoint *P);
// Plain affine coordinates; (0, 0) for infinity; x == y gives x only.
void ec_point_get(EcPoint *P, MpNumber *x, MpNumber *y);
void ec_point_copy(const EcPoint *P, EcPoint *Q);
int ec_normalise(EcPoint *P);
void ec_double(EcPoint *P);                 // P = 2P
void ec_add(const EcPoint *P, EcPoint *Q);  // Q = Q + P
void ec_sub(EcPoint *P, EcPoint *Q);        // Q = Q - P (P is negated and restored)
void ec_negate(EcPoint *P);
// S = P + Q and D = P - Q for normalised P and Q.
void ec_add_sub(const EcPoint *P, const EcPoint *Q, EcPoint *S, EcPoint *D);
void ec_mul(const MpNumber *e, const EcPoint *P, EcPoint *R);  // R = e*P
// R = e*P + f*Q; P and Q are normalised in place.
void ec_mul2(const MpNumber *e, EcPoint *P, const MpNumber *f, EcPoint *Q, EcPoint *R);
