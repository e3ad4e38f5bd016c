// The shapes that the exponentiation tests of key generation's digits give
// their random modulus d, base b and exponent c, by kind (0 to 4): as drawn,
// a full top digit, a zero top digit, an even modulus, the Fermat case
// 2^d mod d.
#pragma once

#include <algorithm>
#include <vector>

#include "rsa/keygen_digits.h"

inline void shape_exponent_case(int kind, std::vector<DigDigit> *d, std::vector<DigDigit> *b,
                                std::vector<DigDigit> *c) {
  const std::size_t dn = d->size();
  if (kind == 1) (*d)[dn - 1] = 0xFFFFFFFFu;
  if (kind == 2 && dn > 1) (*d)[dn - 1] = 0;
  if (kind == 3) (*d)[0] &= ~1u;
  if (kind == 4) {
    (*d)[0] |= 1;
    std::fill(b->begin(), b->end(), 0);
    (*b)[0] = 2;
    *c = *d;
  }
}
