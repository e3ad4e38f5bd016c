list(APPEND HB_CORE_SOURCES rsa/engine.cpp rsa/num_storage.cpp rsa/num_arith.cpp
  rsa/num_division.cpp rsa/num_rows.cpp rsa/num_rows_avx2.cpp rsa/num_exp_mod.cpp rsa/ops.cpp
  rsa/keygen_digits.cpp rsa/keygen_digit_rows.cpp rsa/keygen_digit_rows_avx2.cpp rsa/keygen.cpp)
list(APPEND HB_EXPORT_SOURCES rsa/exports.cpp)
