// Portable AES: table lookups for the forward rounds; the inverse cipher is
// the straightforward one (InvShiftRows, InvSubBytes, AddRoundKey,
// InvMixColumns) over the untransformed round keys.
#include <cstring>

#include "cipher/aes_engine.h"
#include "cipher/aes_tables.h"
#include "frame/scratch.h"

namespace {

inline std::uint32_t aes_portable_load32(const std::uint8_t *p) {
  return aes_column(p[0], p[1], p[2], p[3]);
}

inline void aes_portable_store32(std::uint8_t *p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The round keys as column words, loaded once per call.
struct PortableKeys {
  std::uint32_t w[60];
  int rounds;
};

void aes_portable_load_keys(const AesKeySchedule *schedule, PortableKeys *keys) {
  keys->rounds = schedule->rounds;
  for (int i = 0; i < 4 * (schedule->rounds + 1); ++i)
    keys->w[i] = aes_portable_load32(schedule->round_keys.get() + 4 * i);
}

inline std::uint8_t aes_portable_byte(std::uint32_t v, int row) {
  return static_cast<std::uint8_t>(v >> (8 * row));
}

void aes_portable_encrypt(const PortableKeys &k, std::uint8_t *block) {
  const auto &t0 = aes_te[0], &t1 = aes_te[1], &t2 = aes_te[2], &t3 = aes_te[3];
  const std::uint32_t *rk = k.w;
  std::uint32_t s0 = aes_portable_load32(block) ^ rk[0],
                s1 = aes_portable_load32(block + 4) ^ rk[1],
                s2 = aes_portable_load32(block + 8) ^ rk[2],
                s3 = aes_portable_load32(block + 12) ^ rk[3];
  for (int r = 1; r < k.rounds; ++r) {
    rk += 4;
    // Column c takes row k from column c + k (ShiftRows), then MixColumns.
    std::uint32_t u0 = t0[aes_portable_byte(s0, 0)] ^ t1[aes_portable_byte(s1, 1)] ^
                       t2[aes_portable_byte(s2, 2)] ^ t3[aes_portable_byte(s3, 3)] ^ rk[0];
    std::uint32_t u1 = t0[aes_portable_byte(s1, 0)] ^ t1[aes_portable_byte(s2, 1)] ^
                       t2[aes_portable_byte(s3, 2)] ^ t3[aes_portable_byte(s0, 3)] ^ rk[1];
    std::uint32_t u2 = t0[aes_portable_byte(s2, 0)] ^ t1[aes_portable_byte(s3, 1)] ^
                       t2[aes_portable_byte(s0, 2)] ^ t3[aes_portable_byte(s1, 3)] ^ rk[2];
    std::uint32_t u3 = t0[aes_portable_byte(s3, 0)] ^ t1[aes_portable_byte(s0, 1)] ^
                       t2[aes_portable_byte(s1, 2)] ^ t3[aes_portable_byte(s2, 3)] ^ rk[3];
    s0 = u0, s1 = u1, s2 = u2, s3 = u3;
  }
  rk += 4;
  const auto &sb = aes_sbox;
  auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return aes_column(sb[aes_portable_byte(a, 0)], sb[aes_portable_byte(b, 1)],
                      sb[aes_portable_byte(c, 2)], sb[aes_portable_byte(d, 3)]);
  };
  aes_portable_store32(block, last(s0, s1, s2, s3) ^ rk[0]);
  aes_portable_store32(block + 4, last(s1, s2, s3, s0) ^ rk[1]);
  aes_portable_store32(block + 8, last(s2, s3, s0, s1) ^ rk[2]);
  aes_portable_store32(block + 12, last(s3, s0, s1, s2) ^ rk[3]);
}

void aes_portable_decrypt(const PortableKeys &k, std::uint8_t *block) {
  const auto &m0 = aes_imc[0], &m1 = aes_imc[1], &m2 = aes_imc[2], &m3 = aes_imc[3];
  const auto &is = aes_inv_sbox;
  const std::uint32_t *rk = k.w + 4 * k.rounds;
  std::uint32_t s0 = aes_portable_load32(block) ^ rk[0],
                s1 = aes_portable_load32(block + 4) ^ rk[1],
                s2 = aes_portable_load32(block + 8) ^ rk[2],
                s3 = aes_portable_load32(block + 12) ^ rk[3];
  // Column c takes row k from column c - k (InvShiftRows), then InvSubBytes.
  auto inv_sub_shift = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return aes_column(is[aes_portable_byte(a, 0)], is[aes_portable_byte(b, 1)],
                      is[aes_portable_byte(c, 2)], is[aes_portable_byte(d, 3)]);
  };
  auto inv_mix = [&](std::uint32_t v) {
    return m0[aes_portable_byte(v, 0)] ^ m1[aes_portable_byte(v, 1)] ^ m2[aes_portable_byte(v, 2)] ^
           m3[aes_portable_byte(v, 3)];
  };
  for (int r = k.rounds; r >= 1; --r) {
    rk -= 4;
    std::uint32_t u0 = inv_sub_shift(s0, s3, s2, s1) ^ rk[0];
    std::uint32_t u1 = inv_sub_shift(s1, s0, s3, s2) ^ rk[1];
    std::uint32_t u2 = inv_sub_shift(s2, s1, s0, s3) ^ rk[2];
    std::uint32_t u3 = inv_sub_shift(s3, s2, s1, s0) ^ rk[3];
    if (r == 1) {
      s0 = u0, s1 = u1, s2 = u2, s3 = u3;
    } else {
      s0 = inv_mix(u0), s1 = inv_mix(u1), s2 = inv_mix(u2), s3 = inv_mix(u3);
    }
  }
  aes_portable_store32(block, s0);
  aes_portable_store32(block + 4, s1);
  aes_portable_store32(block + 8, s2);
  aes_portable_store32(block + 12, s3);
}

inline void aes_portable_xor16(std::uint8_t *dst, const std::uint8_t *src) {
  for (int i = 0; i < 16; ++i) dst[i] ^= src[i];
}

}  // namespace

void aes_encrypt_block(std::uint8_t *block, const AesKeySchedule *schedule) {
  PortableKeys keys;
  WipeOnExit<PortableKeys> wipe{keys};
  aes_portable_load_keys(schedule, &keys);
  aes_portable_encrypt(keys, block);
}

void aes_decrypt_block(std::uint8_t *block, const AesKeySchedule *schedule) {
  PortableKeys keys;
  WipeOnExit<PortableKeys> wipe{keys};
  aes_portable_load_keys(schedule, &keys);
  aes_portable_decrypt(keys, block);
}

void aes_portable_ecb(const AesKeySchedule *schedule, std::uint8_t *out, const std::uint8_t *in,
                      std::size_t blocks, bool encrypt) {
  PortableKeys keys;
  WipeOnExit<PortableKeys> wipe{keys};
  aes_portable_load_keys(schedule, &keys);
  for (std::size_t i = 0; i < blocks; ++i) {
    if (out != in) std::memcpy(out + 16 * i, in + 16 * i, 16);
    if (encrypt)
      aes_portable_encrypt(keys, out + 16 * i);
    else
      aes_portable_decrypt(keys, out + 16 * i);
  }
}

void aes_portable_cbc_encrypt(const AesKeySchedule *schedule, std::uint8_t *out,
                              const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv) {
  PortableKeys keys;
  WipeOnExit<PortableKeys> wipe{keys};
  aes_portable_load_keys(schedule, &keys);
  const std::uint8_t *chain = iv;
  for (std::size_t i = 0; i < blocks; ++i) {
    std::uint8_t *block = out + 16 * i;
    if (out != in) std::memcpy(block, in + 16 * i, 16);
    aes_portable_xor16(block, chain);
    aes_portable_encrypt(keys, block);
    chain = block;
  }
}

void aes_portable_cbc_decrypt(const AesKeySchedule *schedule, std::uint8_t *out,
                              const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv) {
  PortableKeys keys;
  WipeOnExit<PortableKeys> wipe{keys};
  aes_portable_load_keys(schedule, &keys);
  // Backwards: in place, the block before the current one is still ciphertext.
  for (std::size_t i = blocks; i-- > 0;) {
    std::uint8_t *block = out + 16 * i;
    if (out != in) std::memcpy(block, in + 16 * i, 16);
    aes_portable_decrypt(keys, block);
    aes_portable_xor16(block, i ? in + 16 * (i - 1) : iv);
  }
}
