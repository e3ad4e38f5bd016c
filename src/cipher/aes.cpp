#include "cipher/aes.h"

#include <cstring>
#include <utility>

#include "cipher/aes_engine.h"
#include "cipher/aes_tables.h"
#include "cipher/arguments.h"
#include "frame/result.h"
#include "frame/scratch.h"
#include "hostbridge.h"
#include "platform/cpu.h"

namespace {

// FIPS 197 5.2 in portable code: S-box lookups indexed by key bytes.
void aes_portable_expand_key(const std::uint8_t *key, int nk, int words, std::uint8_t *rk) {
  std::memcpy(rk, key, static_cast<std::size_t>(4 * nk));
  // Word by word, the word before in a register: read back from memory
  // just after being written byte by byte, it waited in every step for the
  // four stores (most of the time of a call on a short buffer). pos is i
  // mod Nk, counted rather than divided for.
  std::uint8_t rcon = 0x01;
  std::uint8_t prev[4];
  std::memcpy(prev, rk + 4 * (nk - 1), 4);
  for (int i = nk, pos = 0; i < words; ++i, pos = pos + 1 == nk ? 0 : pos + 1) {
    std::uint8_t t[4] = {prev[0], prev[1], prev[2], prev[3]};
    if (pos == 0) {
      t[0] = static_cast<std::uint8_t>(aes_sbox[prev[1]] ^ rcon);
      t[1] = aes_sbox[prev[2]];
      t[2] = aes_sbox[prev[3]];
      t[3] = aes_sbox[prev[0]];
      rcon = aes_xtime(rcon);
    } else if (nk == 8 && pos == 4) {
      for (auto &b : t) b = aes_sbox[b];
    }
    std::uint32_t back, word;
    std::memcpy(&back, rk + 4 * (i - nk), 4);
    std::memcpy(&word, t, 4);
    word ^= back;
    std::memcpy(rk + 4 * i, &word, 4);
    std::memcpy(prev, &word, 4);
  }
  secure_wipe(prev, sizeof prev);
}

}  // namespace

int aes_expand_key(AesEngine engine, const std::uint8_t *key, int keylen,
                   AesKeySchedule *schedule) {
  if (key == nullptr || schedule == nullptr) return hb_bad_argument;
  if (keylen != 16 && keylen != 24 && keylen != 32) return hb_bad_argument;
  const int nk = keylen / 4;
  const int nr = nk + 6;
  const int words = 4 * (nr + 1);
  Scratch<std::uint8_t> keys = scratch_alloc<std::uint8_t>(static_cast<std::size_t>(words) * 4);
  if (!keys) return hb_failed;
  if (engine == AesEngine::aesni)
    aes_aesni_expand_key(key, keylen, keys.get());
  else
    aes_portable_expand_key(key, nk, words, keys.get());
  schedule->rounds = static_cast<std::uint8_t>(nr);
  schedule->key_words = static_cast<std::uint8_t>(nk);
  schedule->round_keys = std::move(keys);
  return hb_ok;
}

namespace {

// Checks common to both buffer routines; nothing is written on refusal.
int aes_check(const std::uint8_t *out, const std::uint8_t *in, int len, char mode) {
  if (out == nullptr || in == nullptr || !cipher_length_ok(len, HB_AES_BLOCK_SIZE))
    return hb_bad_argument;
  if (cipher_direction(mode) == CipherDirection::invalid) return hb_bad_argument;
  return hb_ok;
}

// The input to read from. Buffers that overlap without being the same are
// first made the same by a copy that tolerates the overlap, after which all
// work is done in place in out.
const std::uint8_t *aes_source(std::uint8_t *out, const std::uint8_t *in, int len) {
  const auto o = reinterpret_cast<std::uintptr_t>(out), i = reinterpret_cast<std::uintptr_t>(in);
  const auto n = static_cast<std::uintptr_t>(len);
  if (o == i || o + n <= i || i + n <= o) return in;
  std::memmove(out, in, static_cast<std::size_t>(len));
  return out;
}

}  // namespace

int aes_ecb_crypt(std::uint8_t *out, const std::uint8_t *in, int len, const std::uint8_t *key,
                  int keylen, char mode) {
  if (int rc = aes_check(out, in, len, mode); rc != hb_ok) return rc;
  const AesEngine engine = aes_engine_best();
  AesKeySchedule schedule;
  if (int rc = aes_expand_key(engine, key, keylen, &schedule); rc != hb_ok) return rc;
  aes_ecb_blocks(engine, &schedule, out, aes_source(out, in, len),
                 static_cast<std::size_t>(len) / 16,
                 cipher_direction(mode) == CipherDirection::encrypt);
  return hb_ok;
}

int aes_cbc_crypt(std::uint8_t *out, const std::uint8_t *in, int len, const std::uint8_t *key,
                  int keylen, const std::uint8_t *iv, char mode) {
  if (iv == nullptr) return hb_bad_argument;
  if (int rc = aes_check(out, in, len, mode); rc != hb_ok) return rc;
  const AesEngine engine = aes_engine_best();
  AesKeySchedule schedule;
  if (int rc = aes_expand_key(engine, key, keylen, &schedule); rc != hb_ok) return rc;
  const std::uint8_t *src = aes_source(out, in, len);
  const std::size_t blocks = static_cast<std::size_t>(len) / 16;
  if (cipher_direction(mode) == CipherDirection::encrypt)
    aes_cbc_encrypt_blocks(engine, &schedule, out, src, blocks, iv);
  else
    aes_cbc_decrypt_blocks(engine, &schedule, out, src, blocks, iv);
  return hb_ok;
}

bool aes_engine_available(AesEngine engine) {
  return engine == AesEngine::portable || (cpu_facts().aes && cpu_facts().ssse3);
}

AesEngine aes_engine_best() {
  return aes_engine_available(AesEngine::aesni) ? AesEngine::aesni : AesEngine::portable;
}

const char *aes_engine_name(AesEngine engine) {
  return engine == AesEngine::aesni ? "aesni" : "portable";
}

void aes_ecb_blocks(AesEngine engine, const AesKeySchedule *schedule, std::uint8_t *out,
                    const std::uint8_t *in, std::size_t blocks, bool encrypt) {
  if (engine == AesEngine::aesni)
    aes_aesni_ecb(schedule, out, in, blocks, encrypt);
  else
    aes_portable_ecb(schedule, out, in, blocks, encrypt);
}

void aes_cbc_encrypt_blocks(AesEngine engine, const AesKeySchedule *schedule, std::uint8_t *out,
                            const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv) {
  if (engine == AesEngine::aesni)
    aes_aesni_cbc_encrypt(schedule, out, in, blocks, iv);
  else
    aes_portable_cbc_encrypt(schedule, out, in, blocks, iv);
}

void aes_cbc_decrypt_blocks(AesEngine engine, const AesKeySchedule *schedule, std::uint8_t *out,
                            const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv) {
  if (engine == AesEngine::aesni)
    aes_aesni_cbc_decrypt(schedule, out, in, blocks, iv);
  else
    aes_portable_cbc_decrypt(schedule, out, in, blocks, iv);
}
