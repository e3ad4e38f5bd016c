list(APPEND HB_CORE_SOURCES cipher/aes.cpp cipher/aes_soft.cpp cipher/aes_ni.cpp cipher/des.cpp
  cipher/sm4.cpp cipher/sm4_ni.cpp)
list(APPEND HB_EXPORT_SOURCES cipher/exports.cpp)
