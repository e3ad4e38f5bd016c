// Key, signature and ciphertext files in the forms other software reads and
// writes, PEM or DER:
// SM2 keys as PKCS#8 and SubjectPublicKeyInfo on the SM2 curve, SM2
// signatures and ciphertexts as their ASN.1 SEQUENCEs, RSA keys as PKCS#1.
#pragma once

#include <cstdint>
#include <string>

#include "cli.h"
#include "stream.h"

struct Sm2KeyFile {
  bool has_private = false, has_public = false;
  std::uint8_t priv[32] = {};
  std::uint8_t pub[64] = {};  // x || y
};

// Writes a key file: PEM with the label, or the DER itself. A private key
// goes with FileAccess::owner_only: its file is readable by its owner alone
// before the first byte is in it. false after a message.
enum class KeyFileForm : std::uint8_t { pem, der };
bool key_file_write(const char *path, const char *label, const Bytes &der, KeyFileForm form,
                    FileAccess access);

Bytes sm2_private_der(const std::uint8_t priv[32], const std::uint8_t pub[64]);
Bytes sm2_public_der(const std::uint8_t pub[64]);
// A key file's content, PEM or DER, told apart by the content itself: the
// first PEM block's label and bytes, or the DER with the label its PEM form
// carries (PRIVATE KEY for PKCS#8, PUBLIC KEY for SubjectPublicKeyInfo, EC
// PRIVATE KEY for SEC1, RSA PRIVATE KEY and RSA PUBLIC KEY for PKCS#1).
// false with *why saying what is wrong.
bool key_file_decode(const Bytes &content, std::string *label, Bytes *der, std::string *why);

// A key file: PRIVATE KEY (PKCS#8), EC or SM2 PRIVATE KEY (SEC1) or PUBLIC
// KEY on the SM2 curve, PEM or DER. false with *why saying what is wrong.
bool sm2_read_key(const Bytes &content, Sm2KeyFile *key, std::string *why);

// r || s and the DER SEQUENCE of two INTEGERs.
Bytes sm2_signature_der(const std::uint8_t rs[64]);
bool sm2_signature_raw(const Bytes &der, std::uint8_t rs[64]);
// C1 || C2 || C3 and the SEQUENCE of x, y, the C3 hash and C2.
Bytes sm2_cipher_der(const Bytes &c1c2c3);
bool sm2_cipher_raw(const Bytes &der, Bytes *c1c2c3);

// The eight values of an RSA private key, big-endian without leading zeros
// (N E D P Q DP DQ InverseQ, InverseQ = Q^-1 mod P).
struct RsaKeyValues {
  Bytes n, e, d, p, q, dp, dq, qinv;
  bool has_private = false;
};
Bytes rsa_private_der(const RsaKeyValues &k);
// RSA PRIVATE KEY, PRIVATE KEY (PKCS#8 rsaEncryption), RSA PUBLIC KEY or
// PUBLIC KEY, PEM or DER.
bool rsa_read_key(const Bytes &content, RsaKeyValues *key, std::string *why);
