/*
 * Makes one RSA key for each listed length on first use and keeps it for the rest of the run in
 * two forms: OpenSSL's key object and a block of raw numbers at fixed offsets. Both lookups read
 * the same static, so the block and the peer at one index are the same key.
 */
#include "rsa_keys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <cstddef>
#include <iterator>

#include "rows.h"

namespace {

struct Keys {
  EVP_PKEY *peer[std::size(bench_rsa_sizes)] = {};
  std::vector<std::uint8_t> blocks;
};

const Keys &keys() {
  static const Keys k = [] {
    Keys made;
    // Zeroed first, so a key that could not be generated leaves its block zero but for the E
    // selector.
    made.blocks.assign(std::size(bench_rsa_sizes) * bench_rsa_block_bytes, 0);
    for (std::size_t i = 0; i < std::size(bench_rsa_sizes); ++i) {
      made.peer[i] = bench_openssl_rsa_generate(bench_rsa_sizes[i]);
      std::uint8_t *block = made.blocks.data() + i * bench_rsa_block_bytes;
      const struct {
        const char *name;
        std::size_t offset, size;
      } parts[] = {{OSSL_PKEY_PARAM_RSA_N, HB_RSA_KEY_N_OFFSET, HB_RSA_KEY_N_SIZE},
                   {OSSL_PKEY_PARAM_RSA_D, HB_RSA_KEY_D_OFFSET, HB_RSA_KEY_D_SIZE},
                   {OSSL_PKEY_PARAM_RSA_FACTOR1, HB_RSA_KEY_P_OFFSET, HB_RSA_KEY_P_SIZE},
                   {OSSL_PKEY_PARAM_RSA_FACTOR2, HB_RSA_KEY_Q_OFFSET, HB_RSA_KEY_Q_SIZE},
                   {OSSL_PKEY_PARAM_RSA_EXPONENT1, HB_RSA_KEY_DP_OFFSET, HB_RSA_KEY_DP_SIZE},
                   {OSSL_PKEY_PARAM_RSA_EXPONENT2, HB_RSA_KEY_DQ_OFFSET, HB_RSA_KEY_DQ_SIZE},
                   {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, HB_RSA_KEY_INVERSE_Q_OFFSET,
                    HB_RSA_KEY_INVERSE_Q_SIZE}};
      for (const auto &p : parts) {
        BIGNUM *v = nullptr;
        // BN_bn2binpad writes big-endian and pads with zeros on the left, so a shorter number sits
        // at the end of its slot.
        if (made.peer[i] && EVP_PKEY_get_bn_param(made.peer[i], p.name, &v) == 1)
          BN_bn2binpad(v, block + p.offset, static_cast<int>(p.size));
        BN_free(v);
      }
      block[HB_RSA_KEY_E_OFFSET] = HB_RSA_E3_SELECTOR;
    }
    return made;
  }();
  return k;
}

}  // namespace

EVP_PKEY *bench_openssl_rsa_generate(int bits) {
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY *key = nullptr;
  BIGNUM *e = BN_new();
  BN_set_word(e, 3);
  // The set1 call copies e, so e is still ours to free on either outcome.
  if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 &&
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) == 1)
    EVP_PKEY_generate(ctx, &key);
  BN_free(e);
  EVP_PKEY_CTX_free(ctx);
  return key;
}

const std::vector<std::uint8_t> &bench_rsa_blocks() { return keys().blocks; }

// The static keeps ownership: callers must not free the key. nullptr means an unlisted length or a
// failed generation.
EVP_PKEY *bench_rsa_peer(int bits) {
  for (std::size_t i = 0; i < std::size(bench_rsa_sizes); ++i)
    if (bench_rsa_sizes[i] == bits) return keys().peer[i];
  return nullptr;
}
