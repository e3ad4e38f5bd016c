// Storage of the signed numbers: growing, copying, bytes in and out, shifts.
#include <cstdlib>
#include <cstring>

#include "frame/scratch.h"
#include "rsa/num.h"
#include "rsa/num_digits.h"

using u32 = std::uint32_t;

void rsa_num_free(RsaNumber *x) {
  if (x->digits != nullptr) {
    secure_wipe(x->digits, x->count * sizeof(u32));
    std::free(x->digits);
  }
  x->sign = 1;
  x->count = 0;
  x->digits = nullptr;
}

int rsa_num_grow(RsaNumber *x, u32 n) {
  if (n > rsa_num_max_digits) return rsa_num_too_many_digits;
  if (x->count >= n) return 0;
  auto *p = static_cast<u32 *>(hb_zeroed_alloc(n, sizeof(u32)));
  if (p == nullptr) return rsa_num_no_memory;
  if (x->digits != nullptr) {
    std::memcpy(p, x->digits, x->count * sizeof(u32));
    secure_wipe(x->digits, x->count * sizeof(u32));
    std::free(x->digits);
  }
  x->digits = p;
  x->count = n;
  return 0;
}

int rsa_num_copy(RsaNumber *x, const RsaNumber *y) {
  if (x == y) return 0;
  const u32 n = rsa_num_used_digits(y);
  if (int rc = rsa_num_grow(x, n)) return rc;
  x->sign = y->sign;
  if (x->count) std::memset(x->digits, 0, x->count * sizeof(u32));
  if (n) std::memcpy(x->digits, y->digits, n * sizeof(u32));
  return 0;
}

int rsa_num_set_int(RsaNumber *x, std::int32_t z) {
  if (int rc = rsa_num_grow(x, 1)) return rc;
  std::memset(x->digits, 0, x->count * sizeof(u32));
  const u32 magnitude = z < 0 ? 0u - static_cast<u32>(z) : static_cast<u32>(z);
  x->digits[0] = magnitude;
  x->sign = z < 0 ? -1 : 1;
  return 0;
}

u32 rsa_num_bit_length(const RsaNumber *x) {
  const u32 n = rsa_num_used_digits(x);
  if (n == 0) return 0;
  u32 top = x->digits[n - 1], bits = 0;
  while (top) {
    top >>= 1;
    ++bits;
  }
  return (n - 1) * 32 + bits;
}

int rsa_num_read_bytes(RsaNumber *x, const std::uint8_t *buf, std::size_t len) {
  std::size_t start = 0;
  while (start < len && buf[start] == 0) ++start;
  const std::size_t rest = len - start;
  if (rest > static_cast<std::size_t>(rsa_num_max_digits) * 4) return rsa_num_too_many_digits;
  if (int rc = rsa_num_grow(x, static_cast<u32>((rest + 3) / 4))) return rc;
  if (x->count) std::memset(x->digits, 0, x->count * sizeof(u32));
  x->sign = 1;
  for (std::size_t i = 0; i < rest; ++i) {
    const std::uint8_t byte = buf[len - 1 - i];
    x->digits[i / 4] |= static_cast<u32>(byte) << (8 * (i % 4));
  }
  return 0;
}

int rsa_num_read_bytes_fixed(RsaNumber *x, const std::uint8_t *buf, std::size_t len) {
  if (len > static_cast<std::size_t>(rsa_num_max_digits) * 4) return rsa_num_too_many_digits;
  if (int rc = rsa_num_grow(x, static_cast<u32>((len + 3) / 4))) return rc;
  if (x->count) std::memset(x->digits, 0, x->count * sizeof(u32));
  x->sign = 1;
  for (std::size_t i = 0; i < len; ++i)
    x->digits[i / 4] |= static_cast<u32>(buf[len - 1 - i]) << (8 * (i % 4));
  return 0;
}

int rsa_num_write_bytes(const RsaNumber *x, std::uint8_t *buf, std::size_t len) {
  const std::size_t n = (rsa_num_bit_length(x) + 7) / 8;
  if (len < n) return rsa_num_too_small;
  for (std::size_t i = 0; i < len; ++i) {
    std::uint8_t byte = 0;
    if (i < n) byte = static_cast<std::uint8_t>(x->digits[i / 4] >> (8 * (i % 4)));
    buf[len - 1 - i] = byte;
  }
  return 0;
}

int rsa_num_shift_left(RsaNumber *x, u32 k) {
  const u32 n = rsa_num_used_digits(x);
  if (n == 0 || k == 0) return 0;
  const u32 whole = k / 32, bits = k % 32;
  if (whole > rsa_num_max_digits) return rsa_num_too_many_digits;
  const u32 need = n + whole + (bits ? 1 : 0);
  if (int rc = rsa_num_grow(x, need)) return rc;
  u32 *d = x->digits;
  if (bits) d[n + whole] = d[n - 1] >> (32 - bits);
  for (u32 i = n; i-- > 0;) {
    const u32 lower = (bits && i > 0) ? d[i - 1] >> (32 - bits) : 0;
    d[i + whole] = (d[i] << bits) | lower;
  }
  for (u32 i = 0; i < whole; ++i) d[i] = 0;
  return 0;
}

int rsa_num_shift_right(RsaNumber *x, u32 k) {
  const u32 n = rsa_num_used_digits(x);
  if (n == 0 || k == 0) return 0;
  const u32 whole = k / 32, bits = k % 32;
  u32 *d = x->digits;
  if (whole >= n) {
    std::memset(d, 0, x->count * sizeof(u32));
    return 0;
  }
  for (u32 i = 0; i + whole < n; ++i) {
    const u32 upper = (bits && i + whole + 1 < n) ? d[i + whole + 1] << (32 - bits) : 0;
    d[i] = (d[i + whole] >> bits) | upper;
  }
  for (u32 i = n - whole; i < n; ++i) d[i] = 0;
  return 0;
}
