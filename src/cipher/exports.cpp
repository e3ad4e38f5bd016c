// The cipher exports: thin wrappers that turn the one-byte direction flag
// into a mode character and hand over to the cipher's buffer routine.
#include "hostbridge.h"

#include "cipher/aes.h"
#include "cipher/arguments.h"
#include "cipher/des.h"
#include "cipher/sm4.h"

extern "C" {

HB_API int HB_CALL AES_ECB(unsigned char *out, const unsigned char *in, int len,
                           const unsigned char *key, int keylen, unsigned char encrypt) {
  return aes_ecb_crypt(out, in, len, key, keylen, cipher_mode_char(encrypt));
}

HB_API int HB_CALL AES_CBC(unsigned char *out, const unsigned char *in, int len,
                           const unsigned char *key, int keylen, const unsigned char *iv,
                           unsigned char encrypt) {
  return aes_cbc_crypt(out, in, len, key, keylen, iv, cipher_mode_char(encrypt));
}

HB_API int HB_CALL DES_ECB(unsigned char *out, const unsigned char *in, int len,
                           const unsigned char *key, int keylen, unsigned char encrypt) {
  return des_ecb_crypt(out, in, len, key, keylen, cipher_mode_char(encrypt));
}

HB_API int HB_CALL DES_CBC(unsigned char *out, const unsigned char *in, int len,
                           const unsigned char *key, int keylen, const unsigned char *iv,
                           unsigned char encrypt) {
  return des_cbc_crypt(out, in, len, key, keylen, iv, cipher_mode_char(encrypt));
}

HB_API int HB_CALL SM4_ECB(unsigned char *out, const unsigned char *in, int len,
                           const unsigned char *key, unsigned char encrypt) {
  return sm4_ecb_crypt(out, in, len, key, cipher_mode_char(encrypt));
}

HB_API int HB_CALL SM4_CBC(unsigned char *out, const unsigned char *in, int len,
                           const unsigned char *key, const unsigned char *iv,
                           unsigned char encrypt) {
  return sm4_cbc_crypt(out, in, len, key, iv, cipher_mode_char(encrypt));
}

}  // extern "C"
