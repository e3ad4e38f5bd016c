# Cross toolchain for the 64-bit product: a PE32+ x86_64 DLL built with
# mingw-w64 (posix thread model), run under 64-bit Wine for the tests.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HB_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
