list(APPEND HB_CORE_SOURCES digest/md5.cpp digest/sha1.cpp digest/sha256.cpp digest/sha512.cpp
  digest/sha512_sse2.cpp digest/sha512_avx2.cpp digest/sha512_avx2_i386.cpp
  digest/sha512_avx512vl.cpp digest/sha512_avx512vl_i386.cpp digest/sm3.cpp
  digest/digest_engine.cpp digest/sha_portable.cpp digest/sha_shani.cpp)
list(APPEND HB_EXPORT_SOURCES digest/exports.cpp)
