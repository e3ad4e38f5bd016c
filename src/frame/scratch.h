// Scratch memory that is wiped before it is released, on every path out of
// the function that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

// Overwrites n bytes with zeros in a way the optimiser keeps: the barrier
// after the fill tells the compiler the memory may be read, so the stores
// cannot be dropped as dead, and the fill runs at memset's speed rather than
// a byte at a time.
inline void secure_wipe(void *p, std::size_t n) {
  if (p == nullptr || n == 0) return;
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

struct WipeAndFree {
  std::size_t size = 0;
  void operator()(void *p) const {
    secure_wipe(p, size);
    std::free(p);
  }
};

template <class T>
using Scratch = std::unique_ptr<T[], WipeAndFree>;

// n elements of T from the heap, zero-filled; empty when memory is lacking.
template <class T>
Scratch<T> scratch_alloc(std::size_t n) {
  if (n == 0 || n > SIZE_MAX / sizeof(T)) return Scratch<T>(nullptr, WipeAndFree{0});
  void *p = std::calloc(n, sizeof(T));
  return Scratch<T>(static_cast<T *>(p), WipeAndFree{p ? n * sizeof(T) : 0});
}

// Wipes a stack object when it goes out of scope.
template <class T>
struct WipeOnExit {
  T &value;
  ~WipeOnExit() { secure_wipe(&value, sizeof(T)); }
};
