# The private Wine prefixes of a Windows build, each made once at configure
# time, and the scripts that run a Windows program in them. The 64-bit build
# gets 64-bit prefixes (which run 32- and 64-bit programs); the 32-bit build
# keeps 32-bit ones.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(HB_WINEARCH win64)
else()
  set(HB_WINEARCH win32)
endif()
function(hb_wine_prefix prefix template runner)
  configure_file(${template} ${runner}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
    @ONLY)
  if(NOT EXISTS ${prefix}/system.reg)
    message(STATUS "Creating the Wine prefix ${prefix}")
    execute_process(COMMAND env WINEPREFIX=${prefix} WINEARCH=${HB_WINEARCH} WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml= wine wineboot --init
      RESULT_VARIABLE hb_wineboot OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND env WINEPREFIX=${prefix} wineserver -w)
    if(NOT EXISTS ${prefix}/system.reg)
      message(FATAL_ERROR "wineboot failed for ${prefix} (${hb_wineboot})")
    endif()
  endif()
endfunction()

set(HB_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
hb_wine_prefix(${HB_WINEPREFIX} ${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run)

# Tests that need a screen run through wine-run-display: an Xvfb of their
# own and a second prefix, so that no session started without a display
# stands in their way.
set(HB_WINEPREFIX_DISPLAY ${CMAKE_BINARY_DIR}/wineprefix-display)
hb_wine_prefix(${HB_WINEPREFIX_DISPLAY} ${PROJECT_SOURCE_DIR}/cmake/wine-run-display.in
  ${CMAKE_BINARY_DIR}/wine-run-display)
