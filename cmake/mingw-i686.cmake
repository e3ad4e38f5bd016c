# Cross toolchain for the product: a PE32 i686 DLL built with mingw-w64
# (posix thread model), run under Wine for the tests.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(HB_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
