/* A Linux host that holds OpenSSL and hostbridge in one process. OpenSSL's
 * headers declare MD5_Init, SHA256_Update and others for its own functions,
 * so hostbridge.h comes without prototypes and the library's exports are
 * reached through dlsym and the hb_<Name>_fn types. Run with the library's
 * path: the digests of both sides agree, and the library hands out its own
 * functions, not OpenSSL's of the same names. The unit also compiles as C++. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#define HOSTBRIDGE_NO_PROTOTYPES
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <string.h>

#include "hostbridge.h"

static void *library;

/* A function pointer from dlsym without a cast between object and function
 * pointers, which ISO C leaves undefined. */
static void resolve(void *fn, size_t size, const char *name) {
  void *symbol = dlsym(library, name);
  memcpy(fn, &symbol, size);
}

struct Family {
  const char *init, *update, *final;
  const EVP_MD *(*md)(void);
  unsigned length;
};

/* The digest of msg through the library's three exports; 0 when they do
 * not resolve or do not succeed. */
static int digest(const struct Family *f, const unsigned char *msg, unsigned len,
                  unsigned char *out) {
  hb_SHA1_Init_fn init = 0;
  hb_SHA1_Update_fn update = 0;
  hb_SHA1_Final_fn finish = 0;
  intptr_t handle;
  resolve(&init, sizeof init, f->init);
  resolve(&update, sizeof update, f->update);
  resolve(&finish, sizeof finish, f->final);
  if (init == 0 || update == 0 || finish == 0) return 0;
  handle = init();
  if (handle == 0) return 0;
  if (update(handle, msg, len) != HB_OK) return 0;
  return finish(handle, out) == HB_OK;
}

int main(int argc, char **argv) {
  static const struct Family families[] = {
      {"MD5_Init", "MD5_Update", "MD5_Final", EVP_md5, HB_MD5_DIGEST_LENGTH},
      {"SHA1_Init", "SHA1_Update", "SHA1_Final", EVP_sha1, HB_SHA1_DIGEST_LENGTH},
      {"_SHA256_Init", "SHA256_Update", "SHA256_Final", EVP_sha256, HB_SHA256_DIGEST_LENGTH},
      {"SHA512_Init", "SHA512_Update", "SHA512_Final", EVP_sha512, HB_SHA512_DIGEST_LENGTH},
  };
  static const unsigned char msg[] = "hostbridge beside OpenSSL";
  size_t i;
  int failures = 0;
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == 0) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  for (i = 0; i < sizeof families / sizeof families[0]; ++i) {
    const struct Family *f = &families[i];
    unsigned char ours[HB_SHA512_DIGEST_LENGTH], theirs[EVP_MAX_MD_SIZE];
    unsigned int theirs_len = 0;
    const int ok = digest(f, msg, sizeof msg - 1, ours);
    EVP_Digest(msg, sizeof msg - 1, theirs, &theirs_len, f->md(), 0);
    if (!ok || theirs_len != f->length || memcmp(ours, theirs, f->length) != 0) {
      fprintf(stderr, "%s: the digests differ\n", f->init);
      ++failures;
    }
    /* The process holds OpenSSL's function of this name; the library's
     * own is another. */
    void *other = dlsym(RTLD_DEFAULT, f->update);
    if (other == 0 || dlsym(library, f->update) == other) {
      fprintf(stderr, "%s: not two functions of this name in the process\n", f->update);
      ++failures;
    }
  }
  dlclose(library);
  if (failures == 0) printf("hostbridge and OpenSSL digests agree\n");
  return failures == 0 ? 0 : 1;
}
