list(APPEND HB_CORE_SOURCES digest/md5.cpp digest/sha1.cpp digest/sha256.cpp digest/sha512.cpp digest/sha512_sse2.cpp digest/sha512_avx2.cpp digest/sha512_pairs.cpp
  digest/sm3.cpp digest/sha_engine.cpp digest/sha_soft.cpp digest/sha_ni.cpp)
list(APPEND HB_EXPORT_SOURCES digest/exports.cpp)
