// The raw RSA function on one block: the public operation c = m^e mod N and
// the private operation through the Chinese remainder theorem, on key
// records of fixed-width big-endian fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostbridge.h"

// Every value is big-endian and right-aligned in its field, zeros in front.
struct RsaPublicKeyRecord {
  std::uint16_t bits;  // modulus length in bits
  std::uint8_t n[512];
  std::uint8_t e[3];  // 00 00 03 or 01 00 01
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

// The caller's key block (the public header's layout), each value
// right-aligned in its slot; E's slot holds one selector byte: 3 or else
// 65537. Each slot is as wide as its record field, and the slots fill the
// block in order.
inline constexpr std::size_t rsa_key_block_size = HB_RSA_KEY_BLOCK_SIZE;
inline constexpr std::size_t rsa_block_n = HB_RSA_KEY_N_OFFSET;
inline constexpr std::size_t rsa_block_e = HB_RSA_KEY_E_OFFSET;
inline constexpr std::size_t rsa_block_d = HB_RSA_KEY_D_OFFSET;
inline constexpr std::size_t rsa_block_p = HB_RSA_KEY_P_OFFSET;
inline constexpr std::size_t rsa_block_q = HB_RSA_KEY_Q_OFFSET;
inline constexpr std::size_t rsa_block_dp = HB_RSA_KEY_DP_OFFSET;
inline constexpr std::size_t rsa_block_dq = HB_RSA_KEY_DQ_OFFSET;
inline constexpr std::size_t rsa_block_inverse_q = HB_RSA_KEY_INVERSE_Q_OFFSET;
static_assert(HB_RSA_KEY_N_SIZE == sizeof RsaPrivateKeyRecord::n &&
              HB_RSA_KEY_D_SIZE == sizeof RsaPrivateKeyRecord::d &&
              HB_RSA_KEY_P_SIZE == sizeof RsaPrivateKeyRecord::p &&
              HB_RSA_KEY_Q_SIZE == sizeof RsaPrivateKeyRecord::q &&
              HB_RSA_KEY_DP_SIZE == sizeof RsaPrivateKeyRecord::dp &&
              HB_RSA_KEY_DQ_SIZE == sizeof RsaPrivateKeyRecord::dq &&
              HB_RSA_KEY_INVERSE_Q_SIZE == sizeof RsaPrivateKeyRecord::inverse_q);
static_assert(HB_RSA_KEY_E_OFFSET == HB_RSA_KEY_N_OFFSET + HB_RSA_KEY_N_SIZE &&
              HB_RSA_KEY_D_OFFSET == HB_RSA_KEY_E_OFFSET + HB_RSA_KEY_E_SIZE &&
              HB_RSA_KEY_P_OFFSET == HB_RSA_KEY_D_OFFSET + HB_RSA_KEY_D_SIZE &&
              HB_RSA_KEY_Q_OFFSET == HB_RSA_KEY_P_OFFSET + HB_RSA_KEY_P_SIZE &&
              HB_RSA_KEY_DP_OFFSET == HB_RSA_KEY_Q_OFFSET + HB_RSA_KEY_Q_SIZE &&
              HB_RSA_KEY_DQ_OFFSET == HB_RSA_KEY_DP_OFFSET + HB_RSA_KEY_DP_SIZE &&
              HB_RSA_KEY_INVERSE_Q_OFFSET == HB_RSA_KEY_DQ_OFFSET + HB_RSA_KEY_DQ_SIZE &&
              HB_RSA_KEY_BLOCK_SIZE == HB_RSA_KEY_INVERSE_Q_OFFSET + HB_RSA_KEY_INVERSE_Q_SIZE);

inline constexpr std::uint8_t rsa_exponent_3[3] = {0x00, 0x00, 0x03};
inline constexpr std::uint8_t rsa_exponent_65537[3] = {0x01, 0x00, 0x01};
inline constexpr std::uint32_t rsa_max_bits = HB_RSA_MAX_BITS;

// Bytes of the modulus, the blocks and D for a modulus of bits bits
// (rounded up, so that a modulus of any length fits), and of the
// prime-sized values.
inline constexpr std::size_t rsa_modulus_bytes(std::uint32_t bits) { return (bits + 7) / 8; }
inline constexpr std::size_t rsa_prime_bytes(std::uint32_t bits) {
  return (rsa_modulus_bytes(bits) + 1) / 2;
}
static_assert(rsa_modulus_bytes(1025) == HB_RSA_BLOCK_BYTES(1025) &&
              rsa_prime_bytes(1025) == HB_RSA_PRIME_BYTES(1025) &&
              rsa_modulus_bytes(rsa_max_bits) == HB_RSA_BLOCK_MAX &&
              HB_RSA_BLOCK_MAX == sizeof RsaPrivateKeyRecord::n &&
              rsa_prime_bytes(rsa_max_bits) == sizeof RsaPrivateKeyRecord::p);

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
