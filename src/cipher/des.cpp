#include "cipher/des.h"

#include <bit>
#include <cstring>

#include "cipher/arguments.h"
#include "cipher/des_tables.h"
#include "frame/result.h"
#include "frame/scratch.h"
#include "hostbridge.h"

namespace {

inline std::uint64_t des_load_be64(const std::uint8_t *p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

inline void des_store_be64(std::uint8_t *p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

// IP or IP^-1 of a block held big-endian in a word.
inline std::uint64_t des_permute(const DesSpread &s, std::uint64_t x) {
  std::uint64_t y = 0;
  for (int i = 0; i < 8; ++i) y |= s.table[(x >> (56 - 8 * i)) & 0xFF] << s.shift[i];
  return y;
}

inline std::uint32_t des_rotl28(std::uint32_t x, int n) {
  return (x << n | x >> (28 - n)) & 0x0FFFFFFFu;
}
inline std::uint32_t des_rotr28(std::uint32_t x, int n) {
  return (x >> n | x << (28 - n)) & 0x0FFFFFFFu;
}

// The 28-bit halves C and D of PC-1; the parity bits are not read.
inline void des_key_halves(const std::uint8_t *key, std::uint32_t *c, std::uint32_t *d) {
  std::uint64_t cd = 0;
  for (int i = 0; i < 8; ++i) cd |= des_pc1_bytes[i][key[i] >> 1];
  *c = static_cast<std::uint32_t>(cd >> 28);
  *d = static_cast<std::uint32_t>(cd) & 0x0FFFFFFFu;
}

// PC-2 of the current C and D, as the two subkey words (first in the high half).
inline std::uint64_t des_subkey(std::uint32_t c, std::uint32_t d) {
  const auto &t = des_pc2_chunks;
  return t[0][c >> 21] | t[1][c >> 14 & 127] | t[2][c >> 7 & 127] | t[3][c & 127] | t[4][d >> 21] |
         t[5][d >> 14 & 127] | t[6][d >> 7 & 127] | t[7][d & 127];
}

// The round function on a half rotated right by one bit; the result is in
// the same rotated form.
inline std::uint32_t des_f(std::uint32_t h, std::uint64_t k) {
  const std::uint32_t t = h ^ static_cast<std::uint32_t>(k >> 32);
  const std::uint32_t u = std::rotl(h, 4) ^ static_cast<std::uint32_t>(k);
  const auto &sp = des_sp;
  return sp[0][t >> 26 & 63] ^ sp[2][t >> 18 & 63] ^ sp[4][t >> 10 & 63] ^ sp[6][t >> 2 & 63] ^
         sp[1][u >> 26 & 63] ^ sp[3][u >> 18 & 63] ^ sp[5][u >> 10 & 63] ^ sp[7][u >> 2 & 63];
}

// Sixteen rounds under one 8-byte key on the halves (l in the high word),
// each subkey derived just before its round: encryption rotates C and D
// left before a round, decryption starts from the sixteenth subkey (the
// rotations add up to 28) and rotates right after one. Ends with the swap
// of the halves, so stages chain directly. Unrolled, so that every rotation
// is by a constant; one copy per direction, shared by all callers.
template <bool Encrypt>
[[gnu::noinline]] std::uint64_t des_rounds(std::uint64_t lr, const std::uint8_t *key) {
  std::uint32_t l = static_cast<std::uint32_t>(lr >> 32), r = static_cast<std::uint32_t>(lr);
  std::uint32_t c, d;
  des_key_halves(key, &c, &d);
  if constexpr (Encrypt) {
#pragma GCC unroll 8
    for (int i = 0; i < 16; i += 2) {
      c = des_rotl28(c, des_rotations[i]);
      d = des_rotl28(d, des_rotations[i]);
      l ^= des_f(r, des_subkey(c, d));
      c = des_rotl28(c, des_rotations[i + 1]);
      d = des_rotl28(d, des_rotations[i + 1]);
      r ^= des_f(l, des_subkey(c, d));
    }
  } else {
#pragma GCC unroll 8
    for (int i = 15; i > 0; i -= 2) {
      l ^= des_f(r, des_subkey(c, d));
      c = des_rotr28(c, des_rotations[i]);
      d = des_rotr28(d, des_rotations[i]);
      r ^= des_f(l, des_subkey(c, d));
      c = des_rotr28(c, des_rotations[i - 1]);
      d = des_rotr28(d, des_rotations[i - 1]);
    }
  }
  return std::uint64_t{r} << 32 | l;
}

// The keys of one call: K1, K2, K3 (K2 and K3 unused for single DES).
struct DesKeys {
  const std::uint8_t *k1, *k2, *k3;
};

inline DesKeys des_keys(const std::uint8_t *key, int keylen) {
  return {key, key + 8, keylen == 24 ? key + 16 : key};
}

// One block, big-endian in a word. The output permutation of one stage and
// the input permutation of the next cancel, so triple DES runs its three
// stages between one IP and one IP^-1.
template <bool Encrypt, bool Triple>
inline std::uint64_t des_block(std::uint64_t x, const DesKeys &k) {
  x = des_permute(des_ip_spread, x);
  // The halves, each rotated right by one bit.
  std::uint64_t lr = std::uint64_t{std::rotr(static_cast<std::uint32_t>(x >> 32), 1)} << 32 |
                     std::rotr(static_cast<std::uint32_t>(x), 1);
  if constexpr (!Triple) {
    lr = des_rounds<Encrypt>(lr, k.k1);
  } else if constexpr (Encrypt) {
    lr = des_rounds<false>(des_rounds<true>(lr, k.k1), k.k2);
    lr = des_rounds<true>(lr, k.k3);
  } else {
    lr = des_rounds<true>(des_rounds<false>(lr, k.k3), k.k2);
    lr = des_rounds<false>(lr, k.k1);
  }
  x = std::uint64_t{std::rotl(static_cast<std::uint32_t>(lr >> 32), 1)} << 32 |
      std::rotl(static_cast<std::uint32_t>(lr), 1);
  return des_permute(des_fp_spread, x);
}

bool des_keylen_ok(int keylen) { return keylen == 8 || keylen == 16 || keylen == 24; }

// ECB over whole blocks from in to out (out may be in).
template <bool Encrypt, bool Triple>
void des_ecb_blocks(std::uint8_t *out, const std::uint8_t *in, std::size_t blocks,
                    const DesKeys &k) {
  for (std::size_t b = 0; b < blocks; ++b)
    des_store_be64(out + 8 * b, des_block<Encrypt, Triple>(des_load_be64(in + 8 * b), k));
}

// CBC: the ciphertext block is read before the plaintext is written, so
// out may be in.
template <bool Encrypt, bool Triple>
void des_cbc_blocks(std::uint8_t *out, const std::uint8_t *in, std::size_t blocks, const DesKeys &k,
                    std::uint64_t chain) {
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::uint64_t x = des_load_be64(in + 8 * b);
    if constexpr (Encrypt) {
      chain = des_block<true, Triple>(chain ^ x, k);
      des_store_be64(out + 8 * b, chain);
    } else {
      des_store_be64(out + 8 * b, des_block<false, Triple>(x, k) ^ chain);
      chain = x;
    }
  }
}

}  // namespace

int des_crypt_block(const std::uint8_t *in_block, std::uint8_t *out_block, const std::uint8_t *key,
                    int keylen, char mode) {
  const CipherDirection dir = cipher_direction(mode);
  if (dir == CipherDirection::invalid || !des_keylen_ok(keylen)) return hb_bad_argument;
  if (in_block == nullptr || out_block == nullptr || key == nullptr) return hb_bad_argument;
  const DesKeys k = des_keys(key, keylen);
  const std::uint64_t x = des_load_be64(in_block);
  std::uint64_t y;
  if (keylen == 8)
    y = dir == CipherDirection::encrypt ? des_block<true, false>(x, k)
                                        : des_block<false, false>(x, k);
  else
    y = dir == CipherDirection::encrypt ? des_block<true, true>(x, k)
                                        : des_block<false, true>(x, k);
  des_store_be64(out_block, y);
  return hb_ok;
}

int des_ecb_crypt(std::uint8_t *out, const std::uint8_t *in, int len, const std::uint8_t *key,
                  int keylen, char mode) {
  if (out == nullptr || in == nullptr || key == nullptr ||
      !cipher_length_ok(len, HB_DES_BLOCK_SIZE))
    return hb_bad_argument;
  const auto n = static_cast<std::size_t>(len);
  Scratch<std::uint8_t> scratch = scratch_alloc<std::uint8_t>(n);
  if (!scratch) return hb_failed;
  // A bad mode or key length shows at the first block, before out is touched.
  const CipherDirection dir = cipher_direction(mode);
  if (dir == CipherDirection::invalid || !des_keylen_ok(keylen)) return hb_bad_argument;
  const DesKeys k = des_keys(key, keylen);
  const bool enc = dir == CipherDirection::encrypt;
  std::uint8_t *s = scratch.get();
  if (keylen == 8) {
    if (enc)
      des_ecb_blocks<true, false>(s, in, n / 8, k);
    else
      des_ecb_blocks<false, false>(s, in, n / 8, k);
  } else {
    if (enc)
      des_ecb_blocks<true, true>(s, in, n / 8, k);
    else
      des_ecb_blocks<false, true>(s, in, n / 8, k);
  }
  std::memcpy(out, s, n);
  return hb_ok;
}

int des_cbc_crypt(std::uint8_t *out, const std::uint8_t *in, int len, const std::uint8_t *key,
                  int keylen, const std::uint8_t *iv, char mode) {
  if (out == nullptr || in == nullptr || key == nullptr || iv == nullptr ||
      !cipher_length_ok(len, HB_DES_BLOCK_SIZE))
    return hb_bad_argument;
  const CipherDirection dir = cipher_direction(mode);
  if (dir == CipherDirection::invalid || !des_keylen_ok(keylen)) return hb_bad_argument;
  const DesKeys k = des_keys(key, keylen);
  const std::size_t blocks = static_cast<std::size_t>(len) / 8;
  const std::uint64_t chain = des_load_be64(iv);
  const bool enc = dir == CipherDirection::encrypt;
  if (keylen == 8) {
    if (enc)
      des_cbc_blocks<true, false>(out, in, blocks, k, chain);
    else
      des_cbc_blocks<false, false>(out, in, blocks, k, chain);
  } else {
    if (enc)
      des_cbc_blocks<true, true>(out, in, blocks, k, chain);
    else
      des_cbc_blocks<false, true>(out, in, blocks, k, chain);
  }
  return hb_ok;
}
