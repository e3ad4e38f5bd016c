#include "rsa/keygen.h"

#include <cstdlib>
#include <cstring>

#include "frame/hex.h"
#include "frame/random.h"
#include "frame/result.h"
#include "frame/scratch.h"

Scratch<std::uint16_t> rsa_small_primes_build() {
  Scratch<std::uint16_t> table = scratch_alloc<std::uint16_t>(rsa_small_prime_count + 1);
  if (!table) return table;
  std::uint32_t count = 0;
  table[count++] = 3;
  table[count++] = 5;
  table[count++] = 7;
  for (std::uint32_t j = 9; j < 8192; j += 2) {
    bool prime = true;
    for (std::uint32_t f = 3; f * f <= j; f += 2) {
      if (j % f == 0) {
        prime = false;
        break;
      }
    }
    if (prime) table[count++] = static_cast<std::uint16_t>(j);
  }
  table[count] = 0;
  return table;
}

int rsa_probable_prime(const DigDigit *a, std::uint32_t h, const std::uint16_t *table,
                       bool *prime) {
  *prime = false;
  DigDigit divisor = 0, rest = 0;
  for (const std::uint16_t *s = table; *s != 0; ++s) {
    if (h == 1 && a[0] == *s) break;
    divisor = *s;
    if (dig_div(nullptr, &rest, const_cast<DigDigit *>(a), h, &divisor, 1, false) != 0)
      return hb_failed;
    if (rest == 0) return hb_ok;
  }
  Scratch<DigDigit> two = dig_scratch(h);
  if (!two) return hb_failed;
  two[0] = 2;
  DigDigit *power = dig_exp_mod(two.get(), a, h, a, h);
  if (power == nullptr) return hb_failed;
  *prime = dig_cmp(power, two.get(), h) == 0;
  dig_release(power, h);
  return hb_ok;
}

int rsa_prime_filter(const DigDigit *a, std::uint32_t h, const DigDigit *e, bool *kept) {
  *kept = false;
  Scratch<DigDigit> a_less_one = dig_scratch(h), one = dig_scratch(h), g = dig_scratch(h);
  if (!a_less_one || !one || !g) return hb_failed;
  one[0] = 1;
  (void)dig_sub(a_less_one.get(), a, one.get(), h);
  if (dig_gcd(g.get(), a_less_one.release(), e, h) != 0) return hb_failed;
  *kept = dig_cmp(g.get(), one.get(), h) == 0;
  return hb_ok;
}

int rsa_generate_prime(DigDigit *a, const DigDigit *low, const DigDigit *high, DigDigit step,
                       std::uint32_t h, const std::uint16_t *table) {
  Scratch<std::uint8_t> drawn = scratch_alloc<std::uint8_t>(4 * h);
  Scratch<DigDigit> r = dig_scratch(h), range = dig_scratch(h), one = dig_scratch(h),
                    rest = dig_scratch(h), limit = dig_scratch(h), steps = dig_scratch(h);
  if (!drawn || !r || !range || !one || !rest || !limit || !steps) return hb_failed;
  if (fill_random(drawn.get(), 4 * h) != 0) return hb_failed;
  // The last byte drawn is the low byte of digit 0.
  for (std::uint32_t i = 0; i < 4 * h; ++i)
    r[i / 4] |= static_cast<DigDigit>(drawn[4 * h - 1 - i]) << (8 * (i % 4));

  one[0] = 1;
  steps[0] = step;
  (void)dig_sub(range.get(), high, low, h);
  (void)dig_add(range.get(), range.get(), one.get(), h);
  if (dig_div(nullptr, rest.get(), r.get(), h, range.get(), h, false) != 0) return hb_failed;
  (void)dig_add(a, low, rest.get(), h);

  // a - 1 divisible by step
  DigDigit remainder = 0;
  if (dig_div(nullptr, &remainder, a, h, &step, 1, false) != 0) return hb_failed;
  std::memset(rest.get(), 0, h * sizeof(DigDigit));
  rest[0] = remainder;
  (void)dig_sub(a, a, rest.get(), h);
  (void)dig_add(a, a, one.get(), h);
  if (dig_cmp(a, low, h) < 0) (void)dig_add(a, a, steps.get(), h);
  if (dig_cmp(a, high, h) > 0) (void)dig_sub(a, a, steps.get(), h);

  (void)dig_sub(limit.get(), high, steps.get(), h);
  for (;;) {
    bool prime = false;
    if (rsa_probable_prime(a, h, table, &prime) != 0) return hb_failed;
    if (prime) return hb_ok;
    if (dig_cmp(a, limit.get(), h) > 0) return hb_failed;
    (void)dig_add(a, a, steps.get(), h);
  }
}

namespace {

// The range of an h-digit prime of pbits bits: its top two bits set.
void prime_range(DigDigit *low, DigDigit *high, DigDigit *scratch, std::uint32_t pbits,
                 std::uint32_t h) {
  dig_set_pow2(low, pbits - 1, h);
  dig_set_pow2(scratch, pbits - 2, h);
  (void)dig_add(low, low, scratch, h);
  dig_set_pow2(high, pbits, h);  // zero when pbits fills all h digits: the wrap gives all ones
  std::memset(scratch, 0, h * sizeof(DigDigit));
  scratch[0] = 1;
  (void)dig_sub(high, high, scratch, h);
}

// Repeat the search until the prime passes the filter.
int find_prime(DigDigit *a, std::uint32_t pbits, std::uint32_t h, const DigDigit *e,
               const std::uint16_t *table) {
  Scratch<DigDigit> low = dig_scratch(h), high = dig_scratch(h), scratch = dig_scratch(h);
  if (!low || !high || !scratch) return hb_failed;
  prime_range(low.get(), high.get(), scratch.get(), pbits, h);
  for (;;) {
    if (rsa_generate_prime(a, low.get(), high.get(), 2, h, table) != 0) return hb_failed;
    bool kept = false;
    if (rsa_prime_filter(a, h, e, &kept) != 0) return hb_failed;
    if (kept) return hb_ok;
  }
}

}  // namespace

int rsa_new_key_pair(std::int32_t bits, RsaPublicKeyRecord *pub, RsaPrivateKeyRecord *priv) {
  if (bits < HB_RSA_KEYGEN_MIN_BITS || bits > HB_RSA_MAX_BITS || (bits & 1) != 0)
    return hb_bad_argument;
  const std::uint32_t ubits = static_cast<std::uint32_t>(bits);
  const std::uint32_t k = (ubits + 31) / 32;
  const std::uint32_t h = (k + 1) / 2;
  const std::uint32_t pbits = (ubits + 1) / 2, qbits = ubits - pbits;

  Scratch<DigDigit> e = dig_scratch(k), p = dig_scratch(h), q = dig_scratch(h),
                    inverse_q = dig_scratch(h), p1 = dig_scratch(h), q1 = dig_scratch(h),
                    one = dig_scratch(h), phi = dig_scratch(2 * h), d = dig_scratch(k),
                    dp = dig_scratch(h), dq = dig_scratch(h);
  if (!e || !p || !q || !inverse_q || !p1 || !q1 || !one || !phi || !d || !dp || !dq)
    return hb_failed;
  e[0] = 3;
  one[0] = 1;

  {
    Scratch<std::uint16_t> table = rsa_small_primes_build();
    if (!table) return hb_failed;
    if (find_prime(p.get(), pbits, h, e.get(), table.get()) != 0) return hb_failed;
    if (find_prime(q.get(), qbits, h, e.get(), table.get()) != 0) return hb_failed;
  }

  if (dig_cmp(p.get(), q.get(), h) < 0) {
    for (std::uint32_t i = 0; i < h; ++i) {
      const DigDigit t = p[i];
      p[i] = q[i];
      q[i] = t;
    }
  }

  std::uint32_t m = 0;
  DigDigit *n = dig_mul_alloc(p.get(), q.get(), h, &m);
  if (n == nullptr) return hb_failed;
  dig_encode(pub->n, sizeof pub->n, n, k);
  dig_release(n, m);

  if (dig_mod_inverse(inverse_q.get(), q.get(), p.get(), h) != 0) return hb_failed;
  dig_encode(priv->inverse_q, sizeof priv->inverse_q, inverse_q.get(), h);
  dig_encode(priv->p, sizeof priv->p, p.get(), h);
  dig_encode(priv->q, sizeof priv->q, q.get(), h);
  (void)dig_sub(p1.get(), p.get(), one.get(), h);
  (void)dig_sub(q1.get(), q.get(), one.get(), h);

  // phi has 2h digits, which is k or k + 1 with a zero top digit.
  if (dig_mul(phi.get(), p1.get(), q1.get(), h) != 0) return hb_failed;
  if (dig_mod_inverse(d.get(), e.get(), phi.get(), k) != 0) return hb_failed;

  std::memcpy(pub->e, rsa_exponent_3, sizeof pub->e);
  if (dig_div(nullptr, dp.get(), d.get(), k, p1.get(), h, false) != 0) return hb_failed;
  if (dig_div(nullptr, dq.get(), d.get(), k, q1.get(), h, false) != 0) return hb_failed;
  dig_encode(priv->dp, sizeof priv->dp, dp.get(), h);
  dig_encode(priv->dq, sizeof priv->dq, dq.get(), h);

  pub->bits = static_cast<std::uint16_t>(ubits);
  priv->bits = pub->bits;
  std::memcpy(priv->n, pub->n, sizeof priv->n);
  std::memcpy(priv->e, pub->e, sizeof priv->e);
  dig_encode(priv->d, sizeof priv->d, d.get(), k);
  return hb_ok;
}

// The room is the text and its NUL.
std::size_t rsa_key_text_length(std::uint32_t bits) { return HB_RSA_KEY_TEXT_SIZE(bits) - 1; }
static_assert(HB_RSA_KEY_TEXT_SIZE(4096) == HB_RSA_KEY_TEXT_MAX &&
              HB_RSA_KEY_TEXT_SIZE(1024) == 1205 && HB_RSA_KEY_TEXT_SIZE(2048) == 2357);

void rsa_key_text(const RsaPrivateKeyRecord *priv, char *text) {
  const std::size_t l = rsa_modulus_bytes(priv->bits), h = rsa_prime_bytes(priv->bits);
  struct Piece {
    const char *head;
    const std::uint8_t *field;
    std::size_t size, len;
  };
  const Piece pieces[] = {
      {"{N:\"", priv->n, sizeof priv->n, l},
      {"\",E:\"03\",D:\"", priv->d, sizeof priv->d, l},
      {"\",P:\"", priv->p, sizeof priv->p, h},
      {"\",Q:\"", priv->q, sizeof priv->q, h},
      {"\",DP:\"", priv->dp, sizeof priv->dp, h},
      {"\",DQ:\"", priv->dq, sizeof priv->dq, h},
      {"\",InverseQ:\"", priv->inverse_q, sizeof priv->inverse_q, h},
  };
  char *out = text;
  for (const Piece &piece : pieces) {
    const std::size_t head = std::strlen(piece.head);
    std::memcpy(out, piece.head, head);
    out += head;
    (void)hex_encode(piece.field + (piece.size - piece.len), out,
                     static_cast<std::uint32_t>(piece.len));
    out += 2 * piece.len;
  }
  std::memcpy(out, "\"}", 3);
}
