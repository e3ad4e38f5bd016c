// Every block-cipher export against OpenSSL's EVP: AES (every key length),
// DES, two- and three-key triple DES and SM4, ECB and CBC, both directions,
// with out a separate buffer, the very buffer of in, a buffer overlapping
// in (DES_ECB only, the one export that allows it) and misaligned buffers.
// Refused arguments (a bad length or key length) give -2 and leave out
// untouched.
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "hostbridge.h"

namespace {

enum class Kind { aes, des, sm4 };

using KeyedEcb = int (*)(unsigned char *, const unsigned char *, int, const unsigned char *, int,
                         unsigned char);
using KeyedCbc = int (*)(unsigned char *, const unsigned char *, int, const unsigned char *, int,
                         const unsigned char *, unsigned char);
using Sm4Ecb = int (*)(unsigned char *, const unsigned char *, int, const unsigned char *,
                       unsigned char);
using Sm4Cbc = int (*)(unsigned char *, const unsigned char *, int, const unsigned char *,
                       const unsigned char *, unsigned char);

int block_of(Kind k) { return k == Kind::des ? 8 : 16; }

bool key_accepted(Kind k, int keylen) {
  switch (k) {
    case Kind::aes:
      return keylen == 16 || keylen == 24 || keylen == 32;
    case Kind::des:
      return keylen == 8 || keylen == 16 || keylen == 24;
    default:
      return true;
  }
}

// The peer's cipher and the key it takes: DES and two-key triple DES run as
// three-key triple DES with K1 K1 K1 and K1 K2 K1.
const EVP_CIPHER *peer_cipher(Kind k, bool cbc, int keylen, const std::uint8_t *key,
                              std::uint8_t *peer_key) {
  if (k == Kind::des) {
    const std::uint8_t *k2 = keylen >= 16 ? key + 8 : key;
    const std::uint8_t *k3 = keylen == 24 ? key + 16 : key;
    std::memcpy(peer_key, key, 8);
    std::memcpy(peer_key + 8, k2, 8);
    std::memcpy(peer_key + 16, k3, 8);
    return cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb();
  }
  std::memcpy(peer_key, key, k == Kind::sm4 ? 16 : static_cast<std::size_t>(keylen));
  if (k == Kind::sm4) return cbc ? EVP_sm4_cbc() : EVP_sm4_ecb();
  if (keylen == 16) return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
  if (keylen == 24) return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
  return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
}

std::vector<std::uint8_t> peer_crypt(const EVP_CIPHER *cipher, const std::uint8_t *key,
                                     const std::uint8_t *iv, bool encrypt, const std::uint8_t *in,
                                     int len) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(len) + 32);
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  int n = 0, tail = 0;
  FUZZ_CHECK(c != nullptr && EVP_CipherInit_ex(c, cipher, nullptr, key, iv, encrypt) == 1);
  EVP_CIPHER_CTX_set_padding(c, 0);
  FUZZ_CHECK(EVP_CipherUpdate(c, out.data(), &n, in, len) == 1);
  FUZZ_CHECK(EVP_CipherFinal_ex(c, out.data() + n, &tail) == 1 && n + tail == len);
  EVP_CIPHER_CTX_free(c);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

int run_export(Kind k, bool cbc, std::uint8_t *out, const std::uint8_t *in, int len,
               const std::uint8_t *key, int keylen, const std::uint8_t *iv, std::uint8_t flag) {
  static const auto aes_ecb = fuzz_export<KeyedEcb>("AES_ECB");
  static const auto aes_cbc = fuzz_export<KeyedCbc>("AES_CBC");
  static const auto des_ecb = fuzz_export<KeyedEcb>("DES_ECB");
  static const auto des_cbc = fuzz_export<KeyedCbc>("DES_CBC");
  static const auto sm4_ecb = fuzz_export<Sm4Ecb>("SM4_ECB");
  static const auto sm4_cbc = fuzz_export<Sm4Cbc>("SM4_CBC");
  switch (k) {
    case Kind::aes:
      return cbc ? aes_cbc(out, in, len, key, keylen, iv, flag)
                 : aes_ecb(out, in, len, key, keylen, flag);
    case Kind::des:
      return cbc ? des_cbc(out, in, len, key, keylen, iv, flag)
                 : des_ecb(out, in, len, key, keylen, flag);
    default:
      return cbc ? sm4_cbc(out, in, len, key, iv, flag) : sm4_ecb(out, in, len, key, flag);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzInput input{data, size};
  const std::uint8_t head = input.byte();
  const Kind kind = static_cast<Kind>(head % 3);
  const bool cbc = (head >> 2) & 1;
  // A nonzero flag of any value encrypts.
  const std::uint8_t flag = input.byte();
  const bool encrypt = flag != 0;
  // Key lengths: mostly accepted ones, sometimes any value.
  const std::uint8_t key_pick = input.byte();
  static constexpr int aes_keys[] = {16, 24, 32}, des_keys[] = {8, 16, 24};
  int keylen = 16;
  if (kind == Kind::aes) keylen = aes_keys[key_pick % 3];
  if (kind == Kind::des) keylen = des_keys[key_pick % 3];
  if ((key_pick & 0xF0) == 0xF0) keylen = static_cast<int>(input.byte()) - 8;
  const int layout = input.byte() % 4;  // 0 separate, 1 in place, 2 overlapping, 3 misaligned
  const int shift = 1 + input.byte() % 15;
  std::uint8_t key[32], iv[16];
  input.take(key, sizeof key);
  input.take(iv, sizeof iv);
  const int block = block_of(kind);
  const std::size_t avail = input.size > 4096 ? 4096 : input.size;
  // Mostly whole blocks; one input in eight keeps a length off the grid.
  int len = static_cast<int>(avail / static_cast<std::size_t>(block)) * block;
  if ((head >> 3) % 8 == 0) len = static_cast<int>(avail) - static_cast<int>(head >> 6);
  const std::uint8_t *message = input.data;

  // One arena holds both buffers, so every layout is two views of it.
  std::vector<std::uint8_t> arena(2 * avail + 64, 0xEE);
  std::uint8_t *in = arena.data() + 16, *out = in + avail + 16;
  if (layout == 1) out = in;
  if (layout == 2) out = in + (shift % 2 ? shift : -shift) * (kind == Kind::des ? 1 : 0);
  if (layout == 3) {
    in = arena.data() + shift;
    out = in + avail + 16 + shift;
  }
  if (layout == 2 && kind != Kind::des) out = in;  // overlap is DES_ECB's alone
  if (layout == 2 && cbc) out = in;
  std::memcpy(in, message, avail);
  const std::vector<std::uint8_t> before(arena);

  const int rc = run_export(kind, cbc, out, in, len, key, keylen, iv, flag);
  if (len <= 0 || len % block != 0 || !key_accepted(kind, keylen)) {
    FUZZ_CHECK(rc == -2);
    FUZZ_CHECK(arena == before);
    return 0;
  }
  FUZZ_CHECK(rc == 0);
  std::uint8_t peer_key[32];
  const EVP_CIPHER *cipher = peer_cipher(kind, cbc, keylen, key, peer_key);
  const std::vector<std::uint8_t> expected =
      peer_crypt(cipher, peer_key, iv, encrypt, message, len);
  FUZZ_CHECK(std::memcmp(out, expected.data(), static_cast<std::size_t>(len)) == 0);
  // Nothing outside out[0, len) changed.
  for (std::size_t i = 0; i < arena.size(); ++i) {
    const std::uint8_t *p = arena.data() + i;
    if (p < out || p >= out + len) FUZZ_CHECK(arena[i] == before[i]);
  }
  return 0;
}
