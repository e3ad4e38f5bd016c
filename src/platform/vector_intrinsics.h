// The compiler's vector intrinsics (immintrin.h) for files that use
// AVX-512. GCC 12 starts the unmasked AVX-512 forms from an undefined
// register and its -Wuninitialized then reports inside the header; the
// warning is silenced for the header alone.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
