// Inverses modulo p and n in constant time, by the divstep iteration of a
// binary extended GCD (Bernstein and Yang, "Fast constant-time gcd
// computation and modular inversion", 2019): 30 steps at a time on the low
// bits alone, their 2 x 2 matrix then applied to the whole numbers. The
// number of steps is fixed (750, above the 741 that bound every input below
// 2^256), and no branch or address depends on a value. Plain C on 32-bit
// words and 64-bit products, the same code for every engine.
#pragma once

#include <cstdint>

// r = s / a mod m, for m the eight words of p or n (any odd m above 2^255),
// a any eight words and s below m; r = 0 when a = 0 mod m. r may be a or s.
void w256_invert(std::uint32_t *r, const std::uint32_t *a, const std::uint32_t *s,
                 const std::uint32_t *m);

// r = a^-1 in Montgomery form (a = x R gives x^-1 R) over p and modulo n;
// 0 for a = 0.
void w256_p_invert(std::uint32_t *r, const std::uint32_t *a);
void w256_n_invert(std::uint32_t *r, const std::uint32_t *a);
