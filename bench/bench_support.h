// Shared pieces of the benchmarks: the library under measurement, the
// registration of each side's rows, and how a row's work is counted.
//
// Benchmarks are named "SIDE/ROW" (SIDE: ours, openssl, gcrypt, dll32,
// dll64; ROW: bench_row_name) and "threads/SIDE/ROW/N"; the table at the end
// pairs them by ROW. `make bench` runs them with random interleaving, so
// every side's repetitions are spread over the same rounds in shuffled
// order.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "hb_library.h"
#include "rows.h"

const HbLibrary &bench_library();

// An export by name, typed by its hb_<Name>_fn: BENCH_EXPORT_FN(AES_ECB).
#define BENCH_EXPORT_FN_AS(name, export_name) \
  hb_library_function<hb_##name##_fn>(&bench_library(), export_name)
#define BENCH_EXPORT_FN(name) BENCH_EXPORT_FN_AS(name, #name)

// The rows of each side.
void bench_register_ours();
void bench_register_openssl();
void bench_register_gcrypt();

// calls of row as the benchmark's items (operations) or bytes.
inline void bench_count(benchmark::State &state, const BenchRow &row, std::uint64_t calls) {
  if (row.kind == RowKind::bytes)
    state.SetBytesProcessed(static_cast<std::int64_t>(calls) * row.size);
  else
    state.SetItemsProcessed(static_cast<std::int64_t>(calls));
}

// Key generation takes a random time: single calls, this many repetitions.
inline constexpr int bench_keygen_runs = 30;
inline bool bench_is_keygen(const BenchRow &row) {
  return std::string_view(row.what) == "rsa-keygen-e3";
}

// Registers one benchmark of row for a side, with the settings its kind
// wants (single timed calls and 30 repetitions for key generation).
benchmark::internal::Benchmark *bench_register_row(benchmark::internal::Benchmark *b,
                                                   const BenchRow &row);
