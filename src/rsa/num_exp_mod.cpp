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
  // A is below 2N: A - N is always formed, and kept unless it went below
  // zero (a borrow with no top digit), chosen by a mask. Either way the top
  // digit ends as 0.
  std::memcpy(m.dummy, a, n * sizeof(u32));
  const u32 borrow = rsa_num_sub_digits(m.dummy, m.n, n);
  const u32 keep = 0u - (borrow & static_cast<u32>(a[n] == 0));
  for (u32 j = 0; j < n; ++j) a[j] = (a[j] & keep) | (m.dummy[j] & ~keep);
  a[n] = 0;
}

// All ones when a equals b, else zero, without a branch.
inline u32 mask_equal(u32 a, u32 b) {
  const u32 x = a ^ b;
  return ((x | (0u - x)) >> 31) - 1u;
}

// pick[0..n) = table[window][0..n), pick[n] = 0: every entry is read and
// the wanted one is kept by its mask. The digits go in vectors of four
// 32-bit lanes (the compiler's vector extension; no wider integer), sixteen
// at a time in four independent accumulators, then four, then one by one.
void select_entry(u32 *pick, const RsaNumber *table, u32 entries, u32 window, u32 n) {
  typedef u32 Lanes __attribute__((vector_size(16)));
  Lanes masks[128];
  for (u32 j = 0; j < entries; ++j) {
    const u32 m = mask_equal(j, window);
    masks[j] = Lanes{m, m, m, m};
  }
  u32 k = 0;
  // Sixteen digits at a time in four independent accumulators.
  for (; k + 16 <= n; k += 16) {
    Lanes a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0;
    for (u32 j = 0; j < entries; ++j) {
      Lanes t[4];
      std::memcpy(t, table[j].digits + k, sizeof t);
      a0 |= t[0] & masks[j];
      a1 |= t[1] & masks[j];
      a2 |= t[2] & masks[j];
      a3 |= t[3] & masks[j];
    }
    std::memcpy(pick + k, &a0, sizeof a0);
    std::memcpy(pick + k + 4, &a1, sizeof a1);
    std::memcpy(pick + k + 8, &a2, sizeof a2);
    std::memcpy(pick + k + 12, &a3, sizeof a3);
  }
  for (; k + 4 <= n; k += 4) {
    Lanes acc = {0, 0, 0, 0};
    for (u32 j = 0; j < entries; ++j) {
      Lanes t;
      std::memcpy(&t, table[j].digits + k, sizeof t);
      acc |= t & masks[j];
    }
    std::memcpy(pick + k, &acc, sizeof acc);
  }
  for (u32 i = k; i <= n; ++i) pick[i] = 0;
  for (u32 j = 0; j < entries; ++j) {
    for (u32 i = k; i < n; ++i) pick[i] |= table[j].digits[i] & masks[j][0];
  }
}

// Bits [pos, pos + width) of e's digits (below bit 32 count), width <= 6.
u32 exponent_bits(const RsaNumber *e, u32 pos, u32 width) {
  const u32 d = pos / 32, b = pos % 32;
  u32 v = e->digits[d] >> b;
  if (b + width > 32 && d + 1 < e->count) v |= e->digits[d + 1] << (32 - b);
  return v & ((1u << width) - 1u);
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

int rsa_num_exp_mod_secret(RsaNumber *x_out, const RsaNumber *a, const RsaNumber *e,
                           const RsaNumber *nn) {
  return rsa_num_exp_mod_secret_rows(
      x_out, a, e, nn, rsa_num_wide_rows_usable() ? rsa_num_column_rows_wide : rsa_num_column_rows);
}

namespace {

// What both exponentiations set up: the Montgomery modulus, RR, entry 1 of
// the table (A x R mod N) and X = R mod N.
struct ExpState {
  RsaNumber x, rr, one;
  RsaNumber table[128];
  Scratch<u32> work;
  Scratch<std::uint16_t> halves;
  RsaMontModulus m{};
  u32 n = 0;
  ~ExpState() {
    rsa_num_free(&x);
    rsa_num_free(&rr);
    rsa_num_free(&one);
    for (RsaNumber &t : table) rsa_num_free(&t);
  }
};

int exp_setup(ExpState &st, const RsaNumber *a, const RsaNumber *nn, RsaNumRowLoop row) {
  const u32 n = rsa_num_used_digits(nn);
  if (n == 0 || nn->sign < 0 || (nn->digits[0] & 1u) == 0) return rsa_num_bad_input;
  if (2 * n + 2 > rsa_num_max_digits) return rsa_num_too_many_digits;
  st.n = n;
  if (int rc = rsa_num_grow(&st.x, n + 1)) return rc;
  if (int rc = rsa_num_grow(&st.table[1], n + 1)) return rc;
  st.work = scratch_alloc<u32>(rsa_num_mont_scratch_words(n));
  st.halves = scratch_alloc<std::uint16_t>(rsa_num_mont_scratch_halves(n));
  if (!st.work || !st.halves) return rsa_num_no_memory;
  u32 *words = st.work.get();
  st.m = RsaMontModulus{
      nn->digits,
      n,
      mont_constant(nn->digits[0]),
      words,
      words + rsa_num_mont_positions(n),
      words + 2 * rsa_num_mont_positions(n),
      st.halves.get(),
      st.halves.get() + rsa_num_mont_factor_halves(n),
      row == rsa_num_column_rows_wide ? rsa_num_mont_steps_wide : rsa_num_mont_steps};
  split_halves(st.m.halves_n, nn->digits, n, n);

  // RR = 2^(64 n) mod N
  if (int rc = rsa_num_set_int(&st.rr, 1)) return rc;
  if (int rc = rsa_num_shift_left(&st.rr, 64 * n)) return rc;
  if (int rc = rsa_num_mod(&st.rr, &st.rr, nn)) return rc;
  if (int rc = rsa_num_grow(&st.rr, n + 1)) return rc;
  if (int rc = rsa_num_set_int(&st.one, 1)) return rc;

  // Entry 1 = A x R mod N.
  RsaNumber zero;
  if (rsa_num_cmp(a, nn) >= 0 || rsa_num_cmp(a, &zero) < 0) {
    if (int rc = rsa_num_mod(&st.table[1], a, nn)) return rc;
  } else {
    if (int rc = rsa_num_copy(&st.table[1], a)) return rc;
  }
  mont_product(st.table[1].digits, st.rr.digits, n, st.m);

  // X = R mod N, the Montgomery form of 1.
  if (int rc = rsa_num_copy(&st.x, &st.rr)) return rc;
  mont_product(st.x.digits, st.one.digits, 1, st.m);
  return 0;
}

// X back from Montgomery form, into x_out.
int exp_finish(ExpState &st, RsaNumber *x_out) {
  mont_product(st.x.digits, st.one.digits, 1, st.m);
  st.x.sign = 1;
  return rsa_num_copy(x_out, &st.x);
}

// The same for a secret result: x_out holds at least n + 1 digits and
// receives all of them, so no digit's value decides the length copied.
int exp_finish_secret(ExpState &st, RsaNumber *x_out) {
  mont_product(st.x.digits, st.one.digits, 1, st.m);
  if (int rc = rsa_num_grow(x_out, st.n + 1)) return rc;
  for (u32 j = 0; j < x_out->count; ++j) x_out->digits[j] = j <= st.n ? st.x.digits[j] : 0;
  x_out->sign = 1;
  return 0;
}

}  // namespace

int rsa_num_exp_mod_rows(RsaNumber *x_out, const RsaNumber *a, const RsaNumber *e,
                         const RsaNumber *nn, RsaNumRowLoop row) {
  ExpState st;
  if (int rc = exp_setup(st, a, nn, row)) return rc;
  const u32 n = st.n;
  RsaMontModulus &m = st.m;
  RsaNumber *table = st.table;
  RsaNumber &x = st.x;
  const int w = rsa_num_window_size(rsa_num_bit_length(e));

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
  return exp_finish(st, x_out);
}

int rsa_num_exp_mod_secret_rows(RsaNumber *x_out, const RsaNumber *a, const RsaNumber *e,
                                const RsaNumber *nn, RsaNumRowLoop row) {
  ExpState st;
  if (int rc = exp_setup(st, a, nn, row)) return rc;
  const u32 n = st.n;
  RsaMontModulus &m = st.m;
  RsaNumber *table = st.table;
  RsaNumber &x = st.x;
  // The exponent's length as held (its digit count, which reading sets from
  // the byte length) decides the width, by the window-size rule, and the
  // number of windows; its bits decide neither a branch nor an address.
  const u32 bits = 32 * e->count;
  const u32 w = static_cast<u32>(rsa_num_window_size(bits));
  const u32 entries = 1u << w;

  // table[j] = A^j x R mod N for every j below 2^w, entry 0 being R mod N.
  if (int rc = rsa_num_grow(&table[0], n + 1)) return rc;
  if (int rc = rsa_num_copy(&table[0], &x)) return rc;
  for (u32 j = 2; j < entries; ++j) {
    if (int rc = rsa_num_grow(&table[j], n + 1)) return rc;
    if (int rc = rsa_num_copy(&table[j], &table[j - 1])) return rc;
    mont_product(table[j].digits, table[1].digits, n, m);
  }
  RsaNumber pick;
  ReleaseOnExit<rsa_num_free> gpick{pick};
  if (int rc = rsa_num_grow(&pick, n + 1)) return rc;

  // Windows from the top; the top one holds what is left over (bits mod w).
  const u32 windows = (bits + w - 1) / w;
  for (u32 i = windows; i-- > 0;) {
    const u32 pos = i * w;
    const u32 width = pos + w > bits ? bits - pos : w;
    const u32 window = exponent_bits(e, pos, width);
    select_entry(pick.digits, table, entries, window, n);
    if (i + 1 != windows) {
      for (u32 s = 0; s < width; ++s) mont_product(x.digits, x.digits, n, m);
      mont_product(x.digits, pick.digits, n, m);
    } else {
      // The first window: X is R mod N, so X x entry / R is the entry.
      std::memcpy(x.digits, pick.digits, (n + 1) * sizeof(u32));
    }
  }
  return exp_finish_secret(st, x_out);
}
