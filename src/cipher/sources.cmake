list(APPEND HB_CORE_SOURCES cipher/aes.cpp cipher/aes_portable.cpp cipher/aes_aesni.cpp
  cipher/des.cpp cipher/sm4.cpp cipher/sm4_aesni.cpp cipher/sm4_aesni_avx2.cpp
  cipher/sm4_gfni_avx2.cpp cipher/sm4_gfni_avx512.cpp)
list(APPEND HB_EXPORT_SOURCES cipher/exports.cpp)
