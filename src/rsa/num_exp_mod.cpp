// Modular exponentiation: the Montgomery product over the row loops, and the
// left-to-right sliding window.
#include <cstring>

#include "frame/scratch.h"
#include "rsa/num.h"
#include "rsa/num_digits.h"
#include "rsa/num_mont.h"

namespace {

using u32 = std::uint32_t;

// -N[0]^-1 modulo 2^32 for an odd N[0], by Newton steps from a value that is
// right modulo 2^4.
u32 mont_constant(u32 x0) {
  u32 m = x0 + (((x0 << 1) + 4) & 8);
  for (int i = 0; i < 3; ++i) m *= 2 - x0 * m;
  return 0u - m;
}

void split_halves(std::uint16_t *halves, const u32 *digits, u32 count, u32 n) {
  std::uint16_t *h = halves + rsa_num_row_padding;
  for (u32 j = 0; j < n; ++j) {
    const u32 v = j < count ? digits[j] : 0;
    h[2 * j] = static_cast<std::uint16_t>(v);
    h[2 * j + 1] = static_cast<std::uint16_t>(v >> 16);
  }
}

// a = a x b / R mod N: a has n + 1 digits, b has bn digits.
void mont_product(u32 *a, const u32 *b, u32 bn, const RsaMontModulus &m) {
  const u32 n = m.count;
  u32 *sums = m.sums, *odd = m.odd;
  std::memset(sums, 0, rsa_num_mont_positions(n) * sizeof(u32));
  std::memset(odd, 0, rsa_num_mont_positions(n) * sizeof(u32));
  split_halves(m.halves_b, b, bn, n);
  const std::uint16_t *hb = m.halves_b + rsa_num_row_padding;
  const std::uint16_t *hn = m.halves_n + rsa_num_row_padding;
  m.steps(sums, odd, a, hb, hn, b[0], m.mm, n);
  // A = the positions from n upward, carries resolved.
  u32 carry = 0;
  for (u32 j = 0; j <= n; ++j) {
    const u32 lo = rsa_num_mont_even_column(sums, odd, n + j) + carry;
    const u32 hi = odd[n + j] + (lo >> 16);
    carry = hi >> 16;
    a[j] = (lo & 0xFFFFu) | (hi << 16);
  }
  const bool at_least_n = a[n] != 0 || rsa_num_cmp_digits(a, m.n, n) >= 0;
  if (at_least_n) {
    rsa_num_sub_in_place(a, m.n, n);
  } else {
    std::memcpy(m.dummy, a, n * sizeof(u32));
    (void)rsa_num_sub_digits(m.dummy, m.n, n);
  }
}

}  // namespace

int rsa_num_window_size(u32 b) {
  if (b > 671) return 6;
  if (b > 239) return 5;
  if (b > 79) return 4;
  if (b > 23) return 3;
  return 1;
}

int rsa_num_exp_mod(RsaNumber *x_out, const RsaNumber *a, const RsaNumber *e, const RsaNumber *nn) {
  return rsa_num_exp_mod_rows(
      x_out, a, e, nn, rsa_num_wide_rows_usable() ? rsa_num_column_rows_wide : rsa_num_column_rows);
}

int rsa_num_exp_mod_rows(RsaNumber *x_out, const RsaNumber *a, const RsaNumber *e,
                         const RsaNumber *nn, RsaNumRowLoop row) {
  const u32 n = rsa_num_used_digits(nn);
  if (n == 0 || nn->sign < 0 || (nn->digits[0] & 1u) == 0) return rsa_num_bad_input;
  if (2 * n + 2 > rsa_num_max_digits) return rsa_num_too_many_digits;

  RsaNumber x, rr, one;
  RsaNumber table[128];
  ReleaseOnExit<rsa_num_free> gx{x}, grr{rr}, gone{one}, gtable{table};

  const u32 ebits = rsa_num_bit_length(e);
  const int w = rsa_num_window_size(ebits);

  if (int rc = rsa_num_grow(&x, n + 1)) return rc;
  if (int rc = rsa_num_grow(&table[1], n + 1)) return rc;
  Scratch<u32> work = scratch_alloc<u32>(rsa_num_mont_scratch_words(n));
  Scratch<std::uint16_t> halves = scratch_alloc<std::uint16_t>(rsa_num_mont_scratch_halves(n));
  if (!work || !halves) return rsa_num_no_memory;
  u32 *words = work.get();
  RsaMontModulus m{nn->digits,
                   n,
                   mont_constant(nn->digits[0]),
                   words,
                   words + rsa_num_mont_positions(n),
                   words + 2 * rsa_num_mont_positions(n),
                   halves.get(),
                   halves.get() + rsa_num_mont_factor_halves(n),
                   row == rsa_num_column_rows_wide ? rsa_num_mont_steps_wide : rsa_num_mont_steps};
  split_halves(m.halves_n, nn->digits, n, n);

  // RR = 2^(64 n) mod N
  if (int rc = rsa_num_set_int(&rr, 1)) return rc;
  if (int rc = rsa_num_shift_left(&rr, 64 * n)) return rc;
  if (int rc = rsa_num_mod(&rr, &rr, nn)) return rc;
  if (int rc = rsa_num_grow(&rr, n + 1)) return rc;
  if (int rc = rsa_num_set_int(&one, 1)) return rc;

  // Entry 1 = A x R mod N.
  RsaNumber zero;
  if (rsa_num_cmp(a, nn) >= 0 || rsa_num_cmp(a, &zero) < 0) {
    if (int rc = rsa_num_mod(&table[1], a, nn)) return rc;
  } else {
    if (int rc = rsa_num_copy(&table[1], a)) return rc;
  }
  mont_product(table[1].digits, rr.digits, n, m);

  // X = R mod N, the Montgomery form of 1.
  if (int rc = rsa_num_copy(&x, &rr)) return rc;
  mont_product(x.digits, one.digits, 1, m);

  if (w > 1) {
    const int half = 1 << (w - 1);
    if (int rc = rsa_num_grow(&table[half], n + 1)) return rc;
    if (int rc = rsa_num_copy(&table[half], &table[1])) return rc;
    for (int i = 0; i < w - 1; ++i) mont_product(table[half].digits, table[half].digits, n, m);
    for (int j = half + 1; j < (1 << w); ++j) {
      if (int rc = rsa_num_grow(&table[j], n + 1)) return rc;
      if (int rc = rsa_num_copy(&table[j], &table[j - 1])) return rc;
      mont_product(table[j].digits, table[1].digits, n, m);
    }
  }

  int state = 0, count = 0;
  u32 window = 0;
  for (u32 i = e->count; i-- > 0;) {
    const u32 digit = e->digits[i];
    for (int bit_index = 31; bit_index >= 0; --bit_index) {
      const u32 bit = (digit >> bit_index) & 1u;
      if (bit == 0 && state == 0) continue;
      if (bit == 0 && state == 1) {
        mont_product(x.digits, x.digits, n, m);
        continue;
      }
      state = 2;
      ++count;
      window |= bit << (w - count);
      if (count == w) {
        for (int s = 0; s < w; ++s) mont_product(x.digits, x.digits, n, m);
        mont_product(x.digits, table[window].digits, n, m);
        state = 1;
        count = 0;
        window = 0;
      }
    }
  }
  for (int s = 0; s < count; ++s) {
    mont_product(x.digits, x.digits, n, m);
    window <<= 1;
    if (window & (1u << w)) mont_product(x.digits, table[1].digits, n, m);
  }

  mont_product(x.digits, one.digits, 1, m);
  x.sign = 1;
  return rsa_num_copy(x_out, &x);
}
