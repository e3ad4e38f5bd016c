#include <climits>
#include <cstring>
#include <initializer_list>

#include "digest/sm3.h"
#include "frame/result.h"
#include "frame/scratch.h"
#include "sm2/ec.h"
#include "sm2/sm2.h"
#include "sm2/sm2_operation.h"

static_assert(HB_SM2_C3_SIZE == sm3_digest_size);

int sm2_kdf(const std::uint8_t x2[32], const std::uint8_t y2[32], int klen, std::uint8_t *out) {
  if (klen <= 0) return 0;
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
  return any != 0 ? 1 : 0;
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

// One decryption attempt with the given layout.
int decrypt_attempt(std::uint8_t *cipher, int cipher_len, const std::uint8_t *priv,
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
  if (!sm2_curve_open(&curve)) return hb_failed;
  ReleaseOnExit<sm2_curve_close> close{curve};
  Owned<MpNumber, mp_free> d{mp_new_words(10)}, x{mp_new_words(10)}, y{mp_new_words(10)};
  Owned<EcPoint, ec_point_free> C1{ec_point_new()}, P2{ec_point_new()};
  if (sm2_failed()) return hb_failed;
  mp_from_bytes(32, priv, d.get());
  mp_from_bytes(32, cipher, x.get());
  mp_from_bytes(32, cipher + 32, y.get());
  if (ec_point_set(x.get(), y.get(), C1.get()) != 1 || C1.get()->marker == EC_INFINITY)
    return hb_failed;
  ec_mul(d.get(), C1.get(), P2.get());
  ec_point_get(P2.get(), x.get(), y.get());
  if (sm2_failed()) return hb_failed;
  std::uint8_t x2[32], y2[32], u[32];
  WipeOnExit<std::uint8_t[32]> wipe_x{x2}, wipe_y{y2};
  sm2_put32(x.get(), x2);
  sm2_put32(y.get(), y2);
  if (sm2_kdf(x2, y2, static_cast<int>(L), out) == 0) return hb_failed;
  for (std::uint32_t i = 0; i < L; ++i) out[i] ^= cipher[64 + i];
  c3_digest(buf, x2, out, L, y2, u);
  return std::memcmp(u, cipher + 64 + L, 32) == 0 ? static_cast<int>(L) : hb_failed;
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
  if (!sm2_curve_open(&curve)) return hb_failed;
  ReleaseOnExit<sm2_curve_close> close{curve};
  Owned<MpNumber, mp_free> k{mp_new()}, max{mp_new()}, x{mp_new()}, y{mp_new()};
  Owned<EcPoint, ec_point_free> PB{ec_point_new()}, P{ec_point_new()};
  if (sm2_failed()) return hb_failed;
  mp_from_bytes(32, pub, x.get());
  mp_from_bytes(32, pub + 32, y.get());
  // Off the curve, PB stays at infinity; that is caught after C1 is written.
  (void)ec_point_set(x.get(), y.get(), PB.get());
  mp_sub_int(curve.n, 1, max.get());
  std::uint8_t x2[32], y2[32];
  WipeOnExit<std::uint8_t[32]> wipe_x{x2}, wipe_y{y2};
  for (;;) {
    if (!sm2_random_scalar(max.get(), k.get())) return hb_failed;
    ec_mul(k.get(), curve.G, P.get());
    ec_point_get(P.get(), x.get(), y.get());
    if (sm2_failed()) return hb_failed;
    sm2_put32(x.get(), out);
    sm2_put32(y.get(), out + 32);
    if (PB.get()->marker == EC_INFINITY) return hb_failed;
    ec_mul(k.get(), PB.get(), P.get());
    ec_point_get(P.get(), x.get(), y.get());
    if (sm2_failed()) return hb_failed;
    sm2_put32(x.get(), x2);
    sm2_put32(y.get(), y2);
    if (sm2_kdf(x2, y2, msg_len, out + 64) != 0) break;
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
