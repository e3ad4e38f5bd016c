// Shared pieces of the benchmarks: the library under measurement, the
// registration of each side's rows, and how a row's work is counted.
//
// Benchmarks are named "SIDE/ROW" (SIDE: ours, openssl, gcrypt, dll32,
// dll64; ROW: bench_row_name) and "threads/SIDE/ROW/N"; the table at the end
// pairs them by ROW. Every entry is registered once per round, each round in
// a shuffled order, so that every side is timed in the same rounds.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hb_library.h"
#include "rows.h"

const HbLibrary &bench_library();

// An export by name, typed by its hb_<Name>_fn: BENCH_EXPORT_FN(AES_ECB).
#define BENCH_EXPORT_FN_AS(name, export_name) \
  hb_library_function<hb_##name##_fn>(&bench_library(), export_name)
#define BENCH_EXPORT_FN(name) BENCH_EXPORT_FN_AS(name, #name)

// One benchmark to register: make() registers it (once per round, and for
// key generation as many times per round as its runs take).
struct BenchEntry {
  bool keygen;
  std::function<benchmark::internal::Benchmark *()> make;
};
using BenchEntries = std::vector<BenchEntry>;

// The rows of each side, as entries; the DLLs' timing comparisons, which
// run once, registered directly.
void bench_entries_ours(BenchEntries *out);
void bench_entries_openssl(BenchEntries *out);
void bench_entries_gcrypt(BenchEntries *out);
void bench_register_dll_timing();

// calls of row as the benchmark's items (operations) or bytes.
inline void bench_count(benchmark::State &state, const BenchRow &row, std::uint64_t calls) {
  if (row.kind == RowKind::bytes)
    state.SetBytesProcessed(static_cast<std::int64_t>(calls) * row.size);
  else
    state.SetItemsProcessed(static_cast<std::int64_t>(calls));
}

// Key generation takes a random time: single calls, this many runs in all.
inline constexpr int bench_keygen_runs = 30;
inline bool bench_is_keygen(const BenchRow &row) {
  return std::string_view(row.what) == "rsa-keygen-e3";
}

// The settings a row's kind wants on a registered benchmark (single timed
// calls for key generation).
benchmark::internal::Benchmark *bench_register_row(benchmark::internal::Benchmark *b,
                                                   const BenchRow &row);

// An entry for row that registers fn(state, args...) under name.
template <class Fn, class... Args>
void bench_add_row(BenchEntries *out, const std::string &name, const BenchRow &row, Fn fn,
                   Args... args) {
  const BenchRow *r = &row;
  out->push_back({bench_is_keygen(row), [=] {
                    return bench_register_row(
                        benchmark::RegisterBenchmark(name.c_str(), fn, args...), *r);
                  }});
}
