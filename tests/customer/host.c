/* A customer's host program, built from nothing but a release package: the
 * header and one of the package's libraries. It computes a SHA-256, an
 * AES-CBC round trip and an SM2 signature with its verification, and checks
 * each against published values. Exit status 0 when every check holds.
 *
 * Built three ways: with mingw against libhostbridge.dll.a, with clang's
 * MSVC target and lld-link against hostbridge.lib (CUSTOMER_FREESTANDING:
 * no C library at all, the few kernel32 functions declared here), and on
 * Linux against libhostbridge.so. */
#include "hostbridge.h"

#if defined(CUSTOMER_FREESTANDING)
#define KERNEL32 __declspec(dllimport)
KERNEL32 void *__stdcall GetStdHandle(unsigned long which);
KERNEL32 int __stdcall WriteFile(void *file, const void *data, unsigned long n,
                                 unsigned long *written, void *overlapped);
KERNEL32 void __stdcall ExitProcess(unsigned int code);

/* The compiler may call these for copies and clears of its own. */
void *memset(void *d, int c, __SIZE_TYPE__ n) {
  unsigned char *p = (unsigned char *)d;
  while (n--) *p++ = (unsigned char)c;
  return d;
}
void *memcpy(void *d, const void *s, __SIZE_TYPE__ n) {
  unsigned char *p = (unsigned char *)d;
  const unsigned char *q = (const unsigned char *)s;
  while (n--) *p++ = *q++;
  return d;
}

void customer_say(const char *text) {
  unsigned long n = 0, written;
  while (text[n]) ++n;
  WriteFile(GetStdHandle((unsigned long)-11), text, n, &written, 0);
}
#else
#include <stdio.h>
void customer_say(const char *text) { fputs(text, stdout); }
#endif

#if defined(_WIN32)
int customer_check_imports(void);
#endif

static int failures;

static int same(const unsigned char *a, const unsigned char *b, int n) {
  int i;
  for (i = 0; i < n; ++i)
    if (a[i] != b[i]) return 0;
  return 1;
}

static void check(int ok, const char *what) {
  customer_say(ok ? "ok    " : "FAIL  ");
  customer_say(what);
  customer_say("\n");
  if (!ok) ++failures;
}

/* FIPS 180-2, "abc". */
static const unsigned char abc_sha256[32] = {
    0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
    0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};

/* SP 800-38A F.2.1, the first two blocks. */
static const unsigned char aes_key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
static const unsigned char aes_iv[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                         0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
static const unsigned char aes_plain[32] = {
    0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96, 0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a,
    0xae, 0x2d, 0x8a, 0x57, 0x1e, 0x03, 0xac, 0x9c, 0x9e, 0xb7, 0x6f, 0xac, 0x45, 0xaf, 0x8e, 0x51};
static const unsigned char aes_cipher[32] = {
    0x76, 0x49, 0xab, 0xac, 0x81, 0x19, 0xb2, 0x46, 0xce, 0xe9, 0x8e, 0x9b, 0x12, 0xe9, 0x19, 0x7d,
    0x50, 0x86, 0xcb, 0x9b, 0x50, 0x72, 0x19, 0xee, 0x95, 0xdb, 0x11, 0x3a, 0x91, 0x76, 0x78, 0xb2};

/* The published SM2 example: key pair, message "message digest", identity
 * "1234567812345678", its digest e and a signature of e. */
static const unsigned char sm2_priv[32] = {
    0x39, 0x45, 0x20, 0x8F, 0x7B, 0x21, 0x44, 0xB1, 0x3F, 0x36, 0xE3, 0x8A, 0xC6, 0xD3, 0x9F, 0x95,
    0x88, 0x93, 0x93, 0x69, 0x28, 0x60, 0xB5, 0x1A, 0x42, 0xFB, 0x81, 0xEF, 0x4D, 0xF7, 0xC5, 0xB8};
static const unsigned char sm2_pub[64] = {
    0x09, 0xF9, 0xDF, 0x31, 0x1E, 0x54, 0x21, 0xA1, 0x50, 0xDD, 0x7D, 0x16, 0x1E, 0x4B, 0xC5, 0xC6,
    0x72, 0x17, 0x9F, 0xAD, 0x18, 0x33, 0xFC, 0x07, 0x6B, 0xB0, 0x8F, 0xF3, 0x56, 0xF3, 0x50, 0x20,
    0xCC, 0xEA, 0x49, 0x0C, 0xE2, 0x67, 0x75, 0xA5, 0x2D, 0xC6, 0xEA, 0x71, 0x8C, 0xC1, 0xAA, 0x60,
    0x0A, 0xED, 0x05, 0xFB, 0xF3, 0x5E, 0x08, 0x4A, 0x66, 0x32, 0xF6, 0x07, 0x2D, 0xA9, 0xAD, 0x13};
static const unsigned char sm2_e[32] = {
    0xF0, 0xB4, 0x3E, 0x94, 0xBA, 0x45, 0xAC, 0xCA, 0xAC, 0xE6, 0x92, 0xED, 0x53, 0x43, 0x82, 0xEB,
    0x17, 0xE6, 0xAB, 0x5A, 0x19, 0xCE, 0x7B, 0x31, 0xF4, 0x48, 0x6F, 0xDF, 0xC0, 0xD2, 0x86, 0x40};
static const unsigned char sm2_sig[64] = {
    0xF5, 0xA0, 0x3B, 0x06, 0x48, 0xD2, 0xC4, 0x63, 0x0E, 0xEA, 0xC5, 0x13, 0xE1, 0xBB, 0x81, 0xA1,
    0x59, 0x44, 0xDA, 0x38, 0x27, 0xD5, 0xB7, 0x41, 0x43, 0xAC, 0x7E, 0xAC, 0xEE, 0xE7, 0x20, 0xB3,
    0xB1, 0xB6, 0xAA, 0x29, 0xDF, 0x21, 0x2F, 0xD8, 0x76, 0x31, 0x82, 0xBC, 0x0D, 0x42, 0x1C, 0xA1,
    0xBB, 0x90, 0x38, 0xFD, 0x1F, 0x7F, 0x42, 0xD4, 0x84, 0x0B, 0x69, 0xC4, 0x85, 0xBB, 0xC1, 0xAA};

static int run(void) {
  unsigned char digest[32], out[32], back[32], pub[64], e[32], sig[64];
  static const unsigned char message[] = "message digest";
  static const unsigned char identity[] = "1234567812345678";
  intptr_t h;

  h = _SHA256_Init();
  check(h != 0, "_SHA256_Init gives a context");
  check(SHA256_Update(h, (const unsigned char *)"a", 1) == 0 &&
            SHA256_Update(h, (const unsigned char *)"bc", 2) == 0 && SHA256_Final(h, digest) == 0 &&
            same(digest, abc_sha256, 32),
        "SHA-256 of \"abc\" in two updates");

  check(AES_CBC(out, aes_plain, 32, aes_key, 16, aes_iv, 1) == 0 && same(out, aes_cipher, 32),
        "AES-128-CBC encryption of the SP 800-38A example");
  check(AES_CBC(back, out, 32, aes_key, 16, aes_iv, 0) == 0 && same(back, aes_plain, 32),
        "AES-128-CBC decryption back to the plaintext");

  check(SM2_CalcPublicKey(pub, sm2_priv) == 0 && same(pub, sm2_pub, 64),
        "SM2 public key of the example private key");
  check(SM2_CalcPBOCHash(sm2_pub, message, 14, identity, 16, e) == 0 && same(e, sm2_e, 32),
        "SM2 identity digest of the example");
  check(SM2_Verify(sm2_e, 32, sm2_sig, sm2_pub) == 0, "SM2 verifies the published signature");
  check(SM2_Sign(e, 32, sm2_priv, sig) == 0 && SM2_Verify(e, 32, sig, sm2_pub) == 0,
        "SM2 signs and verifies its own signature");
  sig[5] ^= 0x01;
  check(SM2_Verify(e, 32, sig, sm2_pub) == -1, "SM2 refuses a changed signature");

#if defined(_WIN32)
  check(customer_check_imports() == 0, "every export of the .def imported, aliases at one address");
#endif
  customer_say(failures ? "host: FAILED\n" : "host: all checks passed\n");
  return failures ? 1 : 0;
}

#if defined(CUSTOMER_FREESTANDING)
void customer_main(void) { ExitProcess((unsigned int)run()); }
#else
int main(void) { return run(); }
#endif
