// The integer operations of the layer: bytes, comparison, sums, word
// operations, shifts and products.
#include <cstring>
#include <utility>

#include "sm2/mp.h"
#include "sm2/mp_steps.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// A one-word number on the stack holding n.
struct SmallInt {
  u32 word;
  MpNumber number;
  explicit SmallInt(std::int32_t n) {
    // Negating in unsigned arithmetic also covers INT32_MIN: 0 - 0x80000000 wraps to 0x80000000,
    // the right magnitude, where -n would overflow.
    word = n < 0 ? 0u - static_cast<u32>(n) : static_cast<u32>(n);
    // number points into this same object, so a SmallInt is used in place as a local and not
    // copied.
    number.words = &word;
    number.capacity = 1;
    number.length = n == 0 ? 0 : (1u | (n < 0 ? mp_sign_bit : 0u));
  }
};

}  // namespace

// Copies value and sign but keeps y's own capacity and memory. Room is checked before the first
// write, so on overflow y is unchanged.
void mp_copy_in(MpContext *c, const MpNumber *x, MpNumber *y) {
  if (x == y) return;
  const u32 n = mp_count(x), old = mp_count(y);
  if (n > mp_room(c, y)) {
    mp_raise_in(c, MP_ERR_OVERFLOW);
    return;
  }
  std::memcpy(y->words, x->words, n * sizeof(u32));
  // Words from the length up must read zero. Copying 2 words over a 5-word y clears words 2 to 4.
  for (u32 i = n; i < old; ++i) y->words[i] = 0;
  y->length = x->length;
}

// z = |x| + |y|. z may be x or y, because each index is read before it is written and the old
// count of z is taken first. Both overflow tests come before any write, so a failed sum leaves z
// as it was.
void mp_add_abs_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z) {
  const MpNumber *a = x, *b = y;
  // With the longer operand in a, the second loop only has to carry through a's remaining words.
  if (mp_count(a) < mp_count(b)) std::swap(a, b);
  const u32 na = mp_count(a), nb = mp_count(b), old = mp_count(z);
  const u32 limit = mp_room(c, z);
  if (na > limit) {
    mp_raise_in(c, MP_ERR_OVERFLOW);
    return;
  }
  if (na == limit) {
    // A carry out of the top word would not fit: find out before writing.
    u64 carry = 0;
    for (u32 i = 0; i < na; ++i) carry = (carry + a->words[i] + (i < nb ? b->words[i] : 0)) >> 32;
    if (carry != 0) {
      mp_raise_in(c, MP_ERR_OVERFLOW);
      return;
    }
  }
  u64 carry = 0;
  u32 i = 0;
  for (; i < nb; ++i) {
    carry += static_cast<u64>(a->words[i]) + b->words[i];
    z->words[i] = static_cast<u32>(carry);
    carry >>= 32;
  }
  for (; i < na; ++i) {
    carry += a->words[i];
    z->words[i] = static_cast<u32>(carry);
    carry >>= 32;
  }
  u32 n = na;
  if (carry != 0) z->words[n++] = static_cast<u32>(carry);
  mp_settle(z, n, false, old);
}

// z = |x| - |y|, where z may be x or y. The count test catches only a y with more words. For equal
// counts the caller must ensure |x| >= |y|, as mp_add_signed_in does by comparing first.
void mp_sub_abs_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z) {
  const u32 na = mp_count(x), nb = mp_count(y), old = mp_count(z);
  if (na < nb) {
    mp_raise_in(c, MP_ERR_NEGATIVE);
    return;
  }
  if (na > z->capacity) {
    mp_raise_in(c, MP_ERR_OVERFLOW);
    return;
  }
  std::int64_t borrow = 0;
  u32 i = 0;
  for (; i < nb; ++i) {
    // borrow is 0 or -1. For 0 - 1, t is -1: the word stored is 0xFFFFFFFF and the arithmetic
    // shift gives -1 for the next word.
    const std::int64_t t = static_cast<std::int64_t>(x->words[i]) - y->words[i] + borrow;
    z->words[i] = static_cast<u32>(t);
    borrow = t >> 32;
  }
  for (; i < na; ++i) {
    const std::int64_t t = static_cast<std::int64_t>(x->words[i]) + borrow;
    z->words[i] = static_cast<u32>(t);
    borrow = t >> 32;
  }
  mp_settle(z, na, false, old);
}

// Turns a signed sum or difference into one operation on magnitudes. Subtraction flips y's sign: 3
// - 5 becomes 3 + (-5), the signs differ, |3| < |5|, so z = 5 - 3 with y's flipped sign, -2. Both
// signs are read before z is written, since z may be an operand. The sign is set only without an
// error, so a failed step leaves z whole.
void mp_add_signed_in(MpContext *c, const MpNumber *x, const MpNumber *y, bool subtract,
                      MpNumber *z) {
  const bool sx = mp_negative(x);
  const bool sy = mp_negative(y) != subtract;
  if (sx == sy) {
    mp_add_abs_in(c, x, y, z);
    if (c->error == 0) mp_set_sign(z, sx);
    return;
  }
  if (mp_compare_abs(x, y) >= 0) {
    mp_sub_abs_in(c, x, y, z);
    if (c->error == 0) mp_set_sign(z, sx);
  } else {
    mp_sub_abs_in(c, y, x, z);
    if (c->error == 0) mp_set_sign(z, sy);
  }
}

// Schoolbook product without any checks. dst must be neither x nor y, because it is cleared before
// they are read, and must hold the sum of both word counts. mp_mul_in ensures both.
void mp_mul_into(const MpNumber *x, const MpNumber *y, MpNumber *dst) {
  const u32 nx = mp_count(x), ny = mp_count(y), old = mp_count(dst);
  const u32 n = nx + ny;
  u32 *r = dst->words;
  // Clears the product area and also whatever a longer old value left above it, which is why
  // mp_settle is given an old count of 0 below.
  std::memset(r, 0, (n > old ? n : old) * sizeof(u32));
  const u32 *a = x->words;
  // Squaring is recognised by the same object, not by equal values. Up to five words take the
  // general loop, which gives the same result.
  if (x == y && nx > 5) {
    // Squaring: each cross product once, doubled, then the squares.
    for (u32 i = 0; i < nx; ++i) {
      u64 carry = 0;
      const u64 ai = a[i];
      for (u32 j = i + 1; j < nx; ++j) {
        carry += ai * a[j] + r[i + j];
        r[i + j] = static_cast<u32>(carry);
        carry >>= 32;
      }
      r[i + nx] = static_cast<u32>(carry);
    }
    mp_square_diagonal(a, nx, r);
  } else {
    const u32 *b = y->words;
    for (u32 i = 0; i < nx; ++i) {
      u64 carry = 0;
      const u64 ai = a[i];
      for (u32 j = 0; j < ny; ++j) {
        // This cannot overflow: (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1, with the carry and the old
        // word each below 2^32.
        carry += ai * b[j] + r[i + j];
        r[i + j] = static_cast<u32>(carry);
        carry >>= 32;
      }
      // Earlier rows reached only index i + ny - 1, so this word is still untouched and the carry
      // is assigned, not added.
      r[i + ny] = static_cast<u32>(carry);
    }
  }
  mp_settle(dst, n, mp_negative(x) != mp_negative(y), 0);
}

void mp_zero_in(MpContext *c, MpNumber *x) {
  if (c->error != 0) return;
  std::memset(x->words, 0, mp_count(x) * sizeof(u32));
  x->length = 0;
}

void mp_zero(MpNumber *x) {
  if (MpContext *c = mp_live()) mp_zero_in(c, x);
}

void mp_copy(const MpNumber *x, MpNumber *y) {
  if (MpContext *c = mp_live()) mp_copy_in(c, x, y);
}

void mp_from_int_in(MpContext *c, std::int32_t n, MpNumber *x) {
  if (c->error != 0) return;
  SmallInt s(n);
  mp_copy_in(c, &s.number, x);
}

void mp_from_int(std::int32_t n, MpNumber *x) {
  if (MpContext *c = mp_live()) mp_from_int_in(c, n, x);
}

// Gives the exact value for magnitudes below 2^30 and mp_large with x's sign for anything else, so
// 2^30 itself already reads as mp_large. It needs no context.
std::int32_t mp_small_value(const MpNumber *x) {
  const u32 n = mp_count(x);
  if (n == 0) return 0;
  const bool neg = mp_negative(x);
  if (n == 1 && x->words[0] < static_cast<u32>(mp_large)) {
    const auto v = static_cast<std::int32_t>(x->words[0]);
    return neg ? -v : v;
  }
  return neg ? -mp_large : mp_large;
}

int mp_compare_abs(const MpNumber *x, const MpNumber *y) {
  return mp_compare_words(x->words, mp_count(x), y->words, mp_count(y));
}

// For two negative numbers the order of magnitudes is reversed: -2 against -5 compares 2 with 5
// and flips the result.
int mp_compare(const MpNumber *x, const MpNumber *y) {
  const bool sx = mp_negative(x), sy = mp_negative(y);
  if (sx != sy) return sx ? -1 : 1;
  const int m = mp_compare_abs(x, y);
  return sx ? -m : m;
}

// Position of the highest set bit plus one, 0 for zero. It relies on the top counted word being
// non-zero: two words with a top word of 1 give 32 + 1 = 33.
u32 mp_bits(const MpNumber *x) {
  const u32 n = mp_count(x);
  if (n == 0) return 0;
  u32 top = x->words[n - 1], bits = 0;
  while (top != 0) {
    ++bits;
    top >>= 1;
  }
  return 32 * (n - 1) + bits;
}

// Reads a big-endian magnitude. Leading zero bytes are skipped first, so padding does not count
// against the room in x; an empty or all-zero input gives 0.
void mp_from_bytes(int len, const std::uint8_t *bytes, MpNumber *x) {
  MpContext *c = mp_live();
  if (c == nullptr) return;
  int start = 0;
  while (start < len && bytes[start] == 0) ++start;
  const u32 l = len > start ? static_cast<u32>(len - start) : 0u;
  const u32 n = (l + 3) / 4;
  if (n > mp_room(c, x)) {
    mp_raise_in(c, MP_ERR_OVERFLOW);
    return;
  }
  const u32 old = mp_count(x);
  const std::uint8_t *p = bytes + start + l;  // one past the last byte
  // Words are filled from the last byte backwards, and the top word may take fewer than four.
  // Bytes 01 02 03 04 05 give word 0 = 0x02030405 and word 1 = 0x01.
  for (u32 i = 0; i < n; ++i) {
    u32 w = 0;
    for (u32 b = 0; b < 4 && p > bytes + start; ++b) w |= static_cast<u32>(*--p) << (8 * b);
    x->words[i] = w;
  }
  mp_settle(x, n, false, old);
}

int mp_to_bytes32(const MpNumber *x, std::uint8_t *out) {
  MpContext *c = mp_live();
  if (c == nullptr) return 0;
  u32 n = mp_count(x);
  while (n > 0 && x->words[n - 1] == 0) --n;
  // A zero value and a failed call both return 0; only the context's error number tells them
  // apart.
  if (n == 0) return 0;
  u32 top = x->words[n - 1], top_bytes = 0;
  while (top != 0) {
    ++top_bytes;
    top >>= 8;
  }
  const u32 bytes = 4 * (n - 1) + top_bytes;
  if (bytes > 32) {
    mp_raise_in(c, MP_ERR_TOO_BIG);
    return 0;
  }
  std::memset(out, 0, 32 - bytes);
  // Byte i, counted from the least significant, sits in word i / 4. Byte 5 is bits 8 to 15 of word
  // 1 and goes to out[26].
  for (u32 i = 0; i < bytes; ++i)
    out[31 - i] = static_cast<std::uint8_t>(x->words[i / 4] >> (8 * (i % 4)));
  return 32;
}

void mp_add(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (MpContext *c = mp_live()) mp_add_signed_in(c, x, y, false, z);
}

void mp_sub(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (MpContext *c = mp_live()) mp_add_signed_in(c, x, y, true, z);
}

void mp_add_int(const MpNumber *x, std::int32_t n, MpNumber *z) {
  MpContext *c = mp_live();
  if (c == nullptr) return;
  SmallInt s(n);
  mp_add_signed_in(c, x, &s.number, false, z);
}

void mp_sub_int(const MpNumber *x, std::int32_t n, MpNumber *z) {
  MpContext *c = mp_live();
  if (c == nullptr) return;
  SmallInt s(n);
  mp_add_signed_in(c, x, &s.number, true, z);
}

void mp_add_abs(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (MpContext *c = mp_live()) mp_add_abs_in(c, x, y, z);
}

void mp_sub_abs(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (MpContext *c = mp_live()) mp_sub_abs_in(c, x, y, z);
}

void mp_half_abs(const MpNumber *x, MpNumber *z) {
  if (MpContext *c = mp_live()) mp_half_abs_in(c, x, z);
}

// Drops the lowest bit and the sign, so -5 gives 2. z may be x: word i + 1 is read before the loop
// overwrites it.
void mp_half_abs_in(MpContext *c, const MpNumber *x, MpNumber *z) {
  if (c->error != 0) return;
  const u32 n = mp_count(x), old = mp_count(z);
  if (n > z->capacity) {
    mp_raise_in(c, MP_ERR_OVERFLOW);
    return;
  }
  for (u32 i = 0; i < n; ++i) {
    const u32 hi = i + 1 < n ? x->words[i + 1] : 0u;
    z->words[i] = (x->words[i] >> 1) | (hi << 31);
  }
  mp_settle(z, n, false, old);
}

void mp_set_bit(MpNumber *x, u32 i) {
  if (MpContext *c = mp_live()) mp_set_bit_in(c, x, i);
}

void mp_set_bit_in(MpContext *c, MpNumber *x, u32 i) {
  if (c->error != 0) return;
  const u32 w = i >> 5;
  if (w >= mp_room(c, x)) {
    mp_raise_in(c, MP_ERR_OVERFLOW);
    return;
  }
  // Words between the old length and w are already zero, so raising the length is enough. Bit 70
  // of a one-word number sets bit 6 of word 2 and makes the length 3.
  x->words[w] |= 1u << (i & 31);
  const u32 n = mp_count(x);
  if (w + 1 > n) x->length = (w + 1) | (x->length & mp_sign_bit);
}

void mp_mul_word(const MpNumber *x, u32 n, MpNumber *z) {
  if (MpContext *c = mp_live()) mp_mul_word_in(c, x, n, z);
}

void mp_mul_word_in(MpContext *c, const MpNumber *x, u32 n, MpNumber *z) {
  if (c->error != 0) return;
  const u32 nx = mp_count(x), old = mp_count(z);
  if (n == 0 || nx == 0) {
    mp_zero_in(c, z);
    return;
  }
  const u32 limit = mp_room(c, z);
  u64 carry = 0;
  if (nx > limit) {
    mp_raise_in(c, MP_ERR_OVERFLOW);
    return;
  }
  if (nx == limit) {
    // Trial run for the carry out of the top word, made before z changes because z may be x. Past
    // this test carry is 0 again, as the main loop needs.
    for (u32 i = 0; i < nx; ++i) carry = (carry + static_cast<u64>(x->words[i]) * n) >> 32;
    if (carry != 0) {
      mp_raise_in(c, MP_ERR_OVERFLOW);
      return;
    }
  }
  const bool neg = mp_negative(x);
  for (u32 i = 0; i < nx; ++i) {
    carry += static_cast<u64>(x->words[i]) * n;
    z->words[i] = static_cast<u32>(carry);
    carry >>= 32;
  }
  u32 len = nx;
  if (carry != 0) z->words[len++] = static_cast<u32>(carry);
  mp_settle(z, len, neg, old);
}

// Divides towards zero and returns the remainder with x's sign: -7 by 2 leaves -3 in z and returns
// -1. An error also returns 0. The result is 64 bits wide because a remainder can reach 2^32 - 2
// with either sign.
std::int64_t mp_div_word(const MpNumber *x, u32 n, MpNumber *z) {
  MpContext *c = mp_live();
  if (c == nullptr) return 0;
  if (n == 0) {
    mp_raise_in(c, MP_ERR_DIV_ZERO);
    return 0;
  }
  const u32 nx = mp_count(x), old = mp_count(z);
  if (nx > z->capacity) {
    mp_raise_in(c, MP_ERR_OVERFLOW);
    return 0;
  }
  const bool neg = mp_negative(x);
  u64 rem = 0;
  if (n == 2) {
    // The low bit is taken before the loop, which would overwrite it when z is x.
    rem = nx != 0 ? (x->words[0] & 1u) : 0u;
    for (u32 i = 0; i < nx; ++i) {
      const u32 hi = i + 1 < nx ? x->words[i + 1] : 0u;
      z->words[i] = (x->words[i] >> 1) | (hi << 31);
    }
  } else {
    for (u32 i = nx; i-- > 0;) {
      // rem stays below n, so cur is below n * 2^32 and the quotient fits one word.
      const u64 cur = (rem << 32) | x->words[i];
      z->words[i] = static_cast<u32>(cur / n);
      rem = cur % n;
    }
  }
  mp_settle(z, nx, neg, old);
  const auto r = static_cast<std::int64_t>(rem);
  return neg ? -r : r;
}

// Multiplies by 2^(32n) for positive n; for negative n it drops the lowest -n words, truncating
// towards zero. The sign is kept, and z may be x.
void mp_shift_words(const MpNumber *x, int n, MpNumber *z) {
  MpContext *c = mp_live();
  if (c == nullptr) return;
  const u32 nx = mp_count(x), old = mp_count(z);
  const bool neg = mp_negative(x);
  if (n == 0 || nx == 0) {
    mp_copy_in(c, x, z);
    return;
  }
  if (n > 0) {
    const u32 s = static_cast<u32>(n);
    if (nx + s > mp_room(c, z)) {
      mp_raise_in(c, MP_ERR_OVERFLOW);
      return;
    }
    // Runs from the top down so that a shift within x does not overwrite words still to be moved;
    // the vacated low words are cleared only afterwards.
    for (u32 i = nx; i-- > 0;) z->words[i + s] = x->words[i];
    for (u32 i = 0; i < s; ++i) z->words[i] = 0;
    mp_settle(z, nx + s, neg, old);
    return;
  }
  // Widened before negation, since the lowest int has no positive counterpart.
  const u32 s = static_cast<u32>(-static_cast<std::int64_t>(n));
  if (s >= nx) {
    mp_zero(z);
    return;
  }
  for (u32 i = 0; i + s < nx; ++i) z->words[i] = x->words[i + s];
  mp_settle(z, nx - s, neg, old > nx ? old : nx);
}

void mp_mul(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (MpContext *c = mp_live()) mp_mul_in(c, x, y, z);
}

void mp_mul_in(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (c->error != 0) return;
  const u32 nx = mp_count(x), ny = mp_count(y);
  if (nx == 0 || ny == 0) {
    mp_zero_in(c, z);
    return;
  }
  const u32 n = nx + ny;
  // Tests the sum of the counts, not the true length: with a word_count of 21, two 11-word
  // operands are refused even if their product would fit 21 words.
  if (c->overflow_check && n > static_cast<u32>(c->word_count)) {
    mp_raise_in(c, MP_ERR_OVERFLOW);
    return;
  }
  // Writes straight into z only when it is no operand and can hold all n words; otherwise the
  // product is formed in the accumulator slot and copied.
  if (z != x && z != y && n <= z->capacity) {
    mp_mul_into(x, y, z);
    return;
  }
  MpNumber *acc = mp_scratch(c, MP_S_ACC);
  // Operands with non-zero top words give a product of n or n - 1 words, so room for n - 1 may
  // suffice. mp_copy_in makes the final test on the actual length.
  if (n > acc->capacity || n - 1 > mp_room(c, z)) {
    mp_raise_in(c, MP_ERR_OVERFLOW);
    return;
  }
  mp_mul_into(x, y, acc);
  mp_copy_in(c, acc, z);
}
