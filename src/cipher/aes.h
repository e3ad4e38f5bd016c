// AES (FIPS 197): key schedule, single blocks and the ECB and CBC buffer
// routines behind AES_ECB and AES_CBC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/scratch.h"

// Round keys in key order: word i is bytes 4i..4i+3, round key r is bytes
// 16r..16r+15. The schedule owns them: they are wiped and freed when it goes
// out of scope, on every path.
struct AesKeySchedule {
  std::uint8_t rounds = 0;           // Nr: 10, 12 or 14
  std::uint8_t key_words = 0;        // Nk: 4, 6 or 8
  Scratch<std::uint8_t> round_keys;  // (Nr + 1) * 16 bytes, heap
};

// The engines (cipher/aes_engine.h): portable table code, or the
// processor's AES instructions.
enum class AesEngine : std::uint8_t { portable, aesni };

// The round keys of key by the engine: table lookups indexed by key bytes in
// portable code, AESENCLAST's SubBytes with aesni (no key-dependent branch or
// address). Both give the same bytes.
// -2 for a NULL key or a length other than 16, 24, 32 (nothing allocated),
// -1 when the round keys cannot be allocated, else 0.
[[nodiscard]] int aes_expand_key(AesEngine engine, const std::uint8_t *key, int keylen,
                                 AesKeySchedule *schedule);

// One 16-byte block in place, portable code.
void aes_encrypt_block(std::uint8_t *block, const AesKeySchedule *schedule);
void aes_decrypt_block(std::uint8_t *block, const AesKeySchedule *schedule);

// The buffer routines. mode: "e"/"E" encrypt, "d"/"D" decrypt. 0 done; -2
// for a NULL pointer, a length that is not a positive multiple of 16, a bad
// key length or a bad mode; -1 without memory for the round keys. out is
// written only on success; it may be in itself.
[[nodiscard]] int aes_ecb_crypt(std::uint8_t *out, const std::uint8_t *in, int len,
                                const std::uint8_t *key, int keylen, char mode);
[[nodiscard]] int aes_cbc_crypt(std::uint8_t *out, const std::uint8_t *in, int len,
                                const std::uint8_t *key, int keylen, const std::uint8_t *iv,
                                char mode);
