// Bulk SM4 over whole blocks by one of five engines: the portable table
// code, or the S-box computed with the processor's AES instructions or GFNI,
// several blocks side by side in vector registers. All give identical bytes;
// the buffer routines pick the best one for every path.
#pragma once

#include <cstddef>
#include <cstdint>

// The words of SM4 are big-endian.
inline std::uint32_t sm4_load_be32(const std::uint8_t *p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline void sm4_store_be32(std::uint8_t *p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

//   portable     table code;
//   aesni        the S-box through AES-NI, four blocks a set in XMM (SSSE3);
//   aesni_avx2   the same, eight blocks a set in YMM (AVX2);
//   gfni_avx2    the S-box through GFNI, eight blocks a set in YMM;
//   gfni_avx512  the same, sixteen blocks a set in ZMM (AVX-512BW/VL).
// Each hardware engine takes its key schedule and CBC encryption one block
// at a time through its S-box (AES-NI or GFNI) in XMM registers.
enum class Sm4Engine : std::uint8_t { portable, aesni, aesni_avx2, gfni_avx2, gfni_avx512 };

// The 32 round keys of a 16-byte key, in encryption order, by the engine's
// S-box: table lookups in portable code, the AES-instruction S-box
// otherwise. All engines give the same keys.
void sm4_expand_key(Sm4Engine engine, std::uint32_t round_keys[32], const std::uint8_t key[16]);

// How many engines the enum names, for walking them all.
inline constexpr int sm4_engine_count = static_cast<int>(Sm4Engine::gfni_avx512) + 1;

// true when this processor can run the engine.
bool sm4_engine_available(Sm4Engine engine);
// The widest engine available (from the cached CPU facts), else portable.
Sm4Engine sm4_engine_best();
// The enumerator's name: "portable", "aesni", ...
const char *sm4_engine_name(Sm4Engine engine);

// rk: 32 round keys in the order to apply them (reversed for decryption).
// out may be in itself; other overlaps are not supported.
void sm4_ecb_blocks(Sm4Engine engine, const std::uint32_t *rk, std::uint8_t *out,
                    const std::uint8_t *in, std::size_t blocks);
// CBC encryption with the round keys in encryption order: one chain of
// dependent blocks, table rounds in portable code, the AES-instruction
// S-box one block at a time otherwise.
void sm4_cbc_encrypt_blocks(Sm4Engine engine, const std::uint32_t *rk, std::uint8_t *out,
                            const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv);
// CBC decryption with the round keys in decryption order; iv is read, never
// written. Each group of ciphertext is read before its plaintext is written,
// so out may be in.
void sm4_cbc_decrypt_blocks(Sm4Engine engine, const std::uint32_t *rk, std::uint8_t *out,
                            const std::uint8_t *in, std::size_t blocks, const std::uint8_t *iv);

// The engines themselves (sm4.cpp, sm4_aesni*.cpp, sm4_gfni*.cpp).
void sm4_portable_ecb(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                      std::size_t blocks);
void sm4_portable_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                              std::size_t blocks, const std::uint8_t *iv);
// The round keys by the AES-instruction S-box: no table indexed by the key.
void sm4_aesni_expand_key(std::uint32_t round_keys[32], const std::uint8_t key[16]);
// CBC encryption one block at a time, the S-box through the AES instructions.
void sm4_aesni_cbc_encrypt(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                           std::size_t blocks, const std::uint8_t *iv);
void sm4_aesni_ecb(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                   std::size_t blocks);
void sm4_aesni_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                           std::size_t blocks, const std::uint8_t *iv);
void sm4_aesni_avx2_ecb(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                        std::size_t blocks);
void sm4_aesni_avx2_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                                std::size_t blocks, const std::uint8_t *iv);
// A few blocks one at a time through the S-box of the engine's family:
// a single block's latency without a whole set's work.
void sm4_aesni_word_ecb(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                        std::size_t blocks);
void sm4_gfni_word_ecb(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                       std::size_t blocks);
void sm4_gfni_expand_key(std::uint32_t round_keys[32], const std::uint8_t key[16]);
void sm4_gfni_cbc_encrypt(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                          std::size_t blocks, const std::uint8_t *iv);
void sm4_gfni_avx2_ecb(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                       std::size_t blocks);
void sm4_gfni_avx2_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                               std::size_t blocks, const std::uint8_t *iv);
void sm4_gfni_avx512_expand_key(std::uint32_t round_keys[32], const std::uint8_t key[16]);
void sm4_gfni_avx512_word_ecb(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                              std::size_t blocks);
void sm4_gfni_avx512_cbc_encrypt(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                                 std::size_t blocks, const std::uint8_t *iv);
void sm4_gfni_avx512_ecb(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                         std::size_t blocks);
void sm4_gfni_avx512_cbc_decrypt(const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *in,
                                 std::size_t blocks, const std::uint8_t *iv);
