// Bulk SM4 over whole blocks by one of three engines: the portable table
// code, or the S-box computed with the processor's AES instructions, several
// blocks side by side in XMM registers (ni) or YMM registers (avx2). Both give identical bytes; the
// buffer routines pick the best one for ECB and CBC decryption. CBC encryption is one chain of
// dependent blocks and stays with the table code, which is faster there.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Sm4Engine : std::uint8_t { soft, ni, avx2 };

// true when this processor can run the engine.
bool sm4_engine_available(Sm4Engine engine);
// avx2 where available, else ni, else soft; chosen once per process.
Sm4Engine sm4_engine_best();

// rk: 32 round keys in the order to apply them (reversed for decryption).
// out may be in itself; other overlaps are not supported.
void sm4_ecb_blocks(Sm4Engine engine, const std::uint32_t *rk, std::uint8_t *out,
                    const std::uint8_t *in, std::size_t blocks);
// CBC decryption with the round keys in decryption order; iv is read, never
// written. Each group of ciphertext is read before its plaintext is written,
// so out may be in.
void sm4_cbc_decrypt_blocks(Sm4Engine engine, const std::uint32_t *rk, std::uint8_t *out,
                            const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv);

// The engines themselves (sm4.cpp, sm4_ni.cpp).
void sm4_soft_ecb(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                  std::size_t blocks);
void sm4_soft_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                          std::size_t blocks, const std::uint8_t *iv);
bool sm4_ni_supported();
void sm4_ni_ecb(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                std::size_t blocks);
void sm4_ni_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                        std::size_t blocks, const std::uint8_t *iv);
bool sm4_avx2_supported();
void sm4_avx2_ecb(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                  std::size_t blocks);
void sm4_avx2_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                          std::size_t blocks, const std::uint8_t *iv);
