# Native programs that a Windows build's tests need beside Wine (the card
# bridge's helper, the card peer), built with the machine's own compiler.
set(HB_HOST_CXX c++ CACHE STRING "The native C++ compiler for the programs a Windows build's tests run")

# hb_host_program(NAME OUTPUT SOURCES files... [HEADERS files...] [INCLUDES dirs...])
# links pcsclite and the thread library.
function(hb_host_program name output)
  cmake_parse_arguments(H "" "" "SOURCES;HEADERS;INCLUDES" ${ARGN})
  set(include_flags -I/usr/include/PCSC)
  foreach(dir IN LISTS H_INCLUDES)
    list(APPEND include_flags -I${dir})
  endforeach()
  add_custom_command(OUTPUT ${output}
    COMMAND ${HB_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Werror -fno-exceptions ${include_flags}
      ${H_SOURCES} -o ${output} -lpcsclite -pthread
    DEPENDS ${H_SOURCES} ${H_HEADERS}
    COMMENT "Building the native ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${output})
endfunction()
