// The row loop of the Montgomery product on 16-bit columns, portable form.
#include "rsa/num.h"
#include "rsa/num_mont.h"

namespace {

using u32 = std::uint32_t;

// The halves of s x h that fall into the two columns of one digit position;
// p points at the position's even half. Each term is the low or the high
// half of one 16 x 16-bit product.
__attribute__((always_inline)) inline void position_terms(u32 *sums, u32 *odd,
                                                          const std::uint16_t *p, u32 s0, u32 s1) {
  const u32 a = s0 * p[0], b = s0 * p[-1], c = s1 * p[-1], d = s1 * p[-2];
  const u32 e = s0 * p[1], f = s1 * p[0];
  const u32 even = (a & 0xFFFFu) + (b >> 16) + (c & 0xFFFFu) + (d >> 16);
  const u32 up = (e & 0xFFFFu) + (a >> 16) + (f & 0xFFFFu) + (c >> 16);
  *sums += even + (up << 16);
  *odd += up;
}

// The halves that reach the top position (k = n): only the high halves of
// the products with the top half and the low half of s1 x the top half.
__attribute__((always_inline)) inline void top_terms(u32 *sums, u32 *odd, const std::uint16_t *p,
                                                     u32 s0, u32 s1) {
  const u32 b = s0 * p[-1], c = s1 * p[-1], d = s1 * p[-2];
  const u32 up = c >> 16;
  *sums += (b >> 16) + (c & 0xFFFFu) + (d >> 16) + (up << 16);
  *odd += up;
}

// Positions k to positions - 1, the last one the top.
__attribute__((always_inline)) inline void column_rows_from(u32 *sums, u32 *odd,
                                                            const std::uint16_t *hb,
                                                            const std::uint16_t *hn, u32 k,
                                                            u32 positions, u32 u0, u32 u1) {
  const u32 b0 = u0 & 0xFFFFu, b1 = u0 >> 16, n0 = u1 & 0xFFFFu, n1 = u1 >> 16;
  const u32 top = positions - 1;
  for (; k < top; ++k) {
    position_terms(sums + k, odd + k, hb + 2 * k, b0, b1);
    position_terms(sums + k, odd + k, hn + 2 * k, n0, n1);
  }
  top_terms(sums + top, odd + top, hb + 2 * top, b0, b1);
  top_terms(sums + top, odd + top, hn + 2 * top, n0, n1);
}

}  // namespace

void rsa_num_column_rows(u32 *sums, u32 *odd, const std::uint16_t *hb, const std::uint16_t *hn,
                         u32 first, u32 positions, u32 u0, u32 u1) {
  column_rows_from(sums + first, odd + first, hb, hn, 0, positions, u0, u1);
}

void rsa_num_mont_steps(u32 *sums, u32 *odd, const u32 *a, const std::uint16_t *hb,
                        const std::uint16_t *hn, u32 b0, u32 mm, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    const u32 u0 = a[i];
    column_rows_from(sums + i, odd + i, hb, hn, 0, n + 1, u0,
                     rsa_num_mont_step_u1(sums, i, u0, b0, mm));
    rsa_num_mont_retire_position(sums, odd, i);
  }
}
