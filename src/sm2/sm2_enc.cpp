#include <climits>
#include <cstring>
#include <initializer_list>

#include "digest/sm3.h"
#include "frame/result.h"
#include "frame/scratch.h"
#include "sm2/ec.h"
#include "sm2/sm2.h"
#include "sm2/sm2_operation.h"
#include "sm2/w256_ct.h"

static_assert(HB_SM2_C3_SIZE == sm3_digest_size);

bool sm2_kdf(const std::uint8_t x2[32], const std::uint8_t y2[32], int klen, std::uint8_t *out) {
  if (klen <= 0) return false;
  std::uint8_t block[68];
  WipeOnExit<std::uint8_t[68]> wipe_block{block};
  std::memcpy(block, x2, 32);
  std::memcpy(block + 32, y2, 32);
  const auto len = static_cast<std::uint32_t>(klen);
  std::uint32_t ct = 1;
  auto set_counter = [&] {
    block[64] = static_cast<std::uint8_t>(ct >> 24);
    block[65] = static_cast<std::uint8_t>(ct >> 16);
    block[66] = static_cast<std::uint8_t>(ct >> 8);
    block[67] = static_cast<std::uint8_t>(ct);
  };
  for (std::uint32_t i = 0; i < len / 32; ++i, ++ct) {
    set_counter();
    (void)sm3_digest(block, sizeof block, out + 32 * i);
  }
  if (len % 32 != 0) {
    std::uint8_t last[32];
    WipeOnExit<std::uint8_t[32]> wipe_last{last};
    set_counter();
    (void)sm3_digest(block, sizeof block, last);
    std::memcpy(out + (len - len % 32), last, len % 32);
  }
  std::uint8_t any = 0;
  for (std::uint32_t i = 0; i < len; ++i) any |= out[i];
  return any != 0;
}

namespace {

// SM3(x2 || M || y2) over the working buffer.
void c3_digest(std::uint8_t *work, const std::uint8_t x2[32], const std::uint8_t *m,
               std::uint32_t len, const std::uint8_t y2[32], std::uint8_t *out) {
  std::memcpy(work, x2, 32);
  std::memcpy(work + 32, m, len);
  std::memcpy(work + 32 + len, y2, 32);
  (void)sm3_digest(work, len + 64, out);
}

// True when the 32 bytes at a and b are equal, in time independent of where
// they differ.
[[nodiscard]] bool equal32(const std::uint8_t *a, const std::uint8_t *b) {
  std::uint8_t d = 0;
  for (int i = 0; i < 32; ++i) d |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return d == 0;
}

// One decryption attempt with the given layout. The candidate plaintext is
// formed in the working buffer, between x2 and y2 where the check digest
// reads it, and reaches out only once C3 matched: out is written on success
// alone, so no unverified byte is ever left there, and out may overlap the
// ciphertext (the plaintext is moved there after everything was read).
[[nodiscard]] int decrypt_attempt(std::uint8_t *cipher, int cipher_len, const std::uint8_t *priv,
                                  std::uint8_t *out, int mode) {
  const auto L = static_cast<std::uint32_t>(cipher_len - HB_SM2_CIPHER_OVERHEAD);
  // The working buffer x2 || M || y2 for C3.
  Scratch<std::uint8_t> work = scratch_alloc<std::uint8_t>(std::size_t{L} + 64);
  if (!work) return hb_failed;
  std::uint8_t *buf = work.get();
  if (mode == 1) {
    // C1 || C3 || C2 becomes C1 || C2 || C3, and stays so.
    std::memcpy(buf, cipher + 64, 32);
    std::memmove(cipher + 64, cipher + 96, L);
    std::memcpy(cipher + 64 + L, buf, 32);
  }
  Sm2Curve curve;
  if (sm2_curve_load(&curve) != hb_ok) return hb_failed;
  ReleaseOnExit<sm2_curve_close> close{curve};
  Owned<MpNumber, mp_free> x{mp_new_words(10)}, y{mp_new_words(10)};
  Owned<EcPoint, ec_point_free> C1{ec_point_new()};
  if (sm2_failed()) return hb_failed;
  mp_from_bytes(32, cipher, x.get());
  mp_from_bytes(32, cipher + 32, y.get());
  if (ec_point_set(x.get(), y.get(), C1.get()) != 1 || C1.get()->marker == EC_INFINITY ||
      sm2_failed())
    return hb_failed;
  // d C1 on eight-word numbers in constant time. A d of 0 modulo n gives the
  // point at infinity, which has no x2 and y2: going on with zeros would let
  // anyone write a ciphertext that checks (the result code is all it shows).
  const Sm2Engine engine = sm2_engine_best();
  std::uint32_t d[8], cx[8], cy[8], qx[8], qy[8];
  WipeOnExit<std::uint32_t[8]> wipe_d{d}, wipe_qx{qx}, wipe_qy{qy};
  w256_from_bytes(d, priv);
  sm2_point_words(C1.get(), cx, cy);
  if (w256_mul_point(engine, d, cx, cy, qx, qy) != 0) return hb_failed;
  std::uint8_t *m = buf + 32;
  sm2_put_w256(qx, buf);
  sm2_put_w256(qy, m + L);
  if (!sm2_kdf(buf, m + L, static_cast<int>(L), m)) return hb_failed;
  for (std::uint32_t i = 0; i < L; ++i) m[i] ^= cipher[64 + i];
  std::uint8_t u[32];
  WipeOnExit<std::uint8_t[32]> wipe_u{u};
  (void)sm3_digest(buf, L + 64, u);
  if (!equal32(u, cipher + 64 + L)) return hb_failed;
  std::memmove(out, m, L);
  return static_cast<int>(L);
}

}  // namespace

int sm2_public_encrypt(const std::uint8_t *msg, int msg_len, const std::uint8_t *pub, int mode,
                       std::uint8_t *out) {
  // The result is msg_len + 96, so longer messages cannot be reported.
  if (msg == nullptr || msg_len <= 0 || msg_len > INT_MAX - HB_SM2_CIPHER_OVERHEAD ||
      pub == nullptr || out == nullptr || (mode != 0 && mode != 1))
    return hb_bad_argument;
  const auto L = static_cast<std::uint32_t>(msg_len);
  Scratch<std::uint8_t> work = scratch_alloc<std::uint8_t>(std::size_t{L} + 64);
  if (!work) return hb_failed;
  std::uint8_t *buf = work.get();
  Sm2Curve curve;
  if (sm2_curve_load(&curve) != hb_ok) return hb_failed;
  ReleaseOnExit<sm2_curve_close> close{curve};
  Owned<MpNumber, mp_free> x{mp_new()}, y{mp_new()};
  Owned<EcPoint, ec_point_free> PB{ec_point_new()};
  if (sm2_failed()) return hb_failed;
  mp_from_bytes(32, pub, x.get());
  mp_from_bytes(32, pub + 32, y.get());
  // Off the curve, PB stays at infinity; that is caught after C1 is written.
  (void)ec_point_set(x.get(), y.get(), PB.get());
  if (sm2_failed()) return hb_failed;
  // k, k G and k PB on eight-word numbers in constant time.
  const Sm2Engine engine = sm2_engine_best();
  std::uint32_t max[8], k[8], px[8], py[8], qx[8], qy[8];
  WipeOnExit<std::uint32_t[8]> wipe_k{k}, wipe_qx{qx}, wipe_qy{qy};
  w256_order_minus(1, max);
  const bool pb_on_curve = PB.get()->marker != EC_INFINITY;
  if (pb_on_curve) sm2_point_words(PB.get(), px, py);
  std::uint8_t x2[32], y2[32];
  WipeOnExit<std::uint8_t[32]> wipe_x{x2}, wipe_y{y2};
  for (;;) {
    if (sm2_random_w256(max, k) != hb_ok) return hb_failed;
    (void)w256_mul_base(engine, k, qx, qy);  // never infinity for k in [1, n - 1]
    sm2_put_w256(qx, out);
    sm2_put_w256(qy, out + 32);
    if (!pb_on_curve) return hb_failed;
    (void)w256_mul_point(engine, k, px, py, qx, qy);  // PB has order n: not infinity
    sm2_put_w256(qx, x2);
    sm2_put_w256(qy, y2);
    if (sm2_kdf(x2, y2, msg_len, out + 64)) break;
  }
  for (std::uint32_t i = 0; i < L; ++i) out[64 + i] ^= msg[i];
  c3_digest(buf, x2, msg, L, y2, out + 64 + L);
  if (mode == 1) {
    std::memcpy(buf, out + 64, L);
    std::memmove(out + 64, out + 64 + L, 32);
    std::memcpy(out + 96, buf, L);
  }
  return HB_SM2_CIPHERTEXT_SIZE(msg_len);
}

int sm2_private_decrypt(std::uint8_t *cipher, int cipher_len, const std::uint8_t *priv,
                        std::uint8_t *out) {
  if (cipher == nullptr || cipher_len < HB_SM2_CIPHER_OVERHEAD || priv == nullptr || out == nullptr)
    return hb_bad_argument;
  if (decrypt_attempt(cipher, cipher_len, priv, out, 0) >= 0) return 0;
  return decrypt_attempt(cipher, cipher_len, priv, out, 1);
}
