// What the fuzz targets share: a reader that takes values from the front of
// the input (zeros once it runs dry), the library loaded by name as a host
// loads it, and the one way a target reports a wrong result.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct FuzzInput {
  const std::uint8_t *data;
  std::size_t size;

  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::uint32_t u16() { return static_cast<std::uint32_t>(byte()) << 8 | byte(); }
  std::uint32_t u32() { return u16() << 16 | u16(); }
  // Up to n bytes; fewer when the input runs out.
  std::size_t take(std::uint8_t *out, std::size_t n) {
    const std::size_t k = n < size ? n : size;
    if (k > 0) std::memcpy(out, data, k);
    if (k < n) std::memset(out + k, 0, n - k);
    data += k;
    size -= k;
    return k;
  }
};

// Reports the broken property and stops the run, so that libFuzzer keeps
// the input that shows it.
[[noreturn]] inline void fuzz_fail(const char *what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

#define FUZZ_CHECK(condition)                            \
  do {                                                   \
    if (!(condition)) fuzz_fail(#condition " is false"); \
  } while (0)

#if defined(HB_FUZZ_LIBRARY)
// An export of the shared library, which the build names in HB_FUZZ_LIBRARY.
template <class F>
F fuzz_export(const char *name) {
  static void *library = [] {
    void *h = dlopen(HB_FUZZ_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) fuzz_fail(dlerror());
    return h;
  }();
  void *f = dlsym(library, name);
  if (f == nullptr) fuzz_fail(name);
  return reinterpret_cast<F>(f);
}
#endif
