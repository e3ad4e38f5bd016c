// Curve-level test helpers: the SM2 curve for the test's duration and
// points read back as hex text.
#pragma once

#include <string>
#include <utility>

#include "frame/result.h"
#include "mp_support.h"
#include "sm2/ec.h"
#include "sm2/sm2_operation.h"

struct CurveScope : Sm2Curve {
  bool opened;
  CurveScope() { opened = sm2_curve_load(this) == hb_ok; }
  ~CurveScope() { sm2_curve_close(this); }
};

struct Point {
  EcPoint *p = ec_point_new();
  ~Point() { ec_point_free(p); }
  Point() = default;
  Point(const Point &) = delete;
  Point &operator=(const Point &) = delete;
  operator EcPoint *() const { return p; }
  EcPoint *operator->() const { return p; }
};

// Affine coordinates "X,Y" in hex ("0,0" at infinity).
inline std::string affine(EcPoint *P) {
  Num x, y;
  ec_point_get(P, x, y);
  return mp_hex(x) + "," + mp_hex(y);
}
