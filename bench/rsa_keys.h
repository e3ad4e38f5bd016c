// The RSA keys of the bench: one e = 3 key per length of bench_rsa_sizes,
// made by OpenSSL once per run, as OpenSSL's key and as our key block.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

// The key blocks, one after another in bench_rsa_sizes order.
const std::vector<std::uint8_t> &bench_rsa_blocks();
// OpenSSL's key of that length.
EVP_PKEY *bench_rsa_peer(int bits);
// An e = 3 key of bits bits made by OpenSSL (the caller frees it); nullptr on failure.
EVP_PKEY *bench_openssl_rsa_generate(int bits);
