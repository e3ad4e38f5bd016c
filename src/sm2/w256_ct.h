// The secret side of SM2 on eight-word numbers, in constant time: every
// operation takes the same steps for every value of its secret operands (no
// branch and no address depends on a word of them), and a choice between
// two values is made with a mask. Coordinates are affine, in Montgomery
// form over p (w256_field.h); scalars are any eight words, used modulo n.
#pragma once

#include <cstdint>

#include "sm2/sm2_engine.h"
#include "sm2/w256_field.h"

// k G from the signed comb of sm2_base_table.h: one addition per window.
// Returns a mask, all ones when the result is the point at infinity (k = 0
// mod n), and then x and y are zero.
std::uint32_t w256_mul_base(Sm2Engine engine, const std::uint32_t *k, std::uint32_t *x,
                            std::uint32_t *y);
// k P for an affine P of order n: a fixed window of four bits, four
// doublings and one addition per digit. The same mask as w256_mul_base.
std::uint32_t w256_mul_point(Sm2Engine engine, const std::uint32_t *k, const std::uint32_t *px,
                             const std::uint32_t *py, std::uint32_t *x, std::uint32_t *y);
// 2 (x, y, z) in place for Jacobian coordinates (a = -3): the doubling of
// both scalar multiplications. A Z of 0 stays 0.
void w256_double_point(Sm2Engine engine, std::uint32_t *x, std::uint32_t *y, std::uint32_t *z);

// Signing modulo n, plain (not Montgomery) values below n. inv = (1 + d)^-1
// for d below n (the divsteps of w256_inverse.h, the same for every
// engine); returns a mask, all ones when 1 + d = 0 (no inverse).
std::uint32_t w256_sign_inverse(const std::uint32_t *d, std::uint32_t *inv);
// s = inv (k - r d) mod n.
void w256_sign_s(Sm2Engine engine, const std::uint32_t *inv, const std::uint32_t *d,
                 const std::uint32_t *k, const std::uint32_t *r, std::uint32_t *s);
