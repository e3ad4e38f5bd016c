// The one seam through which a native test makes memory run out. The
// library takes all of its memory through hb_zeroed_alloc; a test program
// linked with --wrap=hb_zeroed_alloc (hb_alloc_test in CMake) routes those calls through this
// counter, and cJSON's allocations (the card texts) go through it as well
// once alloc_seam_install_json_hooks has run. Allocation k (from 0) of a
// sweep fails; every other one is served.
#pragma once

#include <cstddef>

// Counts allocations from now on; with fail_at >= 0 the one of that number
// fails. -1: none fails.
void alloc_seam_start(long fail_at);
// The allocations counted since alloc_seam_start, and whether the chosen
// one was reached (and failed).
long alloc_seam_count();
bool alloc_seam_failed();
void alloc_seam_stop();

void alloc_seam_install_json_hooks();
