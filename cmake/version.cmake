# hb_version_resource(TARGET FILE_NAME DESCRIPTION DLL|APP): gives a Windows
# binary a version resource: FileVersion and ProductVersion are the
# project's version, the string table names the file and the product.
function(hb_version_resource target file_name description kind)
  set(HB_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(HB_RC_FILE_NAME ${file_name})
  get_filename_component(HB_RC_INTERNAL_NAME ${file_name} NAME_WE)
  set(HB_RC_DESCRIPTION ${description})
  if(kind STREQUAL "DLL")
    set(HB_RC_FILETYPE VFT_DLL)
  else()
    set(HB_RC_FILETYPE VFT_APP)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
