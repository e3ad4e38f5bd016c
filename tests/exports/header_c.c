/* A host written in C includes the public header. It compiles as C99 and
 * C11 and as C++, pedantically and without redundant declarations, with and
 * without HOSTBRIDGE_NO_PROTOTYPES, and the macros hold what the interface
 * promises. Nothing here refers to an export, so the unit links anywhere. */
#include "hostbridge.h"

/* A failed check is an array of negative size. */
#define HB_CHECK(name, condition) typedef char hb_check_##name[(condition) ? 1 : -1]

HB_CHECK(result_codes, HB_OK == 0 && HB_FAILED == -1 && HB_BAD_ARGUMENT == -2);
HB_CHECK(version, HOSTBRIDGE_VERSION_MAJOR >= 0 && HOSTBRIDGE_VERSION_MINOR >= 0 &&
                      HOSTBRIDGE_VERSION_PATCH >= 0 && sizeof(HOSTBRIDGE_VERSION_STRING) >= 6);
HB_CHECK(card_record, sizeof(CardChannel) == 2 * sizeof(intptr_t) + sizeof(void *));
#if defined(_WIN32) && !defined(_WIN64)
HB_CHECK(card_record_win32, sizeof(CardChannel) == 12 && sizeof(intptr_t) == 4);
#endif
HB_CHECK(rsa_slots,
         HB_RSA_KEY_INVERSE_Q_OFFSET + HB_RSA_KEY_INVERSE_Q_SIZE == HB_RSA_KEY_BLOCK_SIZE);
HB_CHECK(rsa_sizes, HB_RSA_BLOCK_BYTES(1025) == 129 && HB_RSA_PRIME_BYTES(1025) == 65 &&
                        HB_RSA_BLOCK_BYTES(HB_RSA_MAX_BITS) == HB_RSA_BLOCK_MAX &&
                        HB_RSA_KEY_TEXT_SIZE(1024) == 1205 &&
                        HB_RSA_KEY_TEXT_SIZE(HB_RSA_MAX_BITS) == HB_RSA_KEY_TEXT_MAX);
HB_CHECK(sm2_sizes, HB_SM2_CIPHERTEXT_SIZE(1) == 97 &&
                        HB_SM2_KEY_PAIR_SIZE == HB_SM2_PUBLIC_KEY_SIZE + HB_SM2_PRIVATE_KEY_SIZE);

int hb_header_compiles_as_c(void);

/* Buffers sized by the macros, and one variable of every kind of type. */
int hb_header_compiles_as_c(void) {
  unsigned char digest[HB_SHA512_DIGEST_LENGTH];
  unsigned char block[HB_AES_BLOCK_SIZE + HB_DES_BLOCK_SIZE + HB_SM4_BLOCK_SIZE];
  unsigned char key_block[HB_RSA_KEY_BLOCK_SIZE];
  unsigned char keys[HB_SM2_KEY_PAIR_SIZE];
  char card_text[HB_CARD_LIST_TEXT_ROOM];
  hb_COM_Open_fn open = 0;
  hb_SHA256_Init_fn init = 0;
  hb_CardTransmit_fn transmit = 0;
  hb_SM2_PublicEncrypt_fn encrypt = 0;
  hb_B_fn object = 0;
  (void)digest;
  (void)block;
  (void)key_block;
  (void)keys;
  (void)card_text;
  return (open == 0) + (init == 0) + (transmit == 0) + (encrypt == 0) + (object == 0);
}
