# find_package(hostbridge) for the Windows package: the imported target
# hostbridge::hostbridge is the DLL of the consumer's width (x86/ for 32-bit,
# x64/ for 64-bit builds), with the import library its linker takes
# (hostbridge.lib for MSVC-style linkers, libhostbridge.dll.a for MinGW) and
# the include folder. hostbridge::x86 and hostbridge::x64 name each DLL
# directly; hostbridge_RUNTIME_DLL is the DLL to ship beside the program.
get_filename_component(_hb_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

foreach(_hb_arch IN ITEMS x86 x64)
  if(NOT TARGET hostbridge::${_hb_arch})
    add_library(hostbridge::${_hb_arch} SHARED IMPORTED)
    if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
      set(_hb_implib "${_hb_root}/${_hb_arch}/hostbridge.lib")
    else()
      set(_hb_implib "${_hb_root}/${_hb_arch}/libhostbridge.dll.a")
    endif()
    set_target_properties(hostbridge::${_hb_arch} PROPERTIES
      IMPORTED_LOCATION "${_hb_root}/${_hb_arch}/hostbridge.dll"
      IMPORTED_IMPLIB "${_hb_implib}"
      INTERFACE_INCLUDE_DIRECTORIES "${_hb_root}/include")
  endif()
endforeach()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_hb_arch x64)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_hb_arch x86)
else()
  set(hostbridge_FOUND FALSE)
  set(hostbridge_NOT_FOUND_MESSAGE
    "hostbridge: no language enabled that tells the pointer size; call project() with C or CXX first")
  return()
endif()
if(NOT TARGET hostbridge::hostbridge)
  add_library(hostbridge::hostbridge INTERFACE IMPORTED)
  set_target_properties(hostbridge::hostbridge PROPERTIES
    INTERFACE_LINK_LIBRARIES hostbridge::${_hb_arch})
endif()
set(hostbridge_RUNTIME_DLL "${_hb_root}/${_hb_arch}/hostbridge.dll")
unset(_hb_arch)
unset(_hb_implib)
unset(_hb_root)
