// The bench's worker on Windows: loads hostbridge.dll beside it and answers
// one request a line on its standard input: "time ROW THREADS SECONDS" with
// "ok CALLS WALL_SECONDS CPU_SECONDS" (or "fail"), "ttest MEASUREMENTS" with
// "t VALUE" (row_private_exponent_t), "quit" to end. The RSA key
// blocks come from the file named by the first argument, made by the
// native side (bench_rsa_sizes order).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rows.h"

int main(int argc, char **argv) {
  HbLibrary lib;
  if (!hb_library_open(&lib)) {
    std::printf("no library\n");
    return 1;
  }
  std::vector<std::uint8_t> blocks;
  if (argc > 1) {
    if (std::FILE *f = std::fopen(argv[1], "rb")) {
      blocks.resize(std::size(bench_rsa_sizes) * bench_rsa_block_bytes);
      if (std::fread(blocks.data(), 1, blocks.size(), f) != blocks.size()) blocks.clear();
      std::fclose(f);
    }
  }
  RowState state;
  if (!row_state_open(&state, &lib, blocks)) {
    std::printf("no exports\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char line[512];
  while (std::fgets(line, sizeof line, stdin)) {
    char name[256];
    int threads = 1;
    double seconds = 0;
    if (std::strncmp(line, "quit", 4) == 0) break;
    int measurements = 0;
    if (std::sscanf(line, "ttest %d", &measurements) == 1) {
      std::printf("t %.4f\n", row_private_exponent_t(state, measurements));
      std::fflush(stdout);
      continue;
    }
    const BenchRow *row = nullptr;
    if (std::sscanf(line, "time %255s %d %lf", name, &threads, &seconds) == 3)
      row = bench_row_named(name);
    if (row == nullptr || threads < 1) {
      std::printf("fail\n");
    } else {
      const RowTiming t = threads == 1 ? row_time(state, *row, seconds)
                                       : row_time_threads(state, *row, threads, seconds);
      if (t.ok)
        std::printf("ok %llu %.9f %.9f\n", static_cast<unsigned long long>(t.calls), t.wall_seconds,
                    t.cpu_seconds);
      else
        std::printf("fail\n");
    }
    std::fflush(stdout);
  }
  hb_library_close(&lib);
  return 0;
}
