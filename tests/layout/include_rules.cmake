# Which folder of src/ may include which: the one table of the layout
# (docs/architecture.md draws the same). Every quoted include names its
# folder ("cipher/des.h"); a folder may always include its own files.
# "hostbridge.h" is the public header, reachable from every subsystem but
# the two that everything else stands on.
#
#   cmake -DHB_SRC=<src folder> -P include_rules.cmake
#
# Fails, listing every offending line, on an include outside the table, an
# include without its folder, or a folder the table does not know.
set(hb_allowed_platform "")
set(hb_allowed_frame platform)
set(hb_allowed_cipher frame platform hostbridge.h)
set(hb_allowed_digest frame platform hostbridge.h)
set(hb_allowed_channels frame platform hostbridge.h)
set(hb_allowed_rsa frame platform hostbridge.h)
set(hb_allowed_sm2 digest frame platform hostbridge.h)
set(hb_allowed_host cipher frame platform hostbridge.h)

if(NOT HB_SRC OR NOT IS_DIRECTORY "${HB_SRC}")
  message(FATAL_ERROR "include_rules: HB_SRC must name the src folder")
endif()
get_filename_component(HB_SRC "${HB_SRC}" ABSOLUTE)

set(hb_faults "")
file(GLOB hb_folders LIST_DIRECTORIES true RELATIVE "${HB_SRC}" "${HB_SRC}/*")
foreach(folder IN LISTS hb_folders)
  if(NOT IS_DIRECTORY "${HB_SRC}/${folder}")
    continue()
  endif()
  if(NOT DEFINED hb_allowed_${folder})
    list(APPEND hb_faults "src/${folder}/ is not in the include table")
    continue()
  endif()
  file(GLOB_RECURSE hb_files RELATIVE "${HB_SRC}" "${HB_SRC}/${folder}/*.h"
       "${HB_SRC}/${folder}/*.cpp" "${HB_SRC}/${folder}/*.c")
  foreach(file IN LISTS hb_files)
    file(STRINGS "${HB_SRC}/${file}" hb_lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS hb_lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" target "${line}")
      if(target STREQUAL "hostbridge.h")
        set(to hostbridge.h)
      elseif(target MATCHES "^([a-z0-9_]+)/")
        set(to "${CMAKE_MATCH_1}")
      else()
        list(APPEND hb_faults "src/${file} includes \"${target}\" without its folder")
        continue()
      endif()
      if(to STREQUAL folder)
        continue()
      endif()
      list(FIND hb_allowed_${folder} "${to}" at)
      if(at EQUAL -1)
        list(APPEND hb_faults "src/${file} includes ${target}: ${folder} may not include ${to}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(hb_faults)
  list(JOIN hb_faults "\n  " text)
  message(FATAL_ERROR "include_rules:\n  ${text}")
endif()
message(STATUS "include_rules: every include of ${HB_SRC} keeps the table")
