// The bridge's wire format between the Windows winscard.dll and the native
// helper that calls pcsclite. Every message is a 4-byte little-endian length
// and a payload. A request's payload starts with its operation; a reply's
// with the service's result code, or with bridge_fault and a text when the
// helper could not carry the call. Integers are little-endian; handles travel
// as signed 64-bit values, so a 32-bit client can give back exactly what it
// was given; a byte string is its 4-byte length and its bytes. An optional
// argument is preceded by a byte: 1 when the caller passed it, 0 for NULL.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wire {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t version = 1;
// The longest message either side accepts: far more than any reader list,
// ATR or APDU response.
inline constexpr std::uint32_t max_message = 1u << 20;
// The length a caller passes to let the service allocate the buffer.
inline constexpr std::uint32_t autoallocate = 0xFFFFFFFFu;
// A reply that is no service result: the helper could not carry the call.
inline constexpr std::uint32_t bridge_fault = 0xB41D6EFFu;

enum class Op : std::uint32_t {
  hello = 1,
  establish_context,
  release_context,
  is_valid_context,
  list_readers,
  connect,
  disconnect,
  status,
  transmit,
};

// The protocol numbers as Windows writes them; pcsclite agrees on T=0 and
// T=1 and numbers the raw protocol 4.
inline constexpr std::uint32_t win_protocol_t0 = 1;
inline constexpr std::uint32_t win_protocol_t1 = 2;
inline constexpr std::uint32_t win_protocol_raw = 0x10000;
inline constexpr std::uint32_t pcsc_protocol_raw = 4;

inline std::uint32_t protocol_to_pcsc(std::uint32_t win) {
  return (win & ~win_protocol_raw) | ((win & win_protocol_raw) ? pcsc_protocol_raw : 0);
}
inline std::uint32_t protocol_to_win(std::uint32_t pcsc) {
  return (pcsc & ~pcsc_protocol_raw) | ((pcsc & pcsc_protocol_raw) ? win_protocol_raw : 0);
}

// pcsclite reports a card's state as bits (1 unknown, 2 absent, 4 present,
// 8 swallowed, 0x10 powered, 0x20 negotiable, 0x40 specific); Windows as the
// one value 0 to 6 of the furthest state reached.
inline std::uint32_t state_to_win(std::uint32_t bits) {
  std::uint32_t value = 0;
  for (std::uint32_t i = 1; i <= 6; ++i)
    if (bits & (1u << i)) value = i;
  return value;
}

class Writer {
 public:
  Bytes bytes;
  Writer &u8(std::uint8_t v) { return put(&v, 1); }
  Writer &u32(std::uint32_t v) {
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return put(b, 4);
  }
  Writer &i64(std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(u >> (8 * i));
    return put(b, 8);
  }
  Writer &blob(const void *p, std::uint32_t n) { return u32(n).put(p, n); }
  Writer &op(Op o) { return u32(static_cast<std::uint32_t>(o)); }

 private:
  Writer &put(const void *p, std::size_t n) {
    if (n == 0) return *this;
    const std::size_t at = bytes.size();
    bytes.resize(at + n);
    std::memcpy(bytes.data() + at, p, n);
    return *this;
  }
};

// Reads what a Writer wrote; any read past the end or of a string longer than
// the message leaves ok() false and returns zeros.
class Reader {
 public:
  Reader(const std::uint8_t *p, std::size_t n) : p_(p), n_(n) {}
  explicit Reader(const Bytes &b) : Reader(b.data(), b.size()) {}
  explicit Reader(Bytes &&) = delete;  // the reader keeps no copy
  bool ok() const { return ok_; }
  bool done() const { return ok_ && at_ == n_; }
  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::int64_t i64() { return static_cast<std::int64_t>(take(8)); }
  bool flag() {
    const std::uint8_t v = u8();
    if (v > 1) ok_ = false;
    return v == 1;
  }
  // The string's bytes, which stay in the message.
  const std::uint8_t *blob(std::uint32_t *n) {
    *n = u32();
    if (!ok_ || *n > n_ - at_) {
      ok_ = false;
      *n = 0;
      return nullptr;
    }
    const std::uint8_t *b = p_ + at_;
    at_ += *n;
    return b;
  }

 private:
  std::uint64_t take(int bytes) {
    if (!ok_ || n_ - at_ < static_cast<std::size_t>(bytes)) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p_[at_ + i]) << (8 * i);
    at_ += static_cast<std::size_t>(bytes);
    return v;
  }

  const std::uint8_t *p_;
  std::size_t n_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// A fault reply: the marker and the text.
inline Bytes fault_reply(const std::string &text) {
  Writer w;
  w.u32(bridge_fault).blob(text.data(), static_cast<std::uint32_t>(text.size()));
  return w.bytes;
}

}  // namespace wire
