// The row loop of the Montgomery product on 16-bit columns, portable form.
#include "rsa/num.h"
#include "rsa/num_mont.h"

namespace {

using u32 = std::uint32_t;

// Positions k to positions - 1 of the row, the last one the top (its digit
// of either factor is zero); positions at or above fresh (counted from the
// row's first) start from zero instead of the columns held.
__attribute__((always_inline)) inline void column_rows_from(u32 *sums, u32 *odd, const u32 *b,
                                                            const u32 *nd, u32 positions, u32 u0,
                                                            u32 u1, u32 fresh) {
  const u32 b0 = u0 & 0xFFFFu, b1 = u0 >> 16, n0 = u1 & 0xFFFFu, n1 = u1 >> 16;
  const u32 top = positions - 1;
  const u32 *below_b = b - 1, *below_n = nd - 1;  // the digits under position k
  for (u32 k = 0; k <= top; ++k) {
    const u32 db = k < top ? b[k] : 0, dn = k < top ? nd[k] : 0;
    u32 even = 0, up = 0;
    rsa_num_mont_position_terms(&even, &up, below_b[k], db, b0, b1);
    rsa_num_mont_position_terms(&even, &up, below_n[k], dn, n0, n1);
    const bool start = k >= fresh;
    sums[k] = (start ? 0 : sums[k]) + even + (up << 16);
    odd[k] = (start ? 0 : odd[k]) + up;
  }
}

}  // namespace

void rsa_num_rows_portable(u32 *sums, u32 *odd, const u32 *b, const u32 *nd, u32 first,
                           u32 positions, u32 u0, u32 u1) {
  column_rows_from(sums + first, odd + first, b, nd, positions, u0, u1, positions);
}

u32 rsa_num_mont_steps_portable(u32 *sums, u32 *odd, const u32 *a, const u32 *b, const u32 *nd,
                                u32 b0, u32 mm, u32 n) {
  return rsa_num_mont_steps_with(sums, odd, a, b0, mm, n, [=](u32 i, u32 u0, u32 u1) {
    column_rows_from(sums + i, odd + i, b, nd, n + 1, u0, u1, i == 0 ? 0 : n);
  });
}

u32 rsa_num_mont_square_steps_portable(const RsaMontModulus &m, const u32 *a) {
  return rsa_num_mont_square_with(
      m, a, [&m](u32 first, u32 positions, const u32 *b, u32 u0, const u32 *nd, u32 u1) {
        column_rows_from(m.sums + first, m.odd + first, b, nd, positions, u0, u1, positions);
      });
}

void rsa_num_rows(RsaEngine engine, u32 *sums, u32 *odd, const u32 *b, const u32 *nd, u32 first,
                  u32 positions, u32 u0, u32 u1) {
  if (engine == RsaEngine::avx2)
    rsa_num_rows_avx2(sums, odd, b, nd, first, positions, u0, u1);
  else
    rsa_num_rows_portable(sums, odd, b, nd, first, positions, u0, u1);
}
