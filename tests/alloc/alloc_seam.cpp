#include "alloc_seam.h"

#include <cjson/cJSON.h>

#include <cstdlib>

extern "C" void *__real_hb_zeroed_alloc(std::size_t n, std::size_t size);

namespace {

bool counting = false;
long fail_at = -1;
long calls = 0;
bool failed = false;

// true when this allocation is the one to refuse.
bool refuse() {
  if (!counting) return false;
  if (calls++ == fail_at) {
    failed = true;
    return true;
  }
  return false;
}

void *json_malloc(std::size_t n) { return refuse() ? nullptr : std::malloc(n); }

}  // namespace

extern "C" void *__wrap_hb_zeroed_alloc(std::size_t n, std::size_t size) {
  return refuse() ? nullptr : __real_hb_zeroed_alloc(n, size);
}

void alloc_seam_start(long k) {
  calls = 0;
  failed = false;
  fail_at = k;
  counting = true;
}

long alloc_seam_count() { return calls; }
bool alloc_seam_failed() { return failed; }

void alloc_seam_stop() {
  counting = false;
  fail_at = -1;
}

void alloc_seam_install_json_hooks() {
  cJSON_Hooks hooks{json_malloc, std::free};
  cJSON_InitHooks(&hooks);
}
