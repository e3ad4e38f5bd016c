// Key generation from a seeded random source, for the native tests whose
// binaries are linked with --wrap=getrandom (seeded_keys.cpp defines the
// wrapper): the draws of the statically linked core then come from a fixed
// pseudo-random stream, so a key's search is the same on every run.
#pragma once

#include <cstdint>
#include <string>

// The key text rsa_new_key_pair and rsa_key_text make for bits with the
// stream seeded by seed; empty when generation fails.
std::string seeded_key_text(int bits, std::uint64_t seed);

// The seed of each length used by the tests, chosen for a short search;
// HB_KEYGEN_SEED replaces it to look for another.
std::uint64_t seeded_key_seed(int bits);
