// The library under test, loaded once per test program as a host loads it.
#pragma once

#include <string>
#include <vector>

#include "hb_library.h"

const HbLibrary &test_library();

// An export by name, typed by its hb_<Name>_fn: HB_EXPORT_FN(AES_ECB). The
// export named with a leading underscore: HB_EXPORT_FN_AS(SHA256_Init, "_SHA256_Init").
#define HB_EXPORT_FN_AS(name, export_name) \
  hb_library_function<hb_##name##_fn>(&test_library(), export_name)
#define HB_EXPORT_FN(name) HB_EXPORT_FN_AS(name, #name)

// The names listed in the export table (src/frame/hostbridge.def).
std::vector<std::string> def_export_names();
