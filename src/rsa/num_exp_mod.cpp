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

// a[0..n) = top x 2^(32 n) + a[0..n) - N when that is not below zero, else
// a unchanged, for a value below 2N: A - N is always formed and kept unless
// it went below zero (a borrow with no top digit), chosen by a mask.
void subtract_unless_below(u32 *a, u32 top, const RsaMontModulus &m) {
  const u32 n = m.count;
  std::memcpy(m.dummy, a, n * sizeof(u32));
  const u32 borrow = rsa_num_sub_digits(m.dummy, m.n, n);
  const u32 keep_mask = 0u - (borrow & static_cast<u32>(top == 0));
  for (u32 j = 0; j < n; ++j) a[j] = (a[j] & keep_mask) | (m.dummy[j] & ~keep_mask);
}

// a = the positions from n upward of the columns, the carry into position n
// added and carries resolved, less N unless that goes below zero; a has
// n + 1 digits, its top digit zero after.
void mont_result(u32 *a, u32 carry, const RsaMontModulus &m) {
  const u32 n = m.count;
  const u32 *sums = m.sums, *odd = m.odd;
  for (u32 j = 0; j < n; ++j) {
    const u32 lo = rsa_num_mont_even_column(sums, odd, n + j) + carry;
    const u32 hi = odd[n + j] + (lo >> 16);
    carry = hi >> 16;
    a[j] = (lo & 0xFFFFu) | (hi << 16);
  }
  // A is below 2N; either way the top digit ends as 0.
  subtract_unless_below(a, carry, m);
  a[n] = 0;
}

// a = a x b / R mod N: a has n + 1 digits, b sits in a padded slot (and may
// be a itself); a's top digit is zero before and after.
void mont_product(u32 *a, const u32 *b, const RsaMontModulus &m) {
  const u32 carry =
      m.engine == RsaEngine::avx2
          ? rsa_num_mont_steps_avx2(m.sums, m.odd, a, b, m.n, b[0], m.mm, m.count)
          : rsa_num_mont_steps_portable(m.sums, m.odd, a, b, m.n, b[0], m.mm, m.count);
  mont_result(a, carry, m);
}

// a = a x a / R mod N, the same digits as mont_product(a, a, m) gives: by
// the squaring where the modulus has one, else by the product.
void mont_square(u32 *a, const RsaMontModulus &m) {
  if (m.square) {
    const u32 carry = m.engine == RsaEngine::avx2 ? rsa_num_mont_square_steps_avx2(m, a)
                                                  : rsa_num_mont_square_steps_portable(m, a);
    mont_result(a, carry, m);
  } else {
    mont_product(a, a, m);
  }
}

// RR = 2^(64 n) mod N into rr (a padded slot, top digit left zero), with
// norm (n digits) and factor (a padded slot of zeros, left so) as scratch.
// R x 2^s0 mod N, the Montgomery form of 2^s0, comes from rows of long
// division (rsa_num_pow2_mod); each of the k squarings doubles s; when
// s0 x 2^k overshoots 32 n, one product with the plain power 2^(64 n - s)
// (below R) brings s back to 32 n. Every product's inputs are below N
// (or the factor below R), so each result is fully reduced and RR is the
// remainder the schoolbook division gives.
void exp_rr(u32 *rr, u32 *norm, u32 *factor, const RsaMontModulus &m, u32 k) {
  const u32 n = m.count, big = 32 * n;
  if (k > 31) k = 31;
  while ((1u << k) > big) --k;          // s0 x 2^k stays below 2 big
  const u32 s0 = ((big - 1) >> k) + 1;  // ceil(big / 2^k)
  rsa_num_pow2_mod(rr, norm, m.n, n, big + s0);
  for (u32 i = 0; i < k; ++i) mont_square(rr, m);
  const u32 s = s0 << k;
  if (s != big) {
    const u32 b = 2 * big - s;
    factor[b / 32] = 1u << (b % 32);
    mont_product(rr, factor, m);
    factor[b / 32] = 0;
  }
}

// All ones when a equals b, else zero, without a branch.
inline u32 equal_mask(u32 a, u32 b) {
  const u32 x = a ^ b;
  return ((x | (0u - x)) >> 31) - 1u;
}

// pick[0..n) = table[window][0..n), pick[n] = 0: every entry is read and
// the wanted one is kept by its mask. The digits go in vectors of four
// 32-bit lanes (the compiler's vector extension; no wider integer), sixteen
// at a time in four independent accumulators, then four, then one by one.
void select_entry(u32 *pick, const u32 *const *table, u32 entries, u32 window, u32 n) {
  typedef u32 Lanes __attribute__((vector_size(16)));
  Lanes entry_mask[64];
  for (u32 j = 0; j < entries; ++j) {
    const u32 wanted_mask = equal_mask(j, window);
    entry_mask[j] = Lanes{wanted_mask, wanted_mask, wanted_mask, wanted_mask};
  }
  u32 k = 0;
  // Sixteen digits at a time in four independent accumulators.
  for (; k + 16 <= n; k += 16) {
    Lanes a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0;
    for (u32 j = 0; j < entries; ++j) {
      Lanes t[4];
      std::memcpy(t, table[j] + k, sizeof t);
      a0 |= t[0] & entry_mask[j];
      a1 |= t[1] & entry_mask[j];
      a2 |= t[2] & entry_mask[j];
      a3 |= t[3] & entry_mask[j];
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
      std::memcpy(&t, table[j] + k, sizeof t);
      acc |= t & entry_mask[j];
    }
    std::memcpy(pick + k, &acc, sizeof acc);
  }
  for (u32 i = k; i <= n; ++i) pick[i] = 0;
  for (u32 j = 0; j < entries; ++j) {
    for (u32 i = k; i < n; ++i) pick[i] |= table[j][i] & entry_mask[j][0];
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

u32 rsa_num_rr_squarings(u32 n, RsaEngine engine) {
  // Costs in rows of long division, one quotient digit each: a product is
  // about n / 5 rows on the avx2 loop and 2 n rows on the portable one
  // (docs/performance.md).
  const bool avx2 = engine == RsaEngine::avx2;
  const u32 row_weight = avx2 ? 5 : 1, product_weight = avx2 ? 1 : 2;
  const u32 big = 32 * n;
  u32 best_k = 0, best = (2 * big / 32 + 1) * row_weight;
  for (u32 k = 1; (1u << k) <= big; ++k) {
    const u32 s0 = ((big - 1) >> k) + 1;
    const u32 products = k + ((s0 << k) != big ? 1 : 0);
    const u32 cost = (s0 / 32 + 1) * row_weight + products * n * product_weight;
    if (cost < best) {
      best = cost;
      best_k = k;
    }
  }
  return best_k;
}

u32 rsa_num_window_size(u32 b) {
  if (b > 671) return 6;
  if (b > 239) return 5;
  if (b > 79) return 4;
  if (b > 23) return 3;
  return 1;
}

int rsa_num_exp_mod(RsaNumber *x_out, const RsaNumber *a, const RsaNumber *e, const RsaNumber *nn) {
  return rsa_num_exp_mod_engine(x_out, a, e, nn, rsa_engine_best());
}

int rsa_num_exp_mod_secret(RsaNumber *x_out, const RsaNumber *a, const RsaNumber *e,
                           const RsaNumber *nn) {
  return rsa_num_exp_mod_secret_engine(x_out, a, e, nn, rsa_engine_best());
}

namespace {

// What both exponentiations set up: the Montgomery modulus, RR, entry 1 of
// the table (A x R mod N) and X = R mod N, every number in a padded slot of
// one scratch block (wiped and freed on every path).
struct ExpState {
  Scratch<u32> work;
  RsaMontModulus m{};
  u32 n = 0;
  u32 *x = nullptr, *one = nullptr, *rr = nullptr, *pick = nullptr, *norm = nullptr,
      *n_up = nullptr;
  u32 *table[64] = {};
};

// squarings: how many RR takes (rsa_num_rr_squarings unless given).
int exp_setup(ExpState &st, const RsaNumber *a, const RsaNumber *nn, RsaEngine engine, u32 entries,
              u32 squarings = ~0u) {
  const u32 n = rsa_num_used_digits(nn);
  if (n == 0 || nn->sign < 0 || (nn->digits[0] & 1u) == 0) return rsa_num_bad_input;
  if (2 * n + 2 > rsa_num_max_digits) return rsa_num_too_many_digits;
  st.n = n;
  // N, X, 1, RR, the pick, N normalised for RR, N x 2^32, the squaring's
  // four copies and the table entries, one slot each.
  const u32 slot = rsa_num_mont_slot_digits(n), slots = 11 + entries;
  st.work = scratch_alloc<u32>(rsa_num_mont_scratch_words(n) + slots * slot);
  if (!st.work) return rsa_num_no_memory;
  u32 *words = st.work.get();
  u32 *at = words + rsa_num_mont_scratch_words(n) + rsa_num_row_padding;
  u32 *nd = at;
  std::memcpy(nd, nn->digits, n * sizeof(u32));
  st.x = at + slot;
  st.one = at + 2 * slot;
  st.rr = at + 3 * slot;
  st.pick = at + 4 * slot;
  st.norm = at + 5 * slot;
  st.n_up = at + 6 * slot;
  std::memcpy(st.n_up + 1, nn->digits, n * sizeof(u32));
  for (u32 j = 0; j < entries; ++j) st.table[j] = at + (11 + j) * slot;
  st.one[0] = 1;
  st.m = RsaMontModulus{
      nd,
      n,
      mont_constant(nn->digits[0]),
      words,
      words + rsa_num_mont_positions(n),
      words + 2 * rsa_num_mont_positions(n),
      engine,
      n >= rsa_num_mont_square_digits(engine),
      st.n_up,
      {at + 7 * slot + 1, at + 8 * slot + 1, at + 9 * slot + 1, at + 10 * slot + 1},
  };
  // RR = 2^(64 n) mod N
  exp_rr(st.rr, st.norm, st.x, st.m,
         squarings != ~0u ? squarings : rsa_num_rr_squarings(n, engine));

  RsaNumber zero, reduced;
  ReleaseOnExit<rsa_num_free> greduced{reduced};
  // Entry 1 = A x R mod N.
  const RsaNumber *base = a;
  if (rsa_num_cmp(a, nn) >= 0 || rsa_num_cmp(a, &zero) < 0) {
    if (int rc = rsa_num_mod(&reduced, a, nn)) return rc;
    base = &reduced;
  }
  const u32 used = rsa_num_used_digits(base);
  if (used) std::memcpy(st.table[1], base->digits, used * sizeof(u32));
  mont_product(st.table[1], st.rr, st.m);

  // X = R mod N, the Montgomery form of 1 (RR reduced once, by value): one
  // row of long division from the power of two below N, cheaper than a
  // product.
  rsa_num_pow2_mod(st.x, st.norm, nd, n, 32 * n);
  return 0;
}

}  // namespace

int rsa_num_mont_rr(RsaNumber *rr, const RsaNumber *nn, RsaEngine engine, u32 squarings) {
  ExpState st;
  const RsaNumber zero;
  if (int rc = exp_setup(st, &zero, nn, engine, 2, squarings)) return rc;
  if (int rc = rsa_num_grow(rr, st.n)) return rc;
  for (u32 j = 0; j < rr->count; ++j) rr->digits[j] = j < st.n ? st.rr[j] : 0;
  rr->sign = 1;
  return 0;
}

namespace {

// X into x_out: at least n + 1 digits, all of them written, so no digit's
// value decides the length copied.
int exp_write(ExpState &st, RsaNumber *x_out) {
  if (int rc = rsa_num_grow(x_out, st.n + 1)) return rc;
  for (u32 j = 0; j < x_out->count; ++j) x_out->digits[j] = j <= st.n ? st.x[j] : 0;
  x_out->sign = 1;
  return 0;
}

// X back from Montgomery form, into x_out.
int exp_finish(ExpState &st, RsaNumber *x_out) {
  mont_product(st.x, st.one, st.m);
  return exp_write(st, x_out);
}

}  // namespace

int rsa_num_exp_mod_engine(RsaNumber *x_out, const RsaNumber *a, const RsaNumber *e,
                           const RsaNumber *nn, RsaEngine engine) {
  const int w = static_cast<int>(rsa_num_window_size(rsa_num_bit_length(e)));
  ExpState st;
  if (int rc = exp_setup(st, a, nn, engine, 1u << w)) return rc;
  const u32 n = st.n;
  RsaMontModulus &m = st.m;
  u32 *const *table = st.table;
  u32 *x = st.x;

  if (w > 1) {
    const int half = 1 << (w - 1);
    std::memcpy(table[half], table[1], (n + 1) * sizeof(u32));
    for (int i = 0; i < w - 1; ++i) mont_square(table[half], m);
    for (int j = half + 1; j < (1 << w); ++j) {
      std::memcpy(table[j], table[j - 1], (n + 1) * sizeof(u32));
      mont_product(table[j], table[1], m);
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
        mont_square(x, m);
        continue;
      }
      state = 2;
      ++count;
      window |= bit << (w - count);
      if (count == w) {
        for (int s = 0; s < w; ++s) mont_square(x, m);
        mont_product(x, table[window], m);
        state = 1;
        count = 0;
        window = 0;
      }
    }
  }
  for (int s = 0; s < count; ++s) {
    mont_square(x, m);
    window <<= 1;
    if (window & (1u << w)) mont_product(x, table[1], m);
  }
  return exp_finish(st, x_out);
}

int rsa_num_exp_mod_secret_engine(RsaNumber *x_out, const RsaNumber *a, const RsaNumber *e,
                                  const RsaNumber *nn, RsaEngine engine) {
  // The exponent's length as held (its digit count, which reading sets from
  // the byte length) decides the width, by the window-size rule, and the
  // number of windows; its bits decide neither a branch nor an address.
  const u32 bits = 32 * e->count;
  const u32 w = rsa_num_window_size(bits);
  const u32 entries = 1u << w;
  ExpState st;
  if (int rc = exp_setup(st, a, nn, engine, entries)) return rc;
  const u32 n = st.n;
  RsaMontModulus &m = st.m;
  u32 *const *table = st.table;
  u32 *x = st.x, *pick = st.pick;

  // table[j] = A^j x R mod N for every j below 2^w, entry 0 being R mod N.
  std::memcpy(table[0], x, (n + 1) * sizeof(u32));
  for (u32 j = 2; j < entries; ++j) {
    std::memcpy(table[j], table[j - 1], (n + 1) * sizeof(u32));
    mont_product(table[j], table[1], m);
  }

  // Windows from the top; the top one holds what is left over (bits mod w).
  const u32 windows = (bits + w - 1) / w;
  for (u32 i = windows; i-- > 0;) {
    const u32 pos = i * w;
    const u32 width = pos + w > bits ? bits - pos : w;
    const u32 window = exponent_bits(e, pos, width);
    select_entry(pick, table, entries, window, n);
    if (i + 1 != windows) {
      for (u32 s = 0; s < width; ++s) mont_square(x, m);
      mont_product(x, pick, m);
    } else {
      // The first window: X is R mod N, so X x entry / R is the entry.
      std::memcpy(x, pick, (n + 1) * sizeof(u32));
    }
  }
  return exp_finish(st, x_out);
}

int rsa_num_mont_mul_engine(RsaNumber *x_out, const RsaNumber *a, const RsaNumber *b,
                            const RsaNumber *nn, RsaEngine engine) {
  RsaNumber zero;
  if (rsa_num_cmp(a, &zero) < 0 || rsa_num_cmp(b, &zero) < 0) return rsa_num_bad_input;
  if (rsa_num_cmp(a, nn) >= 0 || rsa_num_cmp(b, nn) >= 0) return rsa_num_bad_input;
  ExpState st;
  if (int rc = exp_setup(st, a, nn, engine, 2)) return rc;
  const u32 n = st.n;
  u32 *other = st.table[0];
  std::memset(st.x, 0, (n + 1) * sizeof(u32));
  std::memset(other, 0, (n + 1) * sizeof(u32));
  for (u32 j = 0; j < rsa_num_used_digits(a); ++j) st.x[j] = a->digits[j];
  for (u32 j = 0; j < rsa_num_used_digits(b); ++j) other[j] = b->digits[j];
  if (a == b) {
    st.m.square = true;
    mont_square(st.x, st.m);
  } else {
    mont_product(st.x, other, st.m);
  }
  return exp_write(st, x_out);
}
