list(APPEND HB_CORE_SOURCES rsa/num_exp_mod.cpp rsa/ops.cpp rsa/dig.cpp rsa/keygen.cpp)
list(APPEND HB_EXPORT_SOURCES rsa/exports.cpp)
