// RSA_Private and RSA_Public beside OpenSSL's raw (unpadded) RSA on the same
// e = 3 key, and RSA_GenerateKeys beside OpenSSL's key generation with
// e = 3. Key generation time depends on the random start: each is run as
// single repetitions, reported with median, spread, minimum and maximum.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "bench_support.h"
#include "hostbridge.h"
#include "rsa/openssl_rsa.h"

namespace {

struct BenchKey {
  EVP_PKEY *peer = nullptr;
  std::vector<unsigned char> block = std::vector<unsigned char>(HB_RSA_KEY_BLOCK_SIZE, 0);
  std::vector<unsigned char> input;
};

void put(std::vector<unsigned char> *block, std::size_t offset, std::size_t size, const BIGNUM *v) {
  BN_bn2binpad(v, block->data() + offset, static_cast<int>(size));
}

EVP_PKEY *openssl_generate(int bits) {
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY *key = nullptr;
  BIGNUM *e = BN_new();
  BN_set_word(e, 3);
  if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 &&
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) == 1)
    EVP_PKEY_generate(ctx, &key);
  BN_free(e);
  EVP_PKEY_CTX_free(ctx);
  return key;
}

// One e = 3 key per length, made by OpenSSL, laid out in our key block.
const BenchKey &bench_key(int bits) {
  static std::map<int, BenchKey> keys;
  BenchKey &k = keys[bits];
  if (k.peer) return k;
  k.peer = openssl_generate(bits);
  const struct {
    const char *name;
    std::size_t offset, size;
  } parts[] = {{OSSL_PKEY_PARAM_RSA_N, 0, 512},
               {OSSL_PKEY_PARAM_RSA_D, 1024, 512},
               {OSSL_PKEY_PARAM_RSA_FACTOR1, 1536, 256},
               {OSSL_PKEY_PARAM_RSA_FACTOR2, 1792, 256},
               {OSSL_PKEY_PARAM_RSA_EXPONENT1, 2048, 256},
               {OSSL_PKEY_PARAM_RSA_EXPONENT2, 2304, 256},
               {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, 2560, 256}};
  for (const auto &p : parts) {
    BIGNUM *v = nullptr;
    EVP_PKEY_get_bn_param(k.peer, p.name, &v);
    put(&k.block, p.offset, p.size, v);
    BN_free(v);
  }
  k.block[512] = 3;
  k.input.assign(bits / 8, 0x5A);
  k.input[0] = 0x12;  // below N, whose top bit is set
  return k;
}

void ours_op(benchmark::State &state, bool private_op) {
  static const auto pub = BENCH_EXPORT_FN(RSA_Public);
  static const auto priv = BENCH_EXPORT_FN(RSA_Private);
  const int bits = static_cast<int>(state.range(0));
  const BenchKey &k = bench_key(bits);
  std::vector<unsigned char> out(bits / 8);
  for (auto _ : state) {
    const int rc = private_op ? priv(out.data(), k.input.data(), bits, k.block.data())
                              : pub(out.data(), k.input.data(), bits, k.block.data());
    if (rc != 0) state.SkipWithError("the export failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void openssl_op(benchmark::State &state, bool private_op) {
  const int bits = static_cast<int>(state.range(0));
  const BenchKey &k = bench_key(bits);
  EVP_PKEY_CTX *ctx = peer_raw_context(k.peer, private_op);
  std::vector<unsigned char> out(bits / 8);
  for (auto _ : state) {
    if (!peer_raw(ctx, private_op, k.input.data(), k.input.size(), out.data()))
      state.SkipWithError("OpenSSL failed");
    benchmark::DoNotOptimize(out.data());
  }
  EVP_PKEY_CTX_free(ctx);
  state.SetItemsProcessed(state.iterations());
}

void ours_keygen(benchmark::State &state) {
  static const auto gen = BENCH_EXPORT_FN(RSA_GenerateKeys);
  const int bits = static_cast<int>(state.range(0));
  std::vector<char> text(HB_RSA_KEY_TEXT_MAX);
  for (auto _ : state) {
    if (gen(bits, text.data()) != 0) state.SkipWithError("RSA_GenerateKeys failed");
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void openssl_keygen(benchmark::State &state) {
  const int bits = static_cast<int>(state.range(0));
  for (auto _ : state) {
    EVP_PKEY *key = openssl_generate(bits);
    if (key == nullptr) state.SkipWithError("OpenSSL failed");
    EVP_PKEY_free(key);
  }
  state.SetItemsProcessed(state.iterations());
}

double spread_min(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double spread_max(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

void register_all() {
  // "rsa-BITS-private/BITS": the row of hbcli speed, then the argument.
  for (int bits : {1024, 2048, 4096}) {
    for (bool private_op : {true, false}) {
      const std::string what =
          "rsa-" + std::to_string(bits) + (private_op ? "-private" : "-public");
      benchmark::RegisterBenchmark(("ours/" + what).c_str(), ours_op, private_op)
          ->Arg(bits)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("openssl/" + what).c_str(), openssl_op, private_op)
          ->Arg(bits)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (int bits : {1024, 2048}) {
    const int runs = bits == 1024 ? 20 : 10;
    for (bool mine : {true, false}) {
      benchmark::RegisterBenchmark(mine ? "ours/rsa-keygen-e3" : "openssl/rsa-keygen-e3",
                                   mine ? ours_keygen : openssl_keygen)
          ->Arg(bits)
          ->Iterations(1)
          ->Repetitions(runs)
          ->ComputeStatistics("min", spread_min)
          ->ComputeStatistics("max", spread_max)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

const int registered = (register_all(), 0);

}  // namespace
