/* The example hosts' calls: a digest, a cipher round trip and an SM2
 * signature, each checked against published values. Only the header's
 * macros and function-pointer types are used: the library is loaded at run
 * time, never linked. */
#include <stdio.h>
#include <string.h>

#define HOSTBRIDGE_NO_PROTOTYPES
#include "hostbridge.h"
#include "tour.h"

static void hex(char *text, const unsigned char *bytes, size_t n) {
  size_t i;
  for (i = 0; i < n; ++i) sprintf(text + 2 * i, "%02x", bytes[i]);
  text[2 * n] = 0;
}

static int report(const char *what, const unsigned char *bytes, size_t n, const char *expected) {
  char text[2 * 64 + 1];
  hex(text, bytes, n);
  printf("%-18s %s\n", what, text);
  if (strcmp(text, expected) != 0) {
    printf("%-18s expected %s\n", "", expected);
    return 1;
  }
  return 0;
}

int hb_tour(hb_lookup_fn lookup) {
  /* Each export by name, cast from the generic pointer to its own type. */
  hb_SHA256_Init_fn sha256_init = (hb_SHA256_Init_fn)lookup("_SHA256_Init");
  hb_SHA256_Update_fn sha256_update = (hb_SHA256_Update_fn)lookup("SHA256_Update");
  hb_SHA256_Final_fn sha256_final = (hb_SHA256_Final_fn)lookup("SHA256_Final");
  hb_AES_CBC_fn aes_cbc = (hb_AES_CBC_fn)lookup("AES_CBC");
  hb_SM2_CalcPBOCHash_fn sm2_hash = (hb_SM2_CalcPBOCHash_fn)lookup("SM2_CalcPBOCHash");
  hb_SM2_Sign_fn sm2_sign = (hb_SM2_Sign_fn)lookup("SM2_Sign");
  hb_SM2_Verify_fn sm2_verify = (hb_SM2_Verify_fn)lookup("SM2_Verify");
  int failed = 0;

  if (!sha256_init || !sha256_update || !sha256_final || !aes_cbc || !sm2_hash || !sm2_sign ||
      !sm2_verify) {
    printf("an export is missing\n");
    return 1;
  }

  { /* SHA-256 of "abc" (FIPS 180-2, example B.1). */
    unsigned char digest[HB_SHA256_DIGEST_LENGTH];
    intptr_t h = sha256_init();
    if (h == 0) return 1;
    sha256_update(h, (const unsigned char *)"ab", 2);
    sha256_update(h, (const unsigned char *)"c", 1);
    sha256_final(h, digest); /* releases the context */
    failed |= report("SHA-256(abc)", digest, sizeof digest,
                     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }

  { /* AES-128-CBC (NIST SP 800-38A, F.2.1), then back. */
    static const unsigned char key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    static const unsigned char iv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    static const unsigned char plain[16] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                                            0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
    unsigned char cipher[16], back[16];
    if (aes_cbc(cipher, plain, 16, key, 16, iv, HB_ENCRYPT) != HB_OK ||
        aes_cbc(back, cipher, 16, key, 16, iv, HB_DECRYPT) != HB_OK)
      return 1;
    failed |= report("AES-128-CBC", cipher, 16, "7649abac8119b246cee98e9b12e9197d");
    failed |= report("  and back", back, 16, "6bc1bee22e409f96e93d7e117393172a");
  }

  { /* SM2: the identity digest and a signature with the published key. */
    static const char pub_hex[] =
        "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
        "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";
    static const char priv_hex[] =
        "3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8";
    unsigned char pub[64], priv[32], e[32], sig[HB_SM2_SIGNATURE_SIZE];
    unsigned int v, i;
    for (i = 0; i < 64; ++i) sscanf(pub_hex + 2 * i, "%2x", &v), pub[i] = (unsigned char)v;
    for (i = 0; i < 32; ++i) sscanf(priv_hex + 2 * i, "%2x", &v), priv[i] = (unsigned char)v;
    if (sm2_hash(pub, (const unsigned char *)"message digest", 14,
                 (const unsigned char *)"1234567812345678", 16, e) != HB_OK ||
        sm2_sign(e, 32, priv, sig) != HB_OK)
      return 1;
    failed |= report("SM2 digest", e, 32,
                     "f0b43e94ba45accaace692ed534382eb17e6ab5a19ce7b31f4486fdfc0d28640");
    printf("%-18s %s\n", "SM2 verify", sm2_verify(e, 32, sig, pub) == HB_OK ? "valid" : "INVALID");
    failed |= sm2_verify(e, 32, sig, pub) != HB_OK;
    sig[0] ^= 1;
    failed |= sm2_verify(e, 32, sig, pub) != HB_FAILED;
  }
  printf("%s\n", failed ? "FAILED" : "all results as expected");
  return failed;
}
