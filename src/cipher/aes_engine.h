// Bulk AES over whole blocks, from in to out, by one of two engines: portable
// table code, or the processor's AES instructions where the CPU has them.
// Both give identical bytes; the buffer routines pick the best one. out may
// be in itself (in-place); other overlaps are not supported here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/aes.h"

// How many engines the enum names, for walking them all.
inline constexpr int aes_engine_count = static_cast<int>(AesEngine::aesni) + 1;

// true when this processor can run the engine.
bool aes_engine_available(AesEngine engine);
// aesni where available, else portable (from the cached CPU facts).
AesEngine aes_engine_best();
// "portable" or "aesni".
const char *aes_engine_name(AesEngine engine);

void aes_ecb_blocks(AesEngine engine, const AesKeySchedule *schedule, std::uint8_t *out,
                    const std::uint8_t *in, std::size_t blocks, bool encrypt);
// CBC, chain starting from iv. Decryption runs from the last block to the
// first, so that in place each block's predecessor is still ciphertext.
void aes_cbc_encrypt_blocks(AesEngine engine, const AesKeySchedule *schedule, std::uint8_t *out,
                            const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv);
void aes_cbc_decrypt_blocks(AesEngine engine, const AesKeySchedule *schedule, std::uint8_t *out,
                            const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv);

// The engines themselves (aes_portable.cpp, aes_aesni.cpp).
void aes_portable_ecb(const AesKeySchedule *schedule, std::uint8_t *out, const std::uint8_t *in,
                      std::size_t blocks, bool encrypt);
void aes_portable_cbc_encrypt(const AesKeySchedule *schedule, std::uint8_t *out,
                              const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv);
void aes_portable_cbc_decrypt(const AesKeySchedule *schedule, std::uint8_t *out,
                              const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv);
// The (Nr + 1) * 16 bytes of round keys of a 16-, 24- or 32-byte key.
void aes_aesni_expand_key(const std::uint8_t *key, int keylen, std::uint8_t *round_keys);
void aes_aesni_ecb(const AesKeySchedule *schedule, std::uint8_t *out, const std::uint8_t *in,
                   std::size_t blocks, bool encrypt);
void aes_aesni_cbc_encrypt(const AesKeySchedule *schedule, std::uint8_t *out,
                           const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv);
void aes_aesni_cbc_decrypt(const AesKeySchedule *schedule, std::uint8_t *out,
                           const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv);
