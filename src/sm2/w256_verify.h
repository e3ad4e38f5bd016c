// The curve arithmetic of signature verification, on public values only:
// the signature, the public key and the digest. Unlike w256_ct.h it runs in
// variable time: it branches on the scalars' digits, indexes the tables of
// multiples by them and takes the short path at the special cases of the
// addition. Nothing secret may pass through it. Coordinates are in
// Montgomery form over p (w256_field.h).
#pragma once

#include <cstdint>

#include "sm2/sm2_engine.h"

// u1 G + u2 P for plain scalars u1 and u2 (any eight words, used modulo n)
// and an affine point P of the curve (not checked here). u1 G is the sum of
// one entry of sm2_base_table.h per nonzero signed window of u1; u2 P comes
// from a width-5 signed window. false for the point at infinity; else true
// with the Jacobian X and Z of the sum (x = X / Z^2).
[[nodiscard]] bool w256_verify_mul2(Sm2Engine engine, const std::uint32_t *u1,
                                    const std::uint32_t *u2, const std::uint32_t *px,
                                    const std::uint32_t *py, std::uint32_t *x, std::uint32_t *z);
