# The host services: the window to the foreground and the embedded data
# objects B and C.
list(APPEND HB_CORE_SOURCES host/objects.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/objects.cmake)
list(APPEND HB_EXPORT_SOURCES host/exports.cpp)
