// Our rows: natively through libhostbridge.so as a host loads it, and, where
// the Windows builds are there, through each DLL under Wine in the worker
// (bench/worker), in the same rounds. The thread rows time one row on 1, 2,
// 4 and 8 threads at once and report the CPU time per call.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_support.h"
#include "dll_worker.h"
#include "rsa_keys.h"

namespace {

// Opens the library once, at the first native row, and shares that state among the native rows.
// Ends the process when row_state_open fails, since no native row could run.
RowState &native_state() {
  static RowState state = [] {
    RowState s;
    if (!row_state_open(&s, &bench_library(), bench_rsa_blocks())) {
      std::fprintf(stderr, "the library lacks an export\n");
      std::exit(1);
    }
    return s;
  }();
  return state;
}

// Time asked of a DLL worker per measurement, 0.1 s unless the variable is set; text that is not a
// number counts as 0.
double dll_seconds() {
  const char *s = std::getenv("HB_BENCH_DLL_SECONDS");
  return s ? std::atof(s) : 0.1;
}

// "RUNNER EXE" from HB_BENCH_DLL32 or HB_BENCH_DLL64.
const char *dll_env(int which) {
  return std::getenv(which == 32 ? "HB_BENCH_DLL32" : "HB_BENCH_DLL64");
}

// The worker of one DLL, started at its first use; nullptr when it cannot be.
DllWorker *worker(int which) {
  static std::unique_ptr<DllWorker> workers[2];
  static bool tried[2] = {false, false};
  const int i = which == 32 ? 0 : 1;
  if (!tried[i]) {
    // Set before the attempt, so a worker that fails to start is not tried again for each row;
    // later calls return nullptr at once.
    tried[i] = true;
    const std::string env = dll_env(which) ? dll_env(which) : "";
    // Splits at the first space: "wine worker.exe" gives the runner "wine" and the program
    // "worker.exe". The program's path may contain spaces, the runner's may not. A value without a
    // space, or none, starts nothing.
    const auto space = env.find(' ');
    if (space != std::string::npos) {
      const char *tmp = std::getenv("TMPDIR");
      // The worker is a separate process, so the RSA blocks reach it through a file, which must be
      // written before the start.
      const std::string path = std::string(tmp ? tmp : "/tmp") + "/hb_bench_rsa_blocks.bin";
      if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        const auto &blocks = bench_rsa_blocks();
        std::fwrite(blocks.data(), 1, blocks.size(), f);
        std::fclose(f);
      }
      auto w = std::make_unique<DllWorker>();
      if (dll_worker_start(w.get(), which == 32 ? "dll32" : "dll64", env.substr(0, space),
                           env.substr(space + 1), path)) {
        workers[i] = std::move(w);
        // Registered after the static array exists, so at exit it runs before the array's
        // unique_ptrs are destroyed. The lambda can name workers without a capture because the
        // array is static, and atexit accepts only a plain function.
        std::atexit([] {
          for (auto &x : workers)
            if (x) dll_worker_stop(x.get());
        });
      }
    }
  }
  return workers[i].get();
}

// One iteration is one call of the export; the first refused call ends the row with an error.
void ours_row(benchmark::State &state, const BenchRow *row) {
  RowState &s = native_state();
  for (auto _ : state) {
    if (!row->call(s, *row)) {
      state.SkipWithError("the export refused the call");
      break;
    }
  }
  bench_count(state, *row, state.iterations());
}

// Runs one row inside the DLL's worker. The time comes from the worker through SetIterationTime,
// so the round trip to it is not counted, and the entry must be registered with UseManualTime.
void dll_row(benchmark::State &state, int which, const BenchRow *row) {
  DllWorker *w = worker(which);
  if (w == nullptr) {
    state.SkipWithError("no DLL worker");
    return;
  }
  const std::string name = bench_row_name(*row);
  // Key generation is slow, so it asks for 0 seconds; row_time makes exactly one call for that.
  const double seconds = bench_is_keygen(*row) ? 0 : dll_seconds();
  std::uint64_t calls = 0;
  for (auto _ : state) {
    RowTiming t;
    if (!dll_worker_time(w, name, 1, seconds, &t)) {
      state.SkipWithError("the worker failed");
      break;
    }
    state.SetIterationTime(t.wall_seconds);
    calls += t.calls;
  }
  bench_count(state, *row, calls);
}

// which: 0 natively, else the DLL.
void thread_row(benchmark::State &state, int which, const BenchRow *row, int threads) {
  // Only the DLL sides need a worker; natively w stays nullptr and is not used.
  DllWorker *w = which ? worker(which) : nullptr;
  if (which && w == nullptr) {
    state.SkipWithError("no DLL worker");
    return;
  }
  RowTiming total;
  for (auto _ : state) {
    RowTiming t;
    if (which) {
      // Three times the base figure: by default 3 * 0.1 = 0.3 s, the same span as the native
      // branch.
      if (!dll_worker_time(w, bench_row_name(*row), threads, 3 * dll_seconds(), &t)) {
        state.SkipWithError("the worker failed");
        break;
      }
    } else {
      t = row_time_threads(native_state(), *row, threads, 0.3);
    }
    state.SetIterationTime(t.wall_seconds);
    total.calls += t.calls;
    total.cpu_seconds += t.cpu_seconds;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(total.calls));
  // CPU time summed over the threads, divided by all their calls: 0.1 s over 400 calls shows as
  // 250 microseconds. The guard avoids dividing by zero after a failure.
  if (total.calls)
    state.counters["cpu_us_per_call"] = total.cpu_seconds / static_cast<double>(total.calls) * 1e6;
}

// The timing comparison of short against full DP and DQ, in a DLL.
void dll_private_exponent_t(benchmark::State &state, int which) {
  DllWorker *w = worker(which);
  if (w == nullptr) {
    state.SkipWithError("no DLL worker");
    return;
  }
  double t = 0;
  for (auto _ : state) {
    if (!dll_worker_private_exponent_t(w, 3000, &t)) state.SkipWithError("the worker failed");
  }
  // The result of this entry is the counter t; the time of its single iteration covers the whole
  // exchange with the worker and says little.
  state.counters["t"] = t;
  state.counters["measurements"] = 3000;
}

}  // namespace

// Sets the unit to suit the row: nanoseconds for byte rows, microseconds for operations,
// milliseconds for key generation, which is also held to one iteration.
benchmark::internal::Benchmark *bench_register_row(benchmark::internal::Benchmark *b,
                                                   const BenchRow &row) {
  if (bench_is_keygen(row)) return b->Iterations(1)->Unit(benchmark::kMillisecond);
  return b->Unit(row.kind == RowKind::bytes ? benchmark::kNanosecond : benchmark::kMicrosecond);
}

// Collects deferred registrations: each entry holds a flag and a function that registers the
// benchmark when called. The thread entries always carry false, the DLL rows their key generation
// flag.
void bench_entries_ours(BenchEntries *out) {
  for (const BenchRow &row : bench_rows()) {
    const std::string name = bench_row_name(row);
    bench_add_row(out, "ours/" + name, row, ours_row, &row);
    for (int which : {32, 64}) {
      if (!dll_env(which)) continue;
      const std::string full = (which == 32 ? "dll32/" : "dll64/") + name;
      // Capturing the reference row with [=] would copy the BenchRow into the closure; a pointer
      // keeps referring to the static table.
      const BenchRow *r = &row;
      out->push_back({bench_is_keygen(row), [=] {
                        // One iteration is enough because the worker repeats the call itself for
                        // the requested time.
                        return bench_register_row(
                                   benchmark::RegisterBenchmark(full.c_str(), dll_row, which, r),
                                   *r)
                            ->UseManualTime()
                            ->Iterations(1);
                      }});
    }
  }
  for (const char *what : bench_thread_rows) {
    // Looks up the printed name, so the list must say "rsa-2048-private", not "rsa-private"; a
    // name without a row is passed over.
    const BenchRow *row = bench_row_named(what);
    if (row == nullptr) continue;
    for (int which : {0, 32, 64}) {
      if (which && !dll_env(which)) continue;
      const std::string side = which == 0 ? "ours" : which == 32 ? "dll32" : "dll64";
      for (int n : bench_thread_counts) {
        const std::string name = "threads/" + side + "/" + what + "/" + std::to_string(n);
        out->push_back({false, [=] {
                          return benchmark::RegisterBenchmark(name.c_str(), thread_row, which, row,
                                                              n)
                              ->UseManualTime()
                              ->Iterations(1)
                              ->Unit(benchmark::kMillisecond);
                        }});
      }
    }
  }
}

// Registers at once instead of adding to a BenchEntries list, and only for the DLLs whose
// environment variable is set.
void bench_register_dll_timing() {
  for (int which : {32, 64}) {
    if (!dll_env(which)) continue;
    const std::string name =
        std::string("timing/dll") + std::to_string(which) + "/RSA_Private-short-vs-full-DP-DQ";
    benchmark::RegisterBenchmark(name.c_str(), dll_private_exponent_t, which)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}
