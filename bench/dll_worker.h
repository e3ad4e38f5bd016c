// The DLL columns: a worker program (bench/worker) that loads hostbridge.dll
// under Wine and times the rows of rows.h on request, so that the DLL is
// timed in the same rounds as the native library and the peers. One worker
// per DLL, started once, spoken to over its standard input and output.
#pragma once

#include <string>

#include "rows.h"

struct DllWorker {
  std::string label;  // "dll32", "dll64"
  int pid = -1;
  int to = -1, from = -1;
};

// Starts `runner exe rsa_blocks_path` (runner: the build's wine-run) and
// waits for its greeting; false when it does not start.
bool dll_worker_start(DllWorker *w, const std::string &label, const std::string &runner,
                      const std::string &exe, const std::string &rsa_blocks_path);
// The row timed in the worker for at least seconds, on threads threads
// (1: the worker's own thread); false when the worker did not answer.
bool dll_worker_time(DllWorker *w, const std::string &row, int threads, double seconds,
                     RowTiming *t);
// row_private_exponent_t in the worker; false when it did not answer.
bool dll_worker_private_exponent_t(DllWorker *w, int measurements, double *t);
void dll_worker_stop(DllWorker *w);
