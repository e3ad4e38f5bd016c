# The enciphered objects B and C are generated at build time by hb_objgen
# (tools/objgen), which runs on the build host: natively it is a target of
# this build; a cross build makes it in a small native sub-build with the
# host's compiler.
set(HB_OBJECTS_DATA ${CMAKE_CURRENT_BINARY_DIR}/objects_data.cpp)
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  find_program(HB_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
  set(hb_objgen_dir ${CMAKE_BINARY_DIR}/objgen-host)
  set(hb_objgen ${hb_objgen_dir}/hb_objgen)
  ExternalProject_Add(hb_objgen_host
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/objgen
    BINARY_DIR ${hb_objgen_dir}
    CMAKE_ARGS -DHB_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCMAKE_CXX_COMPILER=${HB_HOST_CXX}
               -DCMAKE_BUILD_TYPE=Release -DHB_WERROR=${HB_WERROR}
               -DHB_GENERATED_INCLUDE_DIR=${HB_GENERATED_INCLUDE_DIR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${hb_objgen})
  set(hb_objgen_depends hb_objgen_host ${hb_objgen})
else()
  set(HB_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools/objgen ${CMAKE_BINARY_DIR}/objgen)
  set(hb_objgen $<TARGET_FILE:hb_objgen>)
  set(hb_objgen_depends hb_objgen)
endif()
add_custom_command(OUTPUT ${HB_OBJECTS_DATA}
  COMMAND ${hb_objgen} ${HB_OBJECTS_DATA}
  DEPENDS ${hb_objgen_depends}
  COMMENT "Enciphering the embedded objects B and C"
  VERBATIM)
list(APPEND HB_CORE_SOURCES ${HB_OBJECTS_DATA})
