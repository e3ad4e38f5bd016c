// SM2 on the recommended 256-bit curve: key pairs, public keys, the
// signer-identity digest, signatures (GB/T 32918.2) and public-key
// encryption (GB/T 32918.4). The operations behind the SM2_ exports; each
// builds its arithmetic context and curve and releases them before it
// returns. Keys, digests, signatures and ciphertexts are raw bytes.
#pragma once

#include <cstdint>

#include "hostbridge.h"

// A key pair is the public key x || y, then d; a ciphertext adds C1 (a
// point, as a public key) and C3 to its message.
static_assert(HB_SM2_KEY_PAIR_SIZE == HB_SM2_PUBLIC_KEY_SIZE + HB_SM2_PRIVATE_KEY_SIZE &&
              HB_SM2_PUBLIC_KEY_SIZE == 2 * HB_SM2_PRIVATE_KEY_SIZE &&
              HB_SM2_SIGNATURE_SIZE == 2 * HB_SM2_PRIVATE_KEY_SIZE &&
              HB_SM2_C1_SIZE == HB_SM2_PUBLIC_KEY_SIZE &&
              HB_SM2_CIPHER_OVERHEAD == HB_SM2_C1_SIZE + HB_SM2_C3_SIZE);

// out: 96 bytes, public key x || y then private key d. 0; -2 for a null
// out; -1 when memory or the random source fails.
[[nodiscard]] int sm2_generate_keys(std::uint8_t *out);
// out: 64 bytes, the public key of the 32-byte priv (d used modulo n). 0;
// -2 for a null pointer or a d that is 0 modulo n (nothing written); -1
// when memory fails.
[[nodiscard]] int sm2_calc_public_key(std::uint8_t *out, const std::uint8_t *priv);
// out: 32 bytes, e = SM3(Z || msg), Z = SM3(ENTL || id || a || b || xG ||
// yG || pub). 0; -2 for bad arguments.
[[nodiscard]] int sm2_pboc_hash(const std::uint8_t *pub, const std::uint8_t *msg, int msg_len,
                                const std::uint8_t *id, int id_len, std::uint8_t *out);
// out: 64 bytes, r || s over the 1..35-byte digest e. 0; -2 for bad
// arguments or a d that is 0 or n - 1 modulo n; -1 when memory or the random
// source fails.
[[nodiscard]] int sm2_sign(const std::uint8_t *e, int e_len, const std::uint8_t *priv,
                           std::uint8_t *out);
// 0 when sig (64 bytes) is valid for e and pub (64 bytes); -1 when it is
// not; -2 for bad arguments. Variable time: it handles public values only
// (w256_verify.h) and takes no memory.
[[nodiscard]] int sm2_verify(const std::uint8_t *e, int e_len, const std::uint8_t *sig,
                             const std::uint8_t *pub);
// The same verdicts on the context's numbers and ec_mul2 (ec.h): the
// general route, kept to test the eight-word one against; -1 also when
// memory fails.
[[nodiscard]] int sm2_verify_general(const std::uint8_t *e, int e_len, const std::uint8_t *sig,
                                     const std::uint8_t *pub);

// The key-derivation function with SM3 over x2 || y2 || counter: klen bytes
// into out. True when any byte written is non-zero (false for klen <= 0).
[[nodiscard]] bool sm2_kdf(const std::uint8_t x2[32], const std::uint8_t y2[32], int klen,
                           std::uint8_t *out);
// Ciphertext layouts: mode 0 is C1 || C2 || C3, mode 1 is C1 || C3 || C2.
// out: msg_len + 96 bytes. Returns msg_len + 96; -2 for bad arguments; -1
// for a public key off the curve or a failure of memory or randomness.
[[nodiscard]] int sm2_public_encrypt(const std::uint8_t *msg, int msg_len, const std::uint8_t *pub,
                                     int mode, std::uint8_t *out);
// Tries layout 0, then layout 1 (rearranging cipher in place to layout 0).
// out: cipher_len - 96 bytes. 0 for a layout-0 ciphertext, cipher_len - 96
// for a layout-1 one; -2 for bad arguments; -1 when both attempts fail.
[[nodiscard]] int sm2_private_decrypt(std::uint8_t *cipher, int cipher_len,
                                      const std::uint8_t *priv, std::uint8_t *out);
