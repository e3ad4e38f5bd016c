// Shared pieces of the benchmarks: the library under measurement and the
// pairing of our benchmarks with OpenSSL's for the ratio table.
#pragma once

#include <benchmark/benchmark.h>

#include "hb_library.h"

const HbLibrary &bench_library();

// An export by name, typed by its hb_<Name>_fn: BENCH_EXPORT_FN(AES_ECB). The
// export named with a leading underscore: BENCH_EXPORT_FN_AS(SHA256_Init, "_SHA256_Init").
#define BENCH_EXPORT_FN_AS(name, export_name) \
  hb_library_function<hb_##name##_fn>(&bench_library(), export_name)
#define BENCH_EXPORT_FN(name) BENCH_EXPORT_FN_AS(name, #name)

// Benchmarks are named "ours/WHAT/SIZE" and "openssl/WHAT/SIZE"; the table
// at the end pairs them by WHAT/SIZE.
