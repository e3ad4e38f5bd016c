// Runs every benchmark, then prints ours and OpenSSL's rates and their
// ratio, pairing "ours/X" with "openssl/X": MB/s where the benchmark counts
// bytes, thousands of operations per second where it counts operations.
// With repetitions, each figure is the median over them and the range is
// that of the per-repetition ratios. Where HB_BENCH_DLL_TABLE names the
// output of `hbcli speed` run against the DLL (under Wine), the same rows
// of it are added, with DLL/native and DLL/OpenSSL.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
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

double bench_median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Every repetition's rate, by work, in the order run.
  std::map<std::string, std::vector<double>> ours, theirs;
  std::vector<std::string> order;

  void ReportRuns(const std::vector<Run> &runs) override {
    // The console shows the aggregates where there are repetitions.
    std::vector<Run> shown;
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Aggregate) shown.push_back(r);
    ConsoleReporter::ReportRuns(shown.empty() ? runs : shown);
    for (const Run &r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.str();
      // Operations in thousands per second where the benchmark counts them,
      // else throughput in MB/s.
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      const double rate = it->second.value / (it->first == "bytes_per_second" ? 1e6 : 1e3);
      const auto slash = name.find('/');
      const std::string side = name.substr(0, slash), what = name.substr(slash + 1);
      if (side == "ours") {
        if (!ours.count(what)) order.push_back(what);
        ours[what].push_back(rate);
      } else if (side == "openssl") {
        theirs[what].push_back(rate);
      }
    }
  }
};

// The tables of `hbcli speed`: byte rows in MB/s by size, operation rows in
// operations per second (kept here in thousands, as above).
struct DllTable {
  std::map<std::string, std::map<long, double>> bytes;
  std::map<std::string, double> ops;
};

DllTable dll_read(const char *path) {
  DllTable t;
  std::ifstream in(path);
  std::vector<long> sizes;
  bool in_ops = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "MB/s") {
      // "16 B 64 B ... 64 KiB"
      long n = 0;
      std::string unit;
      while (words >> n >> unit) sizes.push_back(unit == "KiB" ? n * 1024 : n);
      in_ops = false;
    } else if (first == "ops/s") {
      in_ops = true;
    } else if (in_ops) {
      double v = 0;
      if (words >> v) t.ops[first] = v / 1e3;
    } else {
      double v = 0;
      for (std::size_t i = 0; i < sizes.size() && (words >> v); ++i) t.bytes[first][sizes[i]] = v;
    }
  }
  return t;
}

// The DLL's figure for a work "ROW/SIZE" or "ROW[/ARG]"; 0 when it has none.
double dll_figure(const DllTable &t, const std::string &what) {
  const auto slash = what.rfind('/');
  const std::string row = what.substr(0, slash);
  if (slash != std::string::npos) {
    const long size = std::atol(what.c_str() + slash + 1);
    auto r = t.bytes.find(row);
    if (r != t.bytes.end()) {
      auto c = r->second.find(size);
      return c == r->second.end() ? 0 : c->second;
    }
  }
  auto o = t.ops.find(row);
  if (o == t.ops.end()) o = t.ops.find(what);
  return o == t.ops.end() ? 0 : o->second;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char *cap = std::getenv("OPENSSL_ia32cap");
  const char *dll_path = std::getenv("HB_BENCH_DLL_TABLE");
  const DllTable dll = dll_path ? dll_read(dll_path) : DllTable{};
  std::printf("\n%-24s %10s %10s %7s %15s", "work (MB/s, or k-op/s)", "ours", "OpenSSL", "ratio",
              "ratio range");
  if (dll_path) std::printf(" %10s %10s %11s", "DLL", "DLL/native", "DLL/OpenSSL");
  std::printf("   (OPENSSL_ia32cap=%s)\n", cap ? cap : "unset");
  for (const std::string &what : reporter.order) {
    auto t = reporter.theirs.find(what);
    if (t == reporter.theirs.end()) continue;
    const std::vector<double> &mine = reporter.ours[what], &peer = t->second;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < mine.size() && i < peer.size(); ++i)
      ratios.push_back(mine[i] / peer[i]);
    if (ratios.empty()) continue;
    const double ours = bench_median(mine), theirs = bench_median(peer);
    char range[32];
    std::snprintf(range, sizeof range, "%.2f-%.2f", *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()));
    std::printf("%-24s %10.4g %10.4g %6.2fx %15s", what.c_str(), ours, theirs, ours / theirs,
                range);
    if (dll_path) {
      const double d = dll_figure(dll, what);
      if (d > 0)
        std::printf(" %10.4g %9.2fx %10.2fx", d, d / ours, d / theirs);
      else
        std::printf(" %10s %10s %11s", "-", "-", "-");
    }
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
