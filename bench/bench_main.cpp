// Registers every side's rows in rounds, each round in a shuffled order of
// its own, runs them (as the command line filters them), then prints three
// tables:
// - rates: ours, OpenSSL, libgcrypt and the DLLs in MB/s for byte rows and
//   thousands of operations a second otherwise, each a median over the
//   rounds, with ours and each DLL as a ratio to the faster peer (and the
//   range of that ratio over the rounds, each round's figures paired);
// - RSA key generation: milliseconds per key, median, 90th percentile and
//   maximum over its runs;
// - threads: CPU time per call on 1, 2, 4 and 8 threads, and the ratio to one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"

const HbLibrary &bench_library() {
  static HbLibrary lib = [] {
    HbLibrary l;
    if (!hb_library_open(&l, HB_BENCH_LIBRARY)) {
      std::fprintf(stderr, "cannot load %s\n", HB_BENCH_LIBRARY);
      std::exit(1);
    }
    return l;
  }();
  return lib;
}

namespace {

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Every repetition's figure, by benchmark name, in the order run.
struct Figures {
  std::map<std::string, std::vector<double>> rate;    // MB/s or k-op/s
  std::map<std::string, std::vector<double>> ms;      // milliseconds per call
  std::map<std::string, std::vector<double>> cpu_us;  // thread rows: CPU us per call
};

class TableReporter : public benchmark::ConsoleReporter {
 public:
  Figures figures;
  // Plain text, counters in columns (a reporter of one's own takes no
  // colour flag).
  TableReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      const std::string name = r.run_name.function_name;
      auto it = r.counters.find("items_per_second");
      double scale = 1e3;
      if (r.counters.count("bytes_per_second")) {
        it = r.counters.find("bytes_per_second");
        scale = 1e6;
      }
      if (it != r.counters.end()) figures.rate[name].push_back(it->second.value / scale);
      figures.ms[name].push_back(r.real_accumulated_time / static_cast<double>(r.iterations) * 1e3);
      auto cpu = r.counters.find("cpu_us_per_call");
      if (cpu != r.counters.end()) figures.cpu_us[name].push_back(cpu->second.value);
    }
  }
};

const std::vector<double> *find(const Figures &f, const std::string &name) {
  auto it = f.rate.find(name);
  return it == f.rate.end() || it->second.empty() ? nullptr : &it->second;
}

void print_rates(const Figures &f) {
  std::printf("\n%-26s %9s %9s %9s %7s %11s %9s %7s %9s %7s\n", "row (MB/s, or k-op/s)", "ours",
              "OpenSSL", "libgcrypt", "ours/", "range", "DLL32", "DLL32/", "DLL64", "DLL64/");
  std::printf("%-26s %9s %9s %9s %7s %11s %9s %7s %9s %7s\n", "", "", "", "", "best", "", "",
              "best", "", "best");
  for (const BenchRow &row : bench_rows()) {
    if (bench_is_keygen(row)) continue;
    const std::string name = bench_row_name(row);
    const std::vector<double> *ours = find(f, "ours/" + name);
    if (ours == nullptr) continue;
    const std::vector<double> *peers[] = {find(f, "openssl/" + name), find(f, "gcrypt/" + name)};
    const std::vector<double> *best = nullptr;
    for (const auto *p : peers)
      if (p && (best == nullptr || median(*p) > median(*best))) best = p;
    auto cell = [](const std::vector<double> *v) {
      char s[32];
      if (v)
        std::snprintf(s, sizeof s, "%9.4g", median(*v));
      else
        std::snprintf(s, sizeof s, "%9s", "-");
      return std::string(s);
    };
    auto ratio = [&](const std::vector<double> *v) {
      char s[32];
      if (v && best)
        std::snprintf(s, sizeof s, "%6.2fx", median(*v) / median(*best));
      else
        std::snprintf(s, sizeof s, "%7s", "-");
      return std::string(s);
    };
    char range[32] = "-";
    if (best) {
      std::vector<double> r;
      for (std::size_t i = 0; i < ours->size() && i < best->size(); ++i)
        r.push_back((*ours)[i] / (*best)[i]);
      std::snprintf(range, sizeof range, "%.2f-%.2f", *std::min_element(r.begin(), r.end()),
                    *std::max_element(r.begin(), r.end()));
    }
    const std::vector<double> *d32 = find(f, "dll32/" + name), *d64 = find(f, "dll64/" + name);
    std::printf("%-26s %s %s %s %s %11s %s %s %s %s\n", name.c_str(), cell(ours).c_str(),
                cell(peers[0]).c_str(), cell(peers[1]).c_str(), ratio(ours).c_str(), range,
                cell(d32).c_str(), ratio(d32).c_str(), cell(d64).c_str(), ratio(d64).c_str());
  }
}

void print_keygen(const Figures &f) {
  std::printf("\n%-26s %-8s %6s %10s %10s %10s\n", "RSA key generation (ms)", "side", "runs",
              "median", "p90", "max");
  for (const BenchRow &row : bench_rows()) {
    if (!bench_is_keygen(row)) continue;
    const std::string name = bench_row_name(row);
    for (const char *side : {"ours", "openssl", "dll32", "dll64"}) {
      auto it = f.ms.find(std::string(side) + "/" + name);
      if (it == f.ms.end() || it->second.empty()) continue;
      const std::vector<double> &v = it->second;
      std::printf("%-26s %-8s %6zu %10.1f %10.1f %10.1f\n", name.c_str(), side, v.size(), median(v),
                  percentile(v, 0.9), *std::max_element(v.begin(), v.end()));
    }
  }
}

void print_threads(const Figures &f) {
  std::printf("\n%-26s %-6s", "threads: CPU us per call", "side");
  for (int n : bench_thread_counts) std::printf(" %9d", n);
  std::printf(" %9s\n", "8/1");
  for (const char *what : bench_thread_rows) {
    for (const char *side : {"ours", "dll32", "dll64"}) {
      std::vector<double> cells;
      for (int n : bench_thread_counts) {
        auto it =
            f.cpu_us.find(std::string("threads/") + side + "/" + what + "/" + std::to_string(n));
        cells.push_back(it == f.cpu_us.end() ? 0 : median(it->second));
      }
      if (cells.front() == 0) continue;
      std::printf("%-26s %-6s", what, side);
      for (double c : cells) std::printf(" %9.1f", c);
      std::printf(" %8.2fx\n", cells.back() > 0 ? cells.back() / cells.front() : 0);
    }
  }
}

// HB_BENCH_ROUNDS rounds (5 unless set): each registers every entry once,
// in an order of its own drawn at random (key generation as many times as
// its share of bench_keygen_runs), so that Google Benchmark, which runs them
// in the order registered, takes every side round by round.
void register_rounds() {
  BenchEntries entries;
  bench_entries_ours(&entries);
  bench_entries_openssl(&entries);
  bench_entries_gcrypt(&entries);
  const char *env = std::getenv("HB_BENCH_ROUNDS");
  const int rounds = std::max(1, env ? std::atoi(env) : 5);
  const int keygen_each = (bench_keygen_runs + rounds - 1) / rounds;
  std::mt19937 shuffle(20261231);
  for (int round = 0; round < rounds; ++round) {
    std::vector<const BenchEntry *> order;
    for (const BenchEntry &e : entries)
      for (int k = 0; k < (e.keygen ? keygen_each : 1); ++k) order.push_back(&e);
    std::shuffle(order.begin(), order.end(), shuffle);
    for (const BenchEntry *e : order) e->make();
  }
  bench_register_dll_timing();
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  register_rounds();
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (!reporter.figures.rate.empty()) {
    print_rates(reporter.figures);
    print_keygen(reporter.figures);
    print_threads(reporter.figures);
  }
  benchmark::Shutdown();
  return 0;
}
