#include "cipher/sm4.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "cipher/arguments.h"
#include "cipher/sm4_engine.h"
#include "cipher/sm4_tables.h"
#include "frame/result.h"
#include "frame/scratch.h"
#include "hostbridge.h"
#include "platform/cpu.h"

namespace {

using Sm4RoundKeys = std::array<std::uint32_t, 32>;

inline std::uint32_t sm4_round_t(std::uint32_t x) {
  return sm4_t[0][x >> 24] ^ sm4_t[1][x >> 16 & 0xFF] ^ sm4_t[2][x >> 8 & 0xFF] ^
         sm4_t[3][x & 0xFF];
}

// N blocks side by side: the rounds of one block are a chain, those of
// different blocks are independent and overlap in the processor.
template <int N>
inline void sm4_rounds(const std::uint32_t *rk, std::uint32_t (&x)[N][4]) {
  for (int i = 0; i < 32; i += 4) {
    for (int b = 0; b < N; ++b) x[b][0] ^= sm4_round_t(x[b][1] ^ x[b][2] ^ x[b][3] ^ rk[i]);
    for (int b = 0; b < N; ++b) x[b][1] ^= sm4_round_t(x[b][2] ^ x[b][3] ^ x[b][0] ^ rk[i + 1]);
    for (int b = 0; b < N; ++b) x[b][2] ^= sm4_round_t(x[b][3] ^ x[b][0] ^ x[b][1] ^ rk[i + 2]);
    for (int b = 0; b < N; ++b) x[b][3] ^= sm4_round_t(x[b][0] ^ x[b][1] ^ x[b][2] ^ rk[i + 3]);
  }
}

template <int N>
inline void sm4_load(std::uint32_t (&x)[N][4], const std::uint8_t *in) {
  for (int b = 0; b < N; ++b)
    for (int w = 0; w < 4; ++w) x[b][w] = sm4_load_be32(in + 16 * b + 4 * w);
}

// The output of a block is its last four words in reverse order.
template <int N>
inline void sm4_store(std::uint8_t *out, const std::uint32_t (&x)[N][4]) {
  for (int b = 0; b < N; ++b)
    for (int w = 0; w < 4; ++w) sm4_store_be32(out + 16 * b + 4 * w, x[b][3 - w]);
}

// Blocks handled side by side in ECB and CBC decryption.
constexpr int sm4_lanes = 4;

}  // namespace

void sm4_portable_ecb(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                      std::size_t blocks) {
  std::size_t b = 0;
  for (; b + sm4_lanes <= blocks; b += sm4_lanes) {
    std::uint32_t x[sm4_lanes][4];
    sm4_load(x, in + 16 * b);
    sm4_rounds(rk, x);
    sm4_store(out + 16 * b, x);
  }
  for (; b < blocks; ++b) {
    std::uint32_t x[1][4];
    sm4_load(x, in + 16 * b);
    sm4_rounds(rk, x);
    sm4_store(out + 16 * b, x);
  }
}

namespace {

void sm4_portable_cbc_encrypt(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                              std::size_t blocks, const std::uint8_t *iv) {
  std::uint32_t chain[4];
  for (int w = 0; w < 4; ++w) chain[w] = sm4_load_be32(iv + 4 * w);
  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint32_t x[1][4];
    for (int w = 0; w < 4; ++w) x[0][w] = chain[w] ^ sm4_load_be32(in + 16 * b + 4 * w);
    sm4_rounds(rk, x);
    for (int w = 0; w < 4; ++w) chain[w] = x[0][3 - w];
    for (int w = 0; w < 4; ++w) sm4_store_be32(out + 16 * b + 4 * w, chain[w]);
  }
}

// Each group of ciphertext blocks is read (and kept) before its plaintext is
// written, so out may be in.
template <int N>
inline void sm4_cbc_decrypt_group(const std::uint32_t *rk, std::uint8_t *out,
                                  const std::uint8_t *in, std::uint32_t (&chain)[4]) {
  std::uint32_t c[N][4], x[N][4];
  sm4_load(c, in);
  for (int b = 0; b < N; ++b)
    for (int w = 0; w < 4; ++w) x[b][w] = c[b][w];
  sm4_rounds(rk, x);
  for (int b = 0; b < N; ++b) {
    const std::uint32_t *prev = b == 0 ? chain : c[b - 1];
    for (int w = 0; w < 4; ++w) sm4_store_be32(out + 16 * b + 4 * w, x[b][3 - w] ^ prev[w]);
  }
  for (int w = 0; w < 4; ++w) chain[w] = c[N - 1][w];
}

}  // namespace

void sm4_portable_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                              std::size_t blocks, const std::uint8_t *iv) {
  std::uint32_t chain[4];
  for (int w = 0; w < 4; ++w) chain[w] = sm4_load_be32(iv + 4 * w);
  std::size_t b = 0;
  for (; b + sm4_lanes <= blocks; b += sm4_lanes)
    sm4_cbc_decrypt_group<sm4_lanes>(rk, out + 16 * b, in + 16 * b, chain);
  for (; b < blocks; ++b) sm4_cbc_decrypt_group<1>(rk, out + 16 * b, in + 16 * b, chain);
}

bool sm4_engine_available(Sm4Engine engine) {
  const CpuFacts &f = cpu_facts();
  switch (engine) {
    case Sm4Engine::portable:
      return true;
    case Sm4Engine::aesni:
      return f.aes && f.ssse3;
    case Sm4Engine::aesni_avx2:
      return f.aes && f.ssse3 && f.avx2;
    case Sm4Engine::gfni_avx2:
      return f.gfni && f.avx2;
    case Sm4Engine::gfni_avx512:
      return f.gfni && f.avx2 && f.avx512bw && f.avx512vl;
  }
  return false;
}

Sm4Engine sm4_engine_best() {
  static constexpr Sm4Engine preferred[] = {Sm4Engine::gfni_avx512, Sm4Engine::gfni_avx2,
                                            Sm4Engine::aesni_avx2, Sm4Engine::aesni};
  for (Sm4Engine e : preferred)
    if (sm4_engine_available(e)) return e;
  return Sm4Engine::portable;
}

const char *sm4_engine_name(Sm4Engine engine) {
  switch (engine) {
    case Sm4Engine::portable:
      return "portable";
    case Sm4Engine::aesni:
      return "aesni";
    case Sm4Engine::aesni_avx2:
      return "aesni_avx2";
    case Sm4Engine::gfni_avx2:
      return "gfni_avx2";
    case Sm4Engine::gfni_avx512:
      return "gfni_avx512";
  }
  return "?";
}

void sm4_ecb_blocks(Sm4Engine engine, const std::uint32_t *rk, std::uint8_t *out,
                    const std::uint8_t *in, std::size_t blocks) {
  // A single block: one at a time beats a set of four or more, of which
  // all but one would be padding.
  if (blocks == 1 && engine != Sm4Engine::portable) {
    if (engine == Sm4Engine::aesni || engine == Sm4Engine::aesni_avx2)
      return sm4_aesni_word_ecb(rk, out, in, 1);
    if (engine == Sm4Engine::gfni_avx512) return sm4_gfni_avx512_word_ecb(rk, out, in, 1);
    return sm4_gfni_word_ecb(rk, out, in, 1);
  }
  switch (engine) {
    case Sm4Engine::portable:
      return sm4_portable_ecb(rk, out, in, blocks);
    case Sm4Engine::aesni:
      return sm4_aesni_ecb(rk, out, in, blocks);
    case Sm4Engine::aesni_avx2:
      return sm4_aesni_avx2_ecb(rk, out, in, blocks);
    case Sm4Engine::gfni_avx2:
      return sm4_gfni_avx2_ecb(rk, out, in, blocks);
    case Sm4Engine::gfni_avx512:
      return sm4_gfni_avx512_ecb(rk, out, in, blocks);
  }
}

void sm4_cbc_encrypt_blocks(Sm4Engine engine, const std::uint32_t *rk, std::uint8_t *out,
                            const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv) {
  switch (engine) {
    case Sm4Engine::portable:
      return sm4_portable_cbc_encrypt(rk, out, in, blocks, iv);
    case Sm4Engine::aesni:
    case Sm4Engine::aesni_avx2:
      return sm4_aesni_cbc_encrypt(rk, out, in, blocks, iv);
    case Sm4Engine::gfni_avx2:
      return sm4_gfni_cbc_encrypt(rk, out, in, blocks, iv);
    case Sm4Engine::gfni_avx512:
      return sm4_gfni_avx512_cbc_encrypt(rk, out, in, blocks, iv);
  }
}

void sm4_cbc_decrypt_blocks(Sm4Engine engine, const std::uint32_t *rk, std::uint8_t *out,
                            const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv) {
  if (blocks == 1 && engine != Sm4Engine::portable) {
    std::uint8_t chain[16];
    std::memcpy(chain, iv, 16);  // iv may lie in out
    sm4_ecb_blocks(engine, rk, out, in, 1);
    for (int i = 0; i < 16; ++i) out[i] ^= chain[i];
    return;
  }
  switch (engine) {
    case Sm4Engine::portable:
      return sm4_portable_cbc_decrypt(rk, out, in, blocks, iv);
    case Sm4Engine::aesni:
      return sm4_aesni_cbc_decrypt(rk, out, in, blocks, iv);
    case Sm4Engine::aesni_avx2:
      return sm4_aesni_avx2_cbc_decrypt(rk, out, in, blocks, iv);
    case Sm4Engine::gfni_avx2:
      return sm4_gfni_avx2_cbc_decrypt(rk, out, in, blocks, iv);
    case Sm4Engine::gfni_avx512:
      return sm4_gfni_avx512_cbc_decrypt(rk, out, in, blocks, iv);
  }
}

void sm4_expand_key(Sm4Engine engine, std::uint32_t round_keys[32], const std::uint8_t key[16]) {
  switch (engine) {
    case Sm4Engine::portable:
      return sm4_expand_key(round_keys, key);
    case Sm4Engine::aesni:
    case Sm4Engine::aesni_avx2:
      return sm4_aesni_expand_key(round_keys, key);
    case Sm4Engine::gfni_avx2:
      return sm4_gfni_expand_key(round_keys, key);
    case Sm4Engine::gfni_avx512:
      return sm4_gfni_avx512_expand_key(round_keys, key);
  }
}

void sm4_expand_key(std::uint32_t round_keys[32], const std::uint8_t key[16]) {
  std::uint32_t k[4];
  WipeOnExit<std::uint32_t[4]> wipe{k};
  for (int i = 0; i < 4; ++i) k[i] = sm4_load_be32(key + 4 * i) ^ sm4_fk[i];
  for (int i = 0; i < 32; ++i) {
    const std::uint32_t a = k[(i + 1) % 4] ^ k[(i + 2) % 4] ^ k[(i + 3) % 4] ^ sm4_ck[i];
    const std::uint32_t s = std::uint32_t{sm4_sbox[a >> 24]} << 24 |
                            std::uint32_t{sm4_sbox[a >> 16 & 0xFF]} << 16 |
                            std::uint32_t{sm4_sbox[a >> 8 & 0xFF]} << 8 | sm4_sbox[a & 0xFF];
    k[i % 4] ^= sm4_l_key(s);
    round_keys[i] = k[i % 4];
  }
}

void sm4_reverse_keys(std::uint32_t round_keys[32]) {
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t t = round_keys[i];
    round_keys[i] = round_keys[31 - i];
    round_keys[31 - i] = t;
  }
}

void sm4_crypt_block(const std::uint32_t round_keys[32], const std::uint8_t in_block[16],
                     std::uint8_t out_block[16]) {
  std::uint32_t x[1][4];
  sm4_load(x, in_block);
  sm4_rounds(round_keys, x);
  sm4_store(out_block, x);
}

int sm4_ecb_crypt(std::uint8_t *out, const std::uint8_t *in, int len, const std::uint8_t *key,
                  char mode) {
  if (out == nullptr || in == nullptr || key == nullptr ||
      !cipher_length_ok(len, HB_SM4_BLOCK_SIZE))
    return hb_bad_argument;
  const CipherDirection dir = cipher_direction(mode);
  if (dir == CipherDirection::invalid) return hb_bad_argument;
  const Sm4Engine engine = sm4_engine_best();
  Sm4RoundKeys rk;
  WipeOnExit<Sm4RoundKeys> wipe{rk};
  sm4_expand_key(engine, rk.data(), key);
  if (dir == CipherDirection::decrypt) sm4_reverse_keys(rk.data());
  sm4_ecb_blocks(engine, rk.data(), out, in, static_cast<std::size_t>(len) / 16);
  return hb_ok;
}

int sm4_cbc_crypt(std::uint8_t *out, const std::uint8_t *in, int len, const std::uint8_t *key,
                  const std::uint8_t *iv, char mode) {
  if (out == nullptr || in == nullptr || key == nullptr || iv == nullptr) return hb_bad_argument;
  const CipherDirection dir = cipher_direction(mode);
  if (dir == CipherDirection::invalid || !cipher_length_ok(len, HB_SM4_BLOCK_SIZE))
    return hb_bad_argument;
  const Sm4Engine engine = sm4_engine_best();
  Sm4RoundKeys rk;
  WipeOnExit<Sm4RoundKeys> wipe{rk};
  sm4_expand_key(engine, rk.data(), key);
  const std::size_t blocks = static_cast<std::size_t>(len) / 16;
  if (dir == CipherDirection::encrypt) {
    sm4_cbc_encrypt_blocks(engine, rk.data(), out, in, blocks, iv);
  } else {
    sm4_reverse_keys(rk.data());
    sm4_cbc_decrypt_blocks(engine, rk.data(), out, in, blocks, iv);
  }
  return hb_ok;
}
