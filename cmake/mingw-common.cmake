# What both mingw-w64 cross toolchains share (mingw-i686.cmake and
# mingw-x86_64.cmake set HB_MINGW_TRIPLE and the processor first): the posix
# thread model's compilers, windres for the version resources, and Wine to
# run every Windows program of the build in the build's own prefix.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${HB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HB_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${HB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
