# Serial ports and TCP client connections.
list(APPEND HB_CORE_SOURCES channels/serial.cpp channels/tcp.cpp)
list(APPEND HB_EXPORT_SOURCES channels/exports.cpp)

# Smart cards: reader list, power on and off, APDU exchange; cJSON prints the
# result texts, compiled in from its sources (.deps/cjson, fetched by
# scripts/bootstrap) on every target, its names hidden, so that the library
# needs no cJSON at load time.
list(APPEND HB_CORE_SOURCES channels/card.cpp channels/card_json.cpp channels/card_text.cpp
  channels/apdu.cpp)
list(APPEND HB_EXPORT_SOURCES channels/card_exports.cpp)
if(NOT TARGET hb_cjson)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/.deps/cjson/cJSON.c)
    message(FATAL_ERROR "cJSON's sources are missing (.deps/cjson): run scripts/bootstrap")
  endif()
  add_library(hb_cjson STATIC ${PROJECT_SOURCE_DIR}/.deps/cjson/cJSON.c)
  target_include_directories(hb_cjson PUBLIC ${PROJECT_SOURCE_DIR}/.deps)
  target_compile_definitions(hb_cjson PUBLIC CJSON_HIDE_SYMBOLS)
endif()
if(WIN32)
  list(APPEND HB_PLATFORM_LIBS hb_cjson winscard)
else()
  # pcsclite's headers for the card code; the library itself is opened at
  # run time (src/platform/posix/scard.cpp). Programs that link the core
  # (tests, fuzz targets) get pcsclite linked as well, for their own calls to
  # it; the shared library links it as needed only, which is never.
  if(NOT TARGET hb_pcsclite)
    find_library(HB_PCSCLITE_LIBRARY pcsclite REQUIRED)
    find_path(HB_PCSCLITE_INCLUDE_DIR winscard.h PATH_SUFFIXES PCSC REQUIRED)
    add_library(hb_pcsclite INTERFACE)
    target_include_directories(hb_pcsclite INTERFACE ${HB_PCSCLITE_INCLUDE_DIR})
    target_link_libraries(hb_pcsclite INTERFACE ${HB_PCSCLITE_LIBRARY})
  endif()
  list(APPEND HB_PLATFORM_LIBS hb_cjson hb_pcsclite ${CMAKE_DL_LIBS})
endif()
