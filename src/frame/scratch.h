// Scratch memory that is wiped before it is released, on every path out of
// the function that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

// Overwrites n bytes with zeros in a way the optimiser keeps: the empty
// statement after the stores may read all memory through p, so they cannot
// be dropped as dead, not even right before a free.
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

// n elements of size bytes, zero-filled, from the heap; null when n or size
// is 0, when n x size overflows or when memory is lacking. Every block the
// library takes comes from here and goes back through std::free (the tests'
// allocation seams wrap this one function).
extern "C" void *hb_zeroed_alloc(std::size_t n, std::size_t size);

// n elements of T from the heap, zero-filled; empty when memory is lacking.
template <class T>
Scratch<T> scratch_alloc(std::size_t n) {
  void *p = hb_zeroed_alloc(n, sizeof(T));
  return Scratch<T>(static_cast<T *>(p), WipeAndFree{p ? n * sizeof(T) : 0});
}

// Wipes a stack object when it goes out of scope.
template <class T>
struct WipeOnExit {
  T &value;
  ~WipeOnExit() { secure_wipe(&value, sizeof(T)); }
};

// Records that own memory and hand it back through their own release
// function, which wipes what it frees: ReleaseOnExit releases a record (or
// each record of an array) on the stack, Owned holds one from the heap.
template <class F>
struct ReleasedRecord;
template <class T>
struct ReleasedRecord<void (*)(T *)> {
  using type = T;
};

template <auto Release>
struct ReleaseOnExit {
  using Record = typename ReleasedRecord<decltype(Release)>::type;
  Record *first;
  std::size_t count;
  explicit ReleaseOnExit(Record &record) : first(&record), count(1) {}
  template <std::size_t N>
  explicit ReleaseOnExit(Record (&records)[N]) : first(records), count(N) {}
  ReleaseOnExit(const ReleaseOnExit &) = delete;
  ReleaseOnExit &operator=(const ReleaseOnExit &) = delete;
  ~ReleaseOnExit() {
    for (std::size_t i = 0; i < count; ++i) Release(first + i);
  }
};

template <auto Release>
struct ReleaseThrough {
  template <class T>
  void operator()(T *p) const {
    Release(p);
  }
};
template <class T, auto Release>
using Owned = std::unique_ptr<T, ReleaseThrough<Release>>;

// Wipes the first count elements of a stack array when it goes out of
// scope, for an array of which a call uses only a part.
template <class T>
struct WipeFirstOnExit {
  T *first;
  std::size_t count;
  ~WipeFirstOnExit() { secure_wipe(first, count * sizeof(T)); }
};
