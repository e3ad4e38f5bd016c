list(APPEND HB_CORE_SOURCES frame/hex.cpp frame/random.cpp frame/scratch.cpp)
