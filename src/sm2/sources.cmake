list(APPEND HB_CORE_SOURCES sm2/mp_context.cpp sm2/mp_arith.cpp sm2/mp_divide.cpp
  sm2/mp_inverse.cpp sm2/mont.cpp sm2/ec.cpp sm2/sm2_engine.cpp sm2/w256_field.cpp
  sm2/w256_engine_portable.cpp sm2/w256_engine_adx.cpp sm2/w256_engine_sse2_i386.cpp
  sm2/w256_engine_avx2_i386.cpp sm2/w256_ct.cpp sm2/w256_inverse.cpp sm2/w256_verify.cpp sm2/sm2_operation.cpp
  sm2/sm2.cpp sm2/sm2_enc.cpp)
list(APPEND HB_EXPORT_SOURCES sm2/exports.cpp)
