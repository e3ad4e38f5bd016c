# cmake -DCOMPILER=... -DLANGUAGE=c|c++ -DSTD=... -DFLAGS=... -DINCLUDES=...
#       -DSOURCES=... -DOUT=... -P compile_check.cmake
# Compiles each of SOURCES with COMPILER as LANGUAGE at STD. FLAGS, INCLUDES
# and SOURCES are lists separated by "|"; a source may name macros to define
# after "@" ("header_c.c@HOSTBRIDGE_NO_PROTOTYPES"). A unit passes when the
# compiler succeeds and says nothing at all.
foreach(var COMPILER LANGUAGE STD SOURCES OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "compile_check.cmake needs ${var}")
  endif()
endforeach()
string(REPLACE "|" ";" flags "${FLAGS}")
string(REPLACE "|" ";" includes "${INCLUDES}")
string(REPLACE "|" ";" sources "${SOURCES}")
list(TRANSFORM includes PREPEND "-I")

find_program(compiler_path ${COMPILER} NO_CACHE)
if(NOT compiler_path)
  message(FATAL_ERROR "${COMPILER} is not installed (scripts/bootstrap installs it)")
endif()

file(MAKE_DIRECTORY ${OUT})
set(failed "")
set(index 0)
foreach(item IN LISTS sources)
  string(REPLACE "@" ";" parts "${item}")
  list(POP_FRONT parts source)
  list(TRANSFORM parts PREPEND "-D")
  math(EXPR index "${index} + 1")
  set(command ${compiler_path} -x ${LANGUAGE} -std=${STD} ${flags} ${includes} ${parts} -c
      ${source} -o ${OUT}/unit${index}.o)
  execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  get_filename_component(name ${source} NAME)
  list(JOIN parts " " defines)
  if(rc EQUAL 0 AND "${out}${err}" STREQUAL "")
    message(STATUS "ok: ${COMPILER} -std=${STD} ${defines} ${name}")
  else()
    list(JOIN command " " shown)
    message("FAILED (${rc}): ${shown}\n${out}${err}")
    list(APPEND failed "${name} ${defines}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${COMPILER} -std=${STD}: ${failed}")
endif()
