#include "frame/scratch.h"

extern "C" void *hb_zeroed_alloc(std::size_t n, std::size_t size) {
  if (n == 0 || size == 0 || n > SIZE_MAX / size) return nullptr;
  // malloc and a fill rather than calloc: glibc's calloc passes by its
  // per-thread cache of free blocks, so a short call (one block with its key
  // schedule) would pay for the shared bins each time.
  void *p = std::malloc(n * size);
  if (p != nullptr) std::memset(p, 0, n * size);
  return p;
}
