// The raw RSA function on one block: the public operation c = m^e mod N and
// the private operation through the Chinese remainder theorem, on key
// records of fixed-width big-endian fields.
#pragma once

#include <cstddef>
#include <cstdint>

// Every value is big-endian and right-aligned in its field, zeros in front.
struct RsaPublicKeyRecord {
  std::uint16_t bits;       // modulus length in bits
  std::uint8_t n[512];
  std::uint8_t e[3];        // 00 00 03 or 01 00 01
};

struct RsaPrivateKeyRecord {
  std::uint16_t bits;
  std::uint8_t n[512];
  std::uint8_t e[3];
  std::uint8_t d[512];
  std::uint8_t p[256];
  std::uint8_t q[256];
  std::uint8_t dp[256];
  std::uint8_t dq[256];
  std::uint8_t inverse_q[256];
};

// The caller's key block: 2816 bytes, each value right-aligned in its slot.
inline constexpr std::size_t rsa_key_block_size = 2816;
inline constexpr std::size_t rsa_block_n = 0;           // 512 bytes
inline constexpr std::size_t rsa_block_e = 512;         // one selector byte: 3 or else 65537
inline constexpr std::size_t rsa_block_d = 1024;        // 512 bytes
inline constexpr std::size_t rsa_block_p = 1536;        // 256 bytes each from here on
inline constexpr std::size_t rsa_block_q = 1792;
inline constexpr std::size_t rsa_block_dp = 2048;
inline constexpr std::size_t rsa_block_dq = 2304;
inline constexpr std::size_t rsa_block_inverse_q = 2560;

inline constexpr std::uint8_t rsa_exponent_3[3] = {0x00, 0x00, 0x03};
inline constexpr std::uint8_t rsa_exponent_65537[3] = {0x01, 0x00, 0x01};
inline constexpr std::uint32_t rsa_max_bits = 4096;

// Bytes of the modulus, the blocks and D for a modulus of bits bits
// (rounded up, so that a modulus of any length fits), and of the
// prime-sized values.
inline constexpr std::size_t rsa_modulus_bytes(std::uint32_t bits) { return (bits + 7) / 8; }
inline constexpr std::size_t rsa_prime_bytes(std::uint32_t bits) {
  return (rsa_modulus_bytes(bits) + 1) / 2;
}

// output: L bytes; input: L bytes, numerically below N; may be one buffer.
// 0 done; -2 a NULL pointer; -1 input not below N, a modulus that is even
// or zero, a record whose bits exceed 4096, or no working memory. output
// is not written unless the input passed the range check.
[[nodiscard]] int rsa_public_op(std::uint8_t *output, const std::uint8_t *input,
                                const RsaPublicKeyRecord *record);
[[nodiscard]] int rsa_private_op(std::uint8_t *output, const std::uint8_t *input,
                                 const RsaPrivateKeyRecord *record);

// The record an export builds from a caller's key block (RsaPublicKeyRecord
// or RsaPrivateKeyRecord): zero-filled, bits stored, each slot the record
// has copied whole and E encoded from the selector byte. A public record
// reads only the first 513 bytes of the block.
template <class Record>
void rsa_record_from_block(Record *record, std::uint32_t bits, const std::uint8_t *block);
