#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include "platform/platform.h"

bool platform_random_bytes(void *buffer, std::size_t n) {
  auto *p = static_cast<unsigned char *>(buffer);
  while (n > 0) {
    ULONG chunk = n > 0x40000000u ? 0x40000000u : static_cast<ULONG>(n);
    NTSTATUS status = BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}
