// The curve arithmetic of signature verification, on public values only:
// the signature, the public key and the digest. Unlike fixed.h it runs in
// variable time: it branches on the scalars' digits, indexes the tables of
// multiples by them and takes the short path at the special cases of the
// addition. Nothing secret may pass through it.
//
// Numbers are eight 32-bit words, least significant first; coordinates are
// in Montgomery form modulo p (R = 2^256), below p, the same form as
// fixed.h's.
#pragma once

#include <cstdint>

// r = a b / R mod p for a, b below p (r may be a or b): the product the
// verification path uses, the same words as fixed_mul over p. On the 64-bit
// target four 64-bit words with a reduction that uses p's shape; on the
// 32-bit target the product engines and reduction of fixed_mul_sm2p.
void verify_field_mul(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *b);
// r = a^2 / R mod p, the same words as verify_field_mul(r, a, a).
void verify_field_sqr(std::uint32_t *r, const std::uint32_t *a);

// u1 G + u2 P for plain scalars u1 and u2 (any eight words, used modulo n)
// and an affine point P of the curve (Montgomery form; not checked here).
// u1 G is the sum of one entry of sm2_base_table.h per nonzero 4-bit digit
// of u1; u2 P comes from a width-5 signed window. false for the point at
// infinity; else true with the Jacobian X and Z of the sum (x = X / Z^2).
bool verify_mul2(const std::uint32_t *u1, const std::uint32_t *u2, const std::uint32_t *px,
                 const std::uint32_t *py, std::uint32_t *x, std::uint32_t *z);
