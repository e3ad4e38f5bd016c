// The digest exports: Init allocates a context and hands its address out as
// the handle, Update absorbs, Final writes the digest, then wipes and
// releases the context. Final returns 0 on every path.
#include "digest/digest.h"
#include "digest/md5.h"
#include "digest/sha1.h"
#include "digest/sha2.h"
#include "digest/sm3.h"
#include "frame/result.h"
#include "hostbridge.h"

namespace {

template <class T, class Init>
std::intptr_t digest_open_context(Init init) {
  T *context = digest_context_new<T>();
  if (context != nullptr) init(context);
  return digest_handle(context);
}

template <class T, class Finish>
int digest_close_context(std::intptr_t handle, Finish finish) {
  T *context = digest_context<T>(handle);
  if (context == nullptr) return hb_ok;
  // With a NULL out the finish writes nothing; the release happens anyway.
  (void)finish(context);
  digest_context_free(context);
  return hb_ok;
}

}  // namespace

extern "C" {

HB_API intptr_t HB_CALL MD5_Init(void) { return digest_open_context<Md5Context>(md5_init); }

HB_API int HB_CALL MD5_Update(intptr_t handle, const unsigned char *data, unsigned int len) {
  return md5_update(digest_context<Md5Context>(handle), data, len);
}

HB_API int HB_CALL MD5_Final(intptr_t handle, unsigned char *out) {
  return digest_close_context<Md5Context>(handle,
                                          [out](Md5Context *c) { return md5_final(c, out); });
}

HB_API intptr_t HB_CALL SHA1_Init(void) { return digest_open_context<Sha1Context>(sha1_init); }

HB_API int HB_CALL SHA1_Update(intptr_t handle, const unsigned char *data, unsigned int len) {
  return sha1_update(digest_context<Sha1Context>(handle), data, len);
}

HB_API int HB_CALL SHA1_Final(intptr_t handle, unsigned char *out) {
  return digest_close_context<Sha1Context>(handle,
                                           [out](Sha1Context *c) { return sha1_final(c, out); });
}

HB_API intptr_t HB_CALL SHA224_Init(void) {
  return digest_open_context<Sha256Context>(sha224_init);
}

HB_API intptr_t HB_CALL _SHA256_Init(void) {
  return digest_open_context<Sha256Context>(sha256_init);
}

// Also exported as SHA256_Update (an alias in the export table).
HB_API int HB_CALL SHA224_Update(intptr_t handle, const unsigned char *data, unsigned int len) {
  return sha256_update(digest_context<Sha256Context>(handle), data, len);
}

// Also exported as SHA256_Final; the context knows its output length.
HB_API int HB_CALL SHA224_Final(intptr_t handle, unsigned char *out) {
  return digest_close_context<Sha256Context>(
      handle, [out](Sha256Context *c) { return sha256_final(c, out); });
}

HB_API intptr_t HB_CALL SHA384_Init(void) {
  return digest_open_context<Sha512Context>(sha384_init);
}

HB_API intptr_t HB_CALL SHA512_Init(void) {
  return digest_open_context<Sha512Context>(sha512_init);
}

// Also exported as SHA512_Update (an alias in the export table).
HB_API int HB_CALL SHA384_Update(intptr_t handle, const unsigned char *data, unsigned int len) {
  return sha512_update(digest_context<Sha512Context>(handle), data, len);
}

HB_API int HB_CALL SHA384_Final(intptr_t handle, unsigned char *out) {
  return digest_close_context<Sha512Context>(
      handle, [out](Sha512Context *c) { return sha512_final(c, out, 1); });
}

HB_API int HB_CALL SHA512_Final(intptr_t handle, unsigned char *out) {
  return digest_close_context<Sha512Context>(
      handle, [out](Sha512Context *c) { return sha512_final(c, out, 0); });
}

HB_API intptr_t HB_CALL SM3_Init(void) {
  return digest_open_context<Sm3Context>([](Sm3Context *c) { (void)sm3_init(c); });
}

HB_API int HB_CALL SM3_Update(intptr_t handle, const unsigned char *data, unsigned int len) {
  return sm3_update(digest_context<Sm3Context>(handle), data, len);
}

HB_API int HB_CALL SM3_Final(intptr_t handle, unsigned char *out) {
  return digest_close_context<Sm3Context>(handle,
                                          [out](Sm3Context *c) { return sm3_final(c, out); });
}

}  // extern "C"
