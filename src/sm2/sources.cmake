list(APPEND HB_CORE_SOURCES sm2/mp_context.cpp sm2/mp_arith.cpp sm2/mp_divide.cpp
  sm2/mp_inverse.cpp sm2/mont.cpp sm2/mont8_engines.cpp sm2/ec.cpp sm2/fixed.cpp
  sm2/verify_mul.cpp sm2/sm2_operation.cpp sm2/sm2.cpp sm2/sm2_enc.cpp)
list(APPEND HB_EXPORT_SOURCES sm2/exports.cpp)
