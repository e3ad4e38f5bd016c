# What `cmake --install` puts under the prefix; `make dist` packs the same
# layout. Windows: the DLL, both import libraries, the export table and the
# sample host in x86/ or x64/, the header in include/, the documents at the
# top, docs/security.md, the CMake package config in cmake/. Linux: lib/ (the library, its links, the pkg-config file and the
# CMake package), include/, bin/hbcli, share/man/man1/hbcli.1,
# share/doc/hostbridge/.
# The public header and the version header configure makes beside it.
set(HB_HEADERS ${HB_PUBLIC_HEADERS})
# The licence as shipped: the project's, then cJSON's notice, since cJSON is
# compiled into the library.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE hb_license_text)
file(READ ${PROJECT_SOURCE_DIR}/.deps/cjson/LICENSE hb_cjson_license_text)
file(WRITE ${PROJECT_BINARY_DIR}/LICENSE "${hb_license_text}\n"
  "-------------------------------------------------------------------------------\n"
  "The library includes cJSON, under the following licence:\n\n"
  "${hb_cjson_license_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/.deps/cjson/LICENSE)
set(HB_DOCUMENTS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

install(FILES ${HB_HEADERS} DESTINATION include)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(hb_arch_dir x64)
  else()
    set(hb_arch_dir x86)
  endif()
  install(TARGETS hostbridge hbcli
    RUNTIME DESTINATION ${hb_arch_dir}
    ARCHIVE DESTINATION ${hb_arch_dir})
  install(FILES ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/hostbridge.lib
    ${PROJECT_SOURCE_DIR}/src/frame/hostbridge.def DESTINATION ${hb_arch_dir})
  install(FILES ${HB_DOCUMENTS} DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/security.md DESTINATION docs)
  # One package config for both widths (each build installs the same file):
  # find_package(hostbridge) picks x86/ or x64/ by the consumer's pointer size.
  include(CMakePackageConfigHelpers)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/hostbridge-config-version.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/hostbridge-windows-config.cmake
    RENAME hostbridge-config.cmake DESTINATION cmake)
  install(FILES ${PROJECT_BINARY_DIR}/hostbridge-config-version.cmake DESTINATION cmake)
else()
  set_target_properties(hbcli PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  target_include_directories(hostbridge INTERFACE $<INSTALL_INTERFACE:include>)
  install(TARGETS hostbridge EXPORT hostbridge-targets
    LIBRARY DESTINATION lib NAMELINK_COMPONENT Unspecified)
  install(TARGETS hbcli RUNTIME DESTINATION bin)
  # The man page, made from the same text as hbcli --help (scripts/hbcli-docs).
  install(FILES ${PROJECT_SOURCE_DIR}/docs/hbcli.1 DESTINATION share/man/man1)
  install(EXPORT hostbridge-targets NAMESPACE hostbridge:: DESTINATION lib/cmake/hostbridge)

  include(CMakePackageConfigHelpers)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/hostbridge-config-version.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  file(WRITE ${PROJECT_BINARY_DIR}/hostbridge-config.cmake
    "# find_package(hostbridge) gives the imported target hostbridge::hostbridge.\n"
    "include(\${CMAKE_CURRENT_LIST_DIR}/hostbridge-targets.cmake)\n")
  install(FILES ${PROJECT_BINARY_DIR}/hostbridge-config.cmake
    ${PROJECT_BINARY_DIR}/hostbridge-config-version.cmake DESTINATION lib/cmake/hostbridge)

  configure_file(${PROJECT_SOURCE_DIR}/cmake/hostbridge.pc.in ${PROJECT_BINARY_DIR}/hostbridge.pc
    @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/hostbridge.pc DESTINATION lib/pkgconfig)
  install(FILES ${HB_DOCUMENTS} ${PROJECT_SOURCE_DIR}/docs/security.md
    DESTINATION share/doc/hostbridge)
endif()
