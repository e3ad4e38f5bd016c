/*
 * Builds DER elements from the inside out, reads them back through bounds-checked views, and wraps
 * or unwraps the bytes as PEM text. The writers return whole elements, which nest as the content
 * of the next der_tlv call. A DerReader borrows its buffer, so the buffer must outlive it.
 * der_take moves the reader past one element and hands back a second reader over the content. A
 * failed take clears ok and nothing here sets it again, so callers can chain several takes and
 * test once at the end.
 */
#include "der.h"

#include <cstring>

namespace {

// Lengths below 128 fit in one byte. Longer ones are 0x80 plus the digit count, then the digits,
// high byte first: for 300 the loop stores 2C 01 and the output is 82 01 2C.
void put_length(Bytes *out, std::size_t n) {
  if (n < 0x80) {
    out->push_back(static_cast<std::uint8_t>(n));
    return;
  }
  std::uint8_t digits[sizeof(std::size_t)];
  int k = 0;
  for (std::size_t v = n; v != 0; v >>= 8) digits[k++] = static_cast<std::uint8_t>(v);
  out->push_back(static_cast<std::uint8_t>(0x80 | k));
  while (k > 0) out->push_back(digits[--k]);
}

const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64_value(char c) {
  // strchr also finds the terminating zero, so without the test a NUL character would come back as
  // 64.
  const char *at = c ? std::strchr(b64, c) : nullptr;
  return at ? static_cast<int>(at - b64) : -1;
}

}  // namespace

Bytes der_tlv(std::uint8_t tag, const Bytes &content) {
  Bytes out{tag};
  put_length(&out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes der_sequence(std::initializer_list<Bytes> items) {
  Bytes content;
  for (const Bytes &b : items) content.insert(content.end(), b.begin(), b.end());
  return der_tlv(der_sequence_tag, content);
}

Bytes der_unsigned(const std::uint8_t *value, std::size_t n) {
  // Stops at one byte, so that zero keeps its single 00.
  while (n > 1 && value[0] == 0) {
    ++value;
    --n;
  }
  Bytes content;
  // An INTEGER is signed, so 0x80 has to be written as 00 80 to stay positive. An empty value gets
  // the 00 too, since the content needs at least one byte.
  if (n == 0 || value[0] & 0x80) content.push_back(0);
  content.insert(content.end(), value, value + n);
  return der_tlv(der_integer_tag, content);
}

Bytes der_small(unsigned value) {
  std::uint8_t b[4] = {static_cast<std::uint8_t>(value >> 24),
                       static_cast<std::uint8_t>(value >> 16),
                       static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  return der_unsigned(b, 4);
}

Bytes der_bits(const Bytes &bytes) {
  // The first content byte counts the unused bits in the last byte.
  Bytes content{0};
  content.insert(content.end(), bytes.begin(), bytes.end());
  return der_tlv(der_bit_string_tag, content);
}

DerReader der_reader(const Bytes &b) { return DerReader{b.data(), b.size(), true}; }

bool der_at_end(const DerReader &r) { return r.ok && r.n == 0; }

bool der_peek(const DerReader &r, std::uint8_t tag) { return r.ok && r.n > 0 && r.p[0] == tag; }

DerReader der_take(DerReader *r, std::uint8_t tag) {
  DerReader none{nullptr, 0, false};
  if (!r->ok || r->n < 2 || r->p[0] != tag) {
    r->ok = false;
    return none;
  }
  std::size_t at = 1, len = r->p[at++];
  if (len & 0x80) {
    // The low seven bits count the length digits: 82 01 2C has k = 2 and gives 300. The bounds
    // test must come before the read of p[at].
    const std::size_t k = len & 0x7F;
    // Definite, minimal lengths only.
    if (k == 0 || k > 4 || at + k > r->n || r->p[at] == 0) {
      r->ok = false;
      return none;
    }
    len = 0;
    for (std::size_t i = 0; i < k; ++i) len = len << 8 | r->p[at++];
    // A length below 128 belongs in the short form, so 81 05 is refused.
    if (len < 0x80) {
      r->ok = false;
      return none;
    }
  }
  // Compared with what is left, because at + len could wrap where size_t has 32 bits.
  if (len > r->n - at) {
    r->ok = false;
    return none;
  }
  DerReader content{r->p + at, len, true};
  r->p += at + len;
  r->n -= at + len;
  return content;
}

Bytes der_bytes(const DerReader &r) { return r.ok ? Bytes(r.p, r.p + r.n) : Bytes{}; }

bool der_take_unsigned(DerReader *r, Bytes *value) {
  const DerReader c = der_take(r, der_integer_tag);
  // The element may be consumed already, so the failure has to be recorded in r by hand.
  if (!c.ok || c.n == 0 || (c.p[0] & 0x80)) return r->ok = false;
  // Minimal: a leading zero only in front of a set top bit.
  if (c.n > 1 && c.p[0] == 0 && !(c.p[1] & 0x80)) return r->ok = false;
  std::size_t skip = 0;
  while (skip + 1 < c.n && c.p[skip] == 0) ++skip;
  value->assign(c.p + skip, c.p + c.n);
  return true;
}

bool der_fit(const Bytes &value, std::size_t n, std::uint8_t *out) {
  std::size_t skip = 0;
  while (skip < value.size() && value[skip] == 0) ++skip;
  const std::size_t len = value.size() - skip;
  if (len > n) return false;
  // The bytes 01 02 fitted into n = 4 become 00 00 01 02.
  std::memset(out, 0, n - len);
  if (len) std::memcpy(out + n - len, value.data() + skip, len);
  return true;
}

std::string pem_encode(const char *label, const Bytes &der) {
  std::string body;
  for (std::size_t i = 0; i < der.size(); i += 3) {
    // Three bytes form a 24-bit group, cut into four six-bit indexes. Absent bytes count as zero
    // and their characters become '=': the single byte 01 gives AQ==.
    const std::uint32_t v = static_cast<std::uint32_t>(der[i]) << 16 |
                            (i + 1 < der.size() ? der[i + 1] << 8 : 0) |
                            (i + 2 < der.size() ? der[i + 2] : 0);
    body += b64[v >> 18 & 63];
    body += b64[v >> 12 & 63];
    body += i + 1 < der.size() ? b64[v >> 6 & 63] : '=';
    body += i + 2 < der.size() ? b64[v & 63] : '=';
  }
  std::string out = std::string("-----BEGIN ") + label + "-----\n";
  for (std::size_t i = 0; i < body.size(); i += 64) out += body.substr(i, 64) + "\n";
  return out + "-----END " + label + "-----\n";
}

bool pem_decode(const std::string &text, std::string *label, Bytes *der) {
  const std::size_t begin = text.find("-----BEGIN ");
  if (begin == std::string::npos) return false;
  const std::size_t label_end = text.find("-----", begin + 11);
  if (label_end == std::string::npos) return false;
  *label = text.substr(begin + 11, label_end - begin - 11);
  // The end line must repeat the label of the begin line, or the block is not accepted.
  const std::string end_line = "-----END " + *label + "-----";
  const std::size_t end = text.find(end_line, label_end);
  if (end == std::string::npos) return false;
  der->clear();
  std::uint32_t acc = 0;
  int bits = 0;
  bool padded = false;
  for (std::size_t i = label_end + 5; i < end; ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    const int v = b64_value(c);
    if (v < 0 || padded) return false;  // headers (Proc-Type, ...) are not supported
    // Old bits simply shift out at the top of acc. After two characters bits is 12, so one byte
    // leaves and four bits wait for the next character.
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      der->push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return !der->empty();
}
