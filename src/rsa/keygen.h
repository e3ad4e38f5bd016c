// RSA key generation with the public exponent 3: a randomised search over a
// fixed range per prime, trial division by the odd primes below 8192 and
// one Fermat test to base 2, all on the fixed-length digits of keygen_digits.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/scratch.h"
#include "rsa/keygen_digits.h"
#include "rsa/ops.h"

inline constexpr std::uint32_t rsa_small_prime_count = 1027;  // the odd primes 3 .. 8191

// The table of a generation: the 1027 odd primes in increasing order and a
// 0 that ends it, built by trial division; empty without memory.
[[nodiscard]] Scratch<std::uint16_t> rsa_small_primes_build();

// *prime = true when a (h digits) passes trial division by the table and
// the Fermat test to base 2. 0, or -1 without memory (*prime false).
[[nodiscard]] int rsa_probable_prime(const DigDigit *a, std::uint32_t h, const std::uint16_t *table,
                                     bool *prime);
// *kept = true when gcd(a - 1, e) = 1 over h digits. 0, or -1 without
// memory (*kept false).
[[nodiscard]] int rsa_prime_filter(const DigDigit *a, std::uint32_t h, const DigDigit *e,
                                   bool *kept);
// a = a random probable prime in [low, high] with a - 1 divisible by step;
// 0 found, -1 the search ran past its bound, the random source failed or
// memory ran out.
[[nodiscard]] int rsa_generate_prime(DigDigit *a, const DigDigit *low, const DigDigit *high,
                                     DigDigit step, std::uint32_t h, const std::uint16_t *table);

// A new key of bits bits (even, 512 to 4096) with e = 3 into both records
// (zero-filled by the caller). 0, -2 for bits out of range, -1 otherwise.
[[nodiscard]] int rsa_new_key_pair(std::int32_t bits, RsaPublicKeyRecord *pub,
                                   RsaPrivateKeyRecord *priv);

// The key text of a private record: its length without the NUL, for the
// record's bits; rsa_key_text writes it and the NUL into text.
std::size_t rsa_key_text_length(std::uint32_t bits);
void rsa_key_text(const RsaPrivateKeyRecord *priv, char *text);
