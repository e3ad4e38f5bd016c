// A small DER writer and reader and PEM armour, enough for the key and
// signature files the tool exchanges with other software: SEQUENCE,
// INTEGER (unsigned values), OCTET STRING, BIT STRING, OBJECT IDENTIFIER,
// NULL and context-tagged fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "cli.h"

inline constexpr std::uint8_t der_integer_tag = 0x02;
inline constexpr std::uint8_t der_bit_string_tag = 0x03;
inline constexpr std::uint8_t der_octet_string_tag = 0x04;
inline constexpr std::uint8_t der_null_tag = 0x05;
inline constexpr std::uint8_t der_oid_tag = 0x06;
inline constexpr std::uint8_t der_sequence_tag = 0x30;
// [n] EXPLICIT, constructed.
constexpr std::uint8_t der_context_tag(int n) { return static_cast<std::uint8_t>(0xA0 | n); }

Bytes der_tlv(std::uint8_t tag, const Bytes &content);
Bytes der_sequence(std::initializer_list<Bytes> items);
// An unsigned big-endian value as a non-negative INTEGER.
Bytes der_unsigned(const std::uint8_t *value, std::size_t n);
Bytes der_small(unsigned value);
// A BIT STRING of whole bytes.
Bytes der_bits(const Bytes &bytes);

// Reads one element after another from a span of DER.
struct DerReader {
  const std::uint8_t *p = nullptr;
  std::size_t n = 0;
  bool ok = true;  // false once anything was malformed
};
DerReader der_reader(const Bytes &b);
bool der_at_end(const DerReader &r);
// The next element must carry `tag`: its content; a sticky failure else.
DerReader der_take(DerReader *r, std::uint8_t tag);
// The next element when it carries `tag`; an empty reader and nothing taken otherwise.
bool der_peek(const DerReader &r, std::uint8_t tag);
Bytes der_bytes(const DerReader &r);
// An INTEGER's content as an unsigned value without leading zeros; false
// for a negative or malformed one.
bool der_take_unsigned(DerReader *r, Bytes *value);
// The value fitted right-aligned into exactly n bytes; false when longer.
bool der_fit(const Bytes &value, std::size_t n, std::uint8_t *out);

// PEM armour with 64-column base64.
std::string pem_encode(const char *label, const Bytes &der);
// The first PEM block of the text: its label and bytes; false when there is none.
bool pem_decode(const std::string &text, std::string *label, Bytes *der);
