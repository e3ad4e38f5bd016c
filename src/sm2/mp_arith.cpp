#include "sm2/mp.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <utility>

#include "frame/scratch.h"

namespace {

// One current context per thread: SM2 calls on different threads never meet.
thread_local MpContext *current_context = nullptr;

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// The current context when no error is recorded, else null.
inline MpContext *live() {
  MpContext *c = current_context;
  return (c != nullptr && c->error == 0) ? c : nullptr;
}

inline void raise(MpContext *c, std::int32_t err) {
  if (c->error == 0) c->error = err;
}

// The most words z may take: its capacity, and the context bound while the
// overflow check is on.
inline u32 room(const MpContext *c, const MpNumber *z) {
  u32 r = z->capacity;
  if (c->overflow_check && r > static_cast<u32>(c->word_count)) r = static_cast<u32>(c->word_count);
  return r;
}

// After words [0, n) of z are written: strips leading zeros, clears the
// words the old value used above the new length, sets the sign.
inline void settle(MpNumber *z, u32 n, bool negative, u32 old) {
  while (n > 0 && z->words[n - 1] == 0) --n;
  for (u32 i = n; i < old; ++i) z->words[i] = 0;
  z->length = n | ((negative && n != 0) ? mp_sign_bit : 0u);
}

inline void set_sign(MpNumber *z, bool negative) {
  z->length = mp_count(z) | ((negative && mp_count(z) != 0) ? mp_sign_bit : 0u);
}

int compare_words(const u32 *a, u32 na, const u32 *b, u32 nb) {
  if (na != nb) return na < nb ? -1 : 1;
  for (u32 i = na; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

void copy_into(MpContext *c, const MpNumber *x, MpNumber *y) {
  if (x == y) return;
  const u32 n = mp_count(x), old = mp_count(y);
  if (n > room(c, y)) {
    raise(c, MP_ERR_OVERFLOW);
    return;
  }
  std::memcpy(y->words, x->words, n * sizeof(u32));
  for (u32 i = n; i < old; ++i) y->words[i] = 0;
  y->length = x->length;
}

void add_abs(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z) {
  const MpNumber *a = x, *b = y;
  if (mp_count(a) < mp_count(b)) std::swap(a, b);
  const u32 na = mp_count(a), nb = mp_count(b), old = mp_count(z);
  const u32 limit = room(c, z);
  if (na > limit) {
    raise(c, MP_ERR_OVERFLOW);
    return;
  }
  if (na == limit) {
    // A carry out of the top word would not fit: find out before writing.
    u64 carry = 0;
    for (u32 i = 0; i < na; ++i) carry = (carry + a->words[i] + (i < nb ? b->words[i] : 0)) >> 32;
    if (carry != 0) {
      raise(c, MP_ERR_OVERFLOW);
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
  settle(z, n, false, old);
}

void sub_abs(MpContext *c, const MpNumber *x, const MpNumber *y, MpNumber *z) {
  const u32 na = mp_count(x), nb = mp_count(y), old = mp_count(z);
  if (na < nb) {
    raise(c, MP_ERR_NEGATIVE);
    return;
  }
  if (na > z->capacity) {
    raise(c, MP_ERR_OVERFLOW);
    return;
  }
  std::int64_t borrow = 0;
  u32 i = 0;
  for (; i < nb; ++i) {
    const std::int64_t t = static_cast<std::int64_t>(x->words[i]) - y->words[i] + borrow;
    z->words[i] = static_cast<u32>(t);
    borrow = t >> 32;
  }
  for (; i < na; ++i) {
    const std::int64_t t = static_cast<std::int64_t>(x->words[i]) + borrow;
    z->words[i] = static_cast<u32>(t);
    borrow = t >> 32;
  }
  settle(z, na, false, old);
}

void add_signed(MpContext *c, const MpNumber *x, const MpNumber *y, bool subtract, MpNumber *z) {
  const bool sx = mp_negative(x);
  const bool sy = mp_negative(y) != subtract;
  if (sx == sy) {
    add_abs(c, x, y, z);
    if (c->error == 0) set_sign(z, sx);
    return;
  }
  if (mp_compare_abs(x, y) >= 0) {
    sub_abs(c, x, y, z);
    if (c->error == 0) set_sign(z, sx);
  } else {
    sub_abs(c, y, x, z);
    if (c->error == 0) set_sign(z, sy);
  }
}

// A one-word number on the stack holding n.
struct SmallInt {
  u32 word;
  MpNumber number;
  explicit SmallInt(std::int32_t n) {
    word = n < 0 ? 0u - static_cast<u32>(n) : static_cast<u32>(n);
    number.words = &word;
    number.capacity = 1;
    number.length = n == 0 ? 0 : (1u | (n < 0 ? mp_sign_bit : 0u));
  }
};

// dst = |x| * |y| (dst is neither operand; room checked by the caller).
void mul_into(const MpNumber *x, const MpNumber *y, MpNumber *dst) {
  const u32 nx = mp_count(x), ny = mp_count(y), old = mp_count(dst);
  const u32 n = nx + ny;
  u32 *r = dst->words;
  std::memset(r, 0, (n > old ? n : old) * sizeof(u32));
  const u32 *a = x->words;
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
        carry += ai * b[j] + r[i + j];
        r[i + j] = static_cast<u32>(carry);
        carry >>= 32;
      }
      r[i + ny] = static_cast<u32>(carry);
    }
  }
  settle(dst, n, mp_negative(x) != mp_negative(y), 0);
}

// Long division of the accumulator's magnitude by |y| (y has at least one
// word): the accumulator becomes the remainder, the DIV_Q scratch the
// quotient. Both non-negative; the caller applies the signs.
void divide_acc(MpContext *c, const MpNumber *y) {
  MpNumber *u = mp_scratch(c, MP_S_ACC);
  MpNumber *q = mp_scratch(c, MP_S_DIV_Q);
  mp_zero(q);
  u->length &= mp_count_mask;
  const u32 m = mp_count(y);
  u32 k = mp_count(u);
  if (compare_words(u->words, k, y->words, m) < 0) return;  // quotient 0
  const u32 top_y = y->words[m - 1];
  if (k == 1) {  // then m = 1 as well
    const u32 a = u->words[0];
    q->words[0] = a / top_y;
    settle(q, 1, false, 0);
    u->words[0] = a % top_y;
    settle(u, 1, false, 1);
    return;
  }
  if (k == m && (u->words[k - 1] >> 2) < top_y) {
    // A small quotient: subtract until below y.
    u32 count = 0;
    while (compare_words(u->words, mp_count(u), y->words, m) >= 0) {
      sub_abs(c, u, y, u);
      ++count;
    }
    q->words[0] = count;
    settle(q, 1, false, 0);
    return;
  }
  if (m == 1) {
    u64 rem = 0;
    for (u32 i = k; i-- > 0;) {
      const u64 cur = (rem << 32) | u->words[i];
      q->words[i] = static_cast<u32>(cur / top_y);
      rem = cur % top_y;
    }
    settle(q, k, false, 0);
    u->words[0] = static_cast<u32>(rem);
    settle(u, 1, false, k);
    return;
  }

  // Normalise: scale both by f so that the divisor's top word is large.
  const bool check = c->overflow_check;
  c->overflow_check = false;
  const u32 f = top_y == 0xFFFFFFFFu ? 1u : static_cast<u32>((u64{1} << 32) / (u64{top_y} + 1));
  MpNumber *v = mp_scratch(c, MP_S_DIV_Y);
  copy_into(c, y, v);
  v->length &= mp_count_mask;
  u32 *vw = v->words;
  u32 *uw = u->words;
  if (f != 1) {
    u64 carry = 0;
    for (u32 i = 0; i < m; ++i) {
      carry += static_cast<u64>(vw[i]) * f;
      vw[i] = static_cast<u32>(carry);
      carry >>= 32;
    }
    carry = 0;
    for (u32 i = 0; i < k; ++i) {
      carry += static_cast<u64>(uw[i]) * f;
      uw[i] = static_cast<u32>(carry);
      carry >>= 32;
    }
    uw[k] = static_cast<u32>(carry);
  } else {
    uw[k] = 0;
  }
  const u64 vtop = vw[m - 1], vnext = vw[m - 2];
  u32 *qw = q->words;
  for (u32 j = k - m + 1; j-- > 0;) {
    const u64 top = uw[j + m];
    const u64 window = (top << 32) | uw[j + m - 1];
    u64 qhat, rhat;
    if (top == vtop) {
      qhat = 0xFFFFFFFFu;
      rhat = window - qhat * vtop;
    } else {
      qhat = window / vtop;
      rhat = window % vtop;
    }
    while (rhat <= 0xFFFFFFFFu && qhat * vnext > ((rhat << 32) | uw[j + m - 2])) {
      --qhat;
      rhat += vtop;
    }
    // Subtract qhat * v from the window.
    u64 carry = 0;
    std::int64_t borrow = 0;
    for (u32 i = 0; i < m; ++i) {
      carry += qhat * vw[i];
      const std::int64_t t = static_cast<std::int64_t>(uw[i + j]) - static_cast<u32>(carry) + borrow;
      uw[i + j] = static_cast<u32>(t);
      borrow = t >> 32;
      carry >>= 32;
    }
    const std::int64_t t = static_cast<std::int64_t>(uw[j + m]) - static_cast<std::int64_t>(carry) + borrow;
    uw[j + m] = static_cast<u32>(t);
    if (t < 0) {
      // Went negative: add v back once.
      --qhat;
      u64 c2 = 0;
      for (u32 i = 0; i < m; ++i) {
        c2 += static_cast<u64>(uw[i + j]) + vw[i];
        uw[i + j] = static_cast<u32>(c2);
        c2 >>= 32;
      }
      uw[j + m] += static_cast<u32>(c2);
    }
    qw[j] = static_cast<u32>(qhat);
  }
  settle(q, k - m + 1, false, 0);
  // Undo the normalisation of the remainder (exact division by f).
  if (f != 1) {
    u64 rem = 0;
    for (u32 i = m; i-- > 0;) {
      const u64 cur = (rem << 32) | uw[i];
      uw[i] = static_cast<u32>(cur / f);
      rem = cur % f;
    }
  }
  settle(u, m, false, k + 1);
  mp_zero(v);
  c->overflow_check = check;
}

}  // namespace

MpContext *mp_current() { return current_context; }

void mp_raise(std::int32_t err) {
  if (current_context != nullptr) raise(current_context, err);
}

std::int32_t mp_error() {
  return current_context != nullptr ? current_context->error : MP_ERR_NO_CONTEXT;
}

bool mp_context_create() {
  auto *c = static_cast<MpContext *>(std::calloc(1, sizeof(MpContext)));
  if (c == nullptr) return false;
  // Scratch numbers, then the four numbers of the Montgomery and curve set-up.
  const std::size_t total = (MP_S_COUNT + 4) * std::size_t{mp_scratch_words};
  c->scratch_words = static_cast<u32 *>(std::calloc(total, sizeof(u32)));
  if (c->scratch_words == nullptr) {
    std::free(c);
    return false;
  }
  u32 *w = c->scratch_words;
  for (MpNumber &s : c->scratch) {
    s.words = w;
    s.capacity = mp_scratch_words;
    w += mp_scratch_words;
  }
  for (MpNumber *s : {&c->modulus, &c->one, &c->curve_a, &c->curve_b}) {
    s->words = w;
    s->capacity = mp_default_words;
    w += mp_scratch_words;
  }
  c->word_count = mp_default_words;
  c->overflow_check = true;
  c->active = true;
  c->form = EC_FORM_NONE;
  current_context = c;
  return true;
}

void mp_context_destroy() {
  MpContext *c = current_context;
  if (c == nullptr) return;
  c->active = false;
  if (c->pool != nullptr) {
    secure_wipe(c->pool, c->pool_bytes);
    std::free(c->pool);
  }
  mp_wipe_words(c->scratch_words, (MP_S_COUNT + 4) * std::size_t{mp_scratch_words});
  std::free(c->scratch_words);
  secure_wipe(c, sizeof(MpContext));
  std::free(c);
  current_context = nullptr;
}

MpNumber *mp_new_words(u32 words) {
  MpContext *c = live();
  if (c == nullptr) return nullptr;
  if (!c->active) {
    raise(c, MP_ERR_NO_CONTEXT);
    return nullptr;
  }
  // The record and its words in one allocation.
  void *p = std::calloc(1, sizeof(MpNumber) + std::size_t{words} * sizeof(u32));
  if (p == nullptr) {
    raise(c, MP_ERR_NO_MEMORY);
    return nullptr;
  }
  auto *x = static_cast<MpNumber *>(p);
  x->words = reinterpret_cast<u32 *>(static_cast<unsigned char *>(p) + sizeof(MpNumber));
  x->capacity = words;
  return x;
}

MpNumber *mp_new() {
  MpContext *c = current_context;
  return mp_new_words(c != nullptr ? static_cast<u32>(c->word_count) : 0);
}

bool mp_pool_create(u32 count, u32 words, MpNumber **out) {
  MpContext *c = live();
  if (c == nullptr) return false;
  if (!c->active) {
    raise(c, MP_ERR_NO_CONTEXT);
    return false;
  }
  if (c->pool != nullptr) {
    raise(c, MP_ERR_BAD_PARAMS);
    return false;
  }
  const std::size_t bytes = count * (sizeof(MpNumber) + std::size_t{words} * sizeof(u32));
  void *p = std::calloc(1, bytes);
  if (p == nullptr) {
    raise(c, MP_ERR_NO_MEMORY);
    return false;
  }
  c->pool = p;
  c->pool_bytes = static_cast<u32>(bytes);
  auto *records = static_cast<MpNumber *>(p);
  u32 *w = reinterpret_cast<u32 *>(records + count);
  for (u32 i = 0; i < count; ++i) {
    records[i].words = w + i * words;
    records[i].capacity = words;
    out[i] = &records[i];
  }
  return true;
}

void mp_release(void *memory, std::size_t bytes) {
  MpContext *c = current_context;
  if (c != nullptr && c->release != nullptr) {
    c->release(memory, bytes);
  } else {
    std::free(memory);
  }
}

void mp_free(MpNumber *x) {
  if (x == nullptr) return;
  const std::size_t bytes = sizeof(MpNumber) + std::size_t{x->capacity} * sizeof(u32);
  mp_wipe_words(x->words, x->capacity);
  x->length = 0;
  x->capacity = 0;
  mp_release(x, bytes);
}

void mp_zero(MpNumber *x) {
  if (live() == nullptr) return;
  std::memset(x->words, 0, mp_count(x) * sizeof(u32));
  x->length = 0;
}

void mp_copy(const MpNumber *x, MpNumber *y) {
  if (MpContext *c = live()) copy_into(c, x, y);
}

void mp_from_int(std::int32_t n, MpNumber *x) {
  MpContext *c = live();
  if (c == nullptr) return;
  SmallInt s(n);
  copy_into(c, &s.number, x);
}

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
  return compare_words(x->words, mp_count(x), y->words, mp_count(y));
}

int mp_compare(const MpNumber *x, const MpNumber *y) {
  const bool sx = mp_negative(x), sy = mp_negative(y);
  if (sx != sy) return sx ? -1 : 1;
  const int m = mp_compare_abs(x, y);
  return sx ? -m : m;
}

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

void mp_from_bytes(int len, const std::uint8_t *bytes, MpNumber *x) {
  MpContext *c = live();
  if (c == nullptr) return;
  int start = 0;
  while (start < len && bytes[start] == 0) ++start;
  const u32 l = len > start ? static_cast<u32>(len - start) : 0u;
  const u32 n = (l + 3) / 4;
  if (n > room(c, x)) {
    raise(c, MP_ERR_OVERFLOW);
    return;
  }
  const u32 old = mp_count(x);
  const std::uint8_t *p = bytes + start + l;  // one past the last byte
  for (u32 i = 0; i < n; ++i) {
    u32 w = 0;
    for (u32 b = 0; b < 4 && p > bytes + start; ++b) w |= static_cast<u32>(*--p) << (8 * b);
    x->words[i] = w;
  }
  settle(x, n, false, old);
}

int mp_to_bytes32(const MpNumber *x, std::uint8_t *out) {
  MpContext *c = live();
  if (c == nullptr) return 0;
  u32 n = mp_count(x);
  while (n > 0 && x->words[n - 1] == 0) --n;
  if (n == 0) return 0;
  u32 top = x->words[n - 1], top_bytes = 0;
  while (top != 0) {
    ++top_bytes;
    top >>= 8;
  }
  const u32 bytes = 4 * (n - 1) + top_bytes;
  if (bytes > 32) {
    raise(c, MP_ERR_TOO_BIG);
    return 0;
  }
  std::memset(out, 0, 32 - bytes);
  for (u32 i = 0; i < bytes; ++i) out[31 - i] = static_cast<std::uint8_t>(x->words[i / 4] >> (8 * (i % 4)));
  return 32;
}

void mp_add(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (MpContext *c = live()) add_signed(c, x, y, false, z);
}

void mp_sub(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (MpContext *c = live()) add_signed(c, x, y, true, z);
}

void mp_add_int(const MpNumber *x, std::int32_t n, MpNumber *z) {
  MpContext *c = live();
  if (c == nullptr) return;
  SmallInt s(n);
  add_signed(c, x, &s.number, false, z);
}

void mp_sub_int(const MpNumber *x, std::int32_t n, MpNumber *z) {
  MpContext *c = live();
  if (c == nullptr) return;
  SmallInt s(n);
  add_signed(c, x, &s.number, true, z);
}

void mp_add_abs(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (MpContext *c = live()) add_abs(c, x, y, z);
}

void mp_sub_abs(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  if (MpContext *c = live()) sub_abs(c, x, y, z);
}

void mp_half_abs(const MpNumber *x, MpNumber *z) {
  MpContext *c = live();
  if (c == nullptr) return;
  const u32 n = mp_count(x), old = mp_count(z);
  if (n > z->capacity) {
    raise(c, MP_ERR_OVERFLOW);
    return;
  }
  for (u32 i = 0; i < n; ++i) {
    const u32 hi = i + 1 < n ? x->words[i + 1] : 0u;
    z->words[i] = (x->words[i] >> 1) | (hi << 31);
  }
  settle(z, n, false, old);
}

void mp_set_bit(MpNumber *x, u32 i) {
  MpContext *c = live();
  if (c == nullptr) return;
  const u32 w = i >> 5;
  if (w >= room(c, x)) {
    raise(c, MP_ERR_OVERFLOW);
    return;
  }
  x->words[w] |= 1u << (i & 31);
  const u32 n = mp_count(x);
  if (w + 1 > n) x->length = (w + 1) | (x->length & mp_sign_bit);
}

void mp_mul_word(const MpNumber *x, u32 n, MpNumber *z) {
  MpContext *c = live();
  if (c == nullptr) return;
  const u32 nx = mp_count(x), old = mp_count(z);
  if (n == 0 || nx == 0) {
    mp_zero(z);
    return;
  }
  const u32 limit = room(c, z);
  u64 carry = 0;
  if (nx > limit) {
    raise(c, MP_ERR_OVERFLOW);
    return;
  }
  if (nx == limit) {
    for (u32 i = 0; i < nx; ++i) carry = (carry + static_cast<u64>(x->words[i]) * n) >> 32;
    if (carry != 0) {
      raise(c, MP_ERR_OVERFLOW);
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
  settle(z, len, neg, old);
}

std::int64_t mp_div_word(const MpNumber *x, u32 n, MpNumber *z) {
  MpContext *c = live();
  if (c == nullptr) return 0;
  if (n == 0) {
    raise(c, MP_ERR_DIV_ZERO);
    return 0;
  }
  const u32 nx = mp_count(x), old = mp_count(z);
  if (nx > z->capacity) {
    raise(c, MP_ERR_OVERFLOW);
    return 0;
  }
  const bool neg = mp_negative(x);
  u64 rem = 0;
  if (n == 2) {
    rem = nx != 0 ? (x->words[0] & 1u) : 0u;
    for (u32 i = 0; i < nx; ++i) {
      const u32 hi = i + 1 < nx ? x->words[i + 1] : 0u;
      z->words[i] = (x->words[i] >> 1) | (hi << 31);
    }
  } else {
    for (u32 i = nx; i-- > 0;) {
      const u64 cur = (rem << 32) | x->words[i];
      z->words[i] = static_cast<u32>(cur / n);
      rem = cur % n;
    }
  }
  settle(z, nx, neg, old);
  const auto r = static_cast<std::int64_t>(rem);
  return neg ? -r : r;
}

void mp_shift_words(const MpNumber *x, int n, MpNumber *z) {
  MpContext *c = live();
  if (c == nullptr) return;
  const u32 nx = mp_count(x), old = mp_count(z);
  const bool neg = mp_negative(x);
  if (n == 0 || nx == 0) {
    copy_into(c, x, z);
    return;
  }
  if (n > 0) {
    const u32 s = static_cast<u32>(n);
    if (nx + s > room(c, z)) {
      raise(c, MP_ERR_OVERFLOW);
      return;
    }
    for (u32 i = nx; i-- > 0;) z->words[i + s] = x->words[i];
    for (u32 i = 0; i < s; ++i) z->words[i] = 0;
    settle(z, nx + s, neg, old);
    return;
  }
  const u32 s = static_cast<u32>(-static_cast<std::int64_t>(n));
  if (s >= nx) {
    mp_zero(z);
    return;
  }
  for (u32 i = 0; i + s < nx; ++i) z->words[i] = x->words[i + s];
  settle(z, nx - s, neg, old > nx ? old : nx);
}

void mp_mul(const MpNumber *x, const MpNumber *y, MpNumber *z) {
  MpContext *c = live();
  if (c == nullptr) return;
  const u32 nx = mp_count(x), ny = mp_count(y);
  if (nx == 0 || ny == 0) {
    mp_zero(z);
    return;
  }
  const u32 n = nx + ny;
  if (c->overflow_check && n > static_cast<u32>(c->word_count)) {
    raise(c, MP_ERR_OVERFLOW);
    return;
  }
  if (z != x && z != y && n <= z->capacity) {
    mul_into(x, y, z);
    return;
  }
  MpNumber *acc = mp_scratch(c, MP_S_ACC);
  if (n > acc->capacity || n - 1 > room(c, z)) {
    raise(c, MP_ERR_OVERFLOW);
    return;
  }
  mul_into(x, y, acc);
  copy_into(c, acc, z);
}

void mp_divide(MpNumber *x, const MpNumber *y, MpNumber *q) {
  MpContext *c = live();
  if (c == nullptr) return;
  if (x == y) {
    raise(c, MP_ERR_BAD_PARAMS);
    return;
  }
  if (mp_is_zero(y)) {
    raise(c, MP_ERR_DIV_ZERO);
    return;
  }
  const u32 k = mp_count(x), m = mp_count(y);
  if (c->overflow_check && k >= m && k - m + 1 > static_cast<u32>(c->word_count)) {
    raise(c, MP_ERR_OVERFLOW);
    return;
  }
  const bool sx = mp_negative(x), sy = mp_negative(y);
  MpNumber *acc = mp_scratch(c, MP_S_ACC);
  if (k + 2 > acc->capacity) {
    raise(c, MP_ERR_OVERFLOW);
    return;
  }
  copy_into(c, x, acc);
  divide_acc(c, y);
  if (c->error != 0) return;
  MpNumber *quot = mp_scratch(c, MP_S_DIV_Q);
  set_sign(acc, sx);
  set_sign(quot, sx != sy);
  if (q == x) {
    copy_into(c, quot, x);
  } else if (q == y) {
    copy_into(c, acc, x);
  } else {
    if (mp_count(quot) > room(c, q)) {
      raise(c, MP_ERR_OVERFLOW);
      return;
    }
    copy_into(c, acc, x);
    copy_into(c, quot, q);
  }
  mp_zero(quot);
}

void mp_mul_add_div(const MpNumber *x, const MpNumber *y, const MpNumber *z, const MpNumber *w,
                    MpNumber *q, MpNumber *r) {
  MpContext *c = live();
  if (c == nullptr) return;
  if (w == r) {
    raise(c, MP_ERR_BAD_PARAMS);
    return;
  }
  if (mp_is_zero(w)) {
    raise(c, MP_ERR_DIV_ZERO);
    return;
  }
  MpNumber *acc = mp_scratch(c, MP_S_ACC);
  if (mp_count(x) + mp_count(y) + 3 > acc->capacity || mp_count(z) + 3 > acc->capacity) {
    raise(c, MP_ERR_OVERFLOW);
    return;
  }
  const bool check = c->overflow_check;
  c->overflow_check = false;
  if (mp_is_zero(x) || mp_is_zero(y)) {
    mp_zero(acc);
  } else {
    mul_into(x, y, acc);
  }
  if (z != x && z != y) add_signed(c, acc, z, false, acc);
  const bool sa = mp_negative(acc);
  if (c->error == 0) divide_acc(c, w);
  c->overflow_check = check;
  if (c->error != 0) return;
  MpNumber *quot = mp_scratch(c, MP_S_DIV_Q);
  set_sign(acc, sa);
  set_sign(quot, sa != mp_negative(w));
  if (q != w) {
    if (mp_count(quot) > room(c, q)) {
      raise(c, MP_ERR_OVERFLOW);
      return;
    }
    copy_into(c, quot, q);
  }
  copy_into(c, acc, r);
  mp_zero(quot);
  mp_zero(acc);
}

namespace {

// 62 bits of |x| from bit s up.
u64 bits62(const MpNumber *x, u32 s) {
  const u32 w = s >> 5, off = s & 31, n = mp_count(x);
  auto word = [&](u32 i) -> u64 { return i < n ? x->words[i] : 0u; };
  u64 v = (word(w) | (word(w + 1) << 32)) >> off;
  if (off != 0) v |= word(w + 2) << (64 - off);
  return v & ((u64{1} << 62) - 1);
}

// One Lehmer step on the leading bits of r0 >= r1: the accepted quotients
// as a matrix of word-sized coefficients (Knuth's bounding test). Returns
// the number of steps simulated; 0 when not even one quotient is certain.
int lehmer_matrix(const MpNumber *r0, const MpNumber *r1, u64 m[4]) {
  const u32 bits = mp_bits(r0);
  const u32 s = bits > 62 ? bits - 62 : 0;
  std::int64_t xh = static_cast<std::int64_t>(bits62(r0, s));
  std::int64_t yh = static_cast<std::int64_t>(bits62(r1, s));
  std::int64_t A = 1, B = 0, C = 0, D = 1;
  constexpr std::int64_t word_max = 0xFFFFFFFFll;
  int steps = 0;
  for (;;) {
    const std::int64_t dc = yh + C, dd = yh + D;
    const std::int64_t na = xh + A, nb = xh + B;
    if (dc <= 0 || dd <= 0 || na < 0 || nb < 0) break;
    // Small quotients by subtraction, larger ones by division.
    std::int64_t q;
    if (na / 8 < dc) {
      q = 0;
      for (std::int64_t t = na; t >= dc; t -= dc) ++q;
    } else {
      q = na / dc;
    }
    if (q != nb / dd) break;
    const std::int64_t limit = (word_max + 1) * 2;
    if ((C != 0 && q > limit / (C < 0 ? -C : C)) || (D != 0 && q > limit / (D < 0 ? -D : D))) break;
    const std::int64_t nC = A - q * C, nD = B - q * D;
    if (nC > word_max || nC < -word_max || nD > word_max || nD < -word_max) break;
    A = C;
    C = nC;
    B = D;
    D = nD;
    const std::int64_t t = xh - q * yh;
    xh = yh;
    yh = t;
    ++steps;
  }
  auto mag = [](std::int64_t v) { return static_cast<u64>(v < 0 ? -v : v); };
  m[0] = mag(A);
  m[1] = mag(B);
  m[2] = mag(C);
  m[3] = mag(D);
  return B == 0 ? 0 : steps;
}

}  // namespace

std::int32_t mp_inverse(const MpNumber *x, const MpNumber *m, MpNumber *out) {
  MpContext *c = live();
  if (c == nullptr) return 0;
  MpNumber *r0 = mp_scratch(c, MP_S_INV0), *r1 = mp_scratch(c, MP_S_INV1);
  MpNumber *s0 = mp_scratch(c, MP_S_INV2), *s1 = mp_scratch(c, MP_S_INV3);
  MpNumber *qt = mp_scratch(c, MP_S_INV4), *t1 = mp_scratch(c, MP_S_INV5);
  MpNumber *t2 = mp_scratch(c, MP_S_INV6);
  copy_into(c, x, r0);
  copy_into(c, m, r1);
  r0->length &= mp_count_mask;
  r1->length &= mp_count_mask;
  mp_from_int(1, s0);
  mp_zero(s1);
  const bool check = c->overflow_check;
  c->overflow_check = false;
  u64 steps = mp_negative(x) ? 1 : 0;
  while (c->error == 0 && !mp_is_zero(r1)) {
    u64 mat[4];
    int j = 0;
    if (mp_count(r0) >= 3 && mp_count(r0) <= mp_count(r1) + 1 && mp_compare_abs(r0, r1) >= 0)
      j = lehmer_matrix(r0, r1, mat);
    if (j > 0) {
      // (r0, r1) <- (|a r0 - b r1|, |d r1 - c r0|), cofactors (a s0 + b s1, c s0 + d s1).
      mp_mul_word(r0, static_cast<u32>(mat[0]), t1);
      mp_mul_word(r1, static_cast<u32>(mat[1]), t2);
      mp_sub(t1, t2, qt);
      mp_mul_word(r1, static_cast<u32>(mat[3]), t1);
      mp_mul_word(r0, static_cast<u32>(mat[2]), t2);
      mp_sub(t1, t2, r1);
      r1->length &= mp_count_mask;
      mp_copy(qt, r0);
      r0->length &= mp_count_mask;
      mp_mul_word(s0, static_cast<u32>(mat[0]), t1);
      mp_mul_word(s1, static_cast<u32>(mat[1]), t2);
      mp_add(t1, t2, qt);
      mp_mul_word(s0, static_cast<u32>(mat[2]), t1);
      mp_mul_word(s1, static_cast<u32>(mat[3]), t2);
      mp_add(t1, t2, s1);
      mp_copy(qt, s0);
      steps += static_cast<u64>(j);
      continue;
    }
    // One full division step: r0 = q r1 + rem; then shift the pairs.
    mp_divide(r0, r1, qt);
    mp_mul(qt, s1, t1);
    mp_add(s0, t1, s0);
    std::swap(*r0, *r1);
    std::swap(*s0, *s1);
    ++steps;
  }
  c->overflow_check = check;
  std::int32_t g = mp_small_value(r0);
  if (c->error == 0) {
    if (mp_count(m) == 1 && m->words[0] == 1) {
      mp_zero(out);  // modulo 1 every residue is 0
    } else if (steps & 1) {
      MpNumber am = *m;
      am.length &= mp_count_mask;
      mp_sub(&am, s0, out);
    } else {
      mp_copy(s0, out);
    }
  }
  for (MpNumber *t : {r0, r1, s0, s1, qt, t1, t2}) {
    std::memset(t->words, 0, t->capacity * sizeof(u32));
    t->length = 0;
  }
  return c->error == 0 ? g : 0;
}
