// The RSA exports: thin wrappers that build a key record from the caller's
// key block, or print a new key as text.
#include "hostbridge.h"

#include "frame/result.h"
#include "frame/scratch.h"
#include "rsa/keygen.h"
#include "rsa/ops.h"

namespace {

[[nodiscard]] bool bits_accepted(int bits) {
  return bits >= 0 && bits <= static_cast<int>(rsa_max_bits);
}

}  // namespace

extern "C" {

HB_API int HB_CALL RSA_Public(unsigned char *output, const unsigned char *input, int bits,
                              const unsigned char *key) {
  if (output == nullptr || input == nullptr || key == nullptr) return hb_bad_argument;
  if (!bits_accepted(bits)) return hb_failed;
  RsaPublicKeyRecord record;
  WipeOnExit<RsaPublicKeyRecord> wipe{record};
  rsa_record_from_block(&record, static_cast<std::uint32_t>(bits), key);
  return rsa_public_op(output, input, &record);
}

HB_API int HB_CALL RSA_Private(unsigned char *output, const unsigned char *input, int bits,
                               const unsigned char *key) {
  if (output == nullptr || input == nullptr || key == nullptr) return hb_bad_argument;
  if (!bits_accepted(bits)) return hb_failed;
  RsaPrivateKeyRecord record;
  WipeOnExit<RsaPrivateKeyRecord> wipe{record};
  rsa_record_from_block(&record, static_cast<std::uint32_t>(bits), key);
  return rsa_private_op(output, input, &record);
}

HB_API int HB_CALL RSA_GenerateKeys(int bits, char *text) {
  if (text == nullptr) return hb_failed;
  RsaPublicKeyRecord pub{};
  RsaPrivateKeyRecord priv{};
  WipeOnExit<RsaPublicKeyRecord> wipe_pub{pub};
  WipeOnExit<RsaPrivateKeyRecord> wipe_priv{priv};
  if (rsa_new_key_pair(bits, &pub, &priv) != 0) return hb_failed;
  rsa_key_text(&priv, text);
  return hb_ok;
}

}  // extern "C"
