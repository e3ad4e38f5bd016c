// DES, triple DES and SM4 in ECB and CBC at 1 KiB and 64 KiB, each beside
// OpenSSL's same cipher (single DES from OpenSSL's legacy provider). Bytes
// per second are reported as the benchmark's rate.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cipher/des.h"
#include "cipher/sm4.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return b;
}

// One call over the whole buffer, as a host makes it: key set-up included.
enum class Op { des_ecb, des_cbc, sm4_ecb, sm4_cbc };

void ours(benchmark::State &state, Op op, int keylen, bool encrypt) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Bytes key = filled(keylen, 1), iv = filled(16, 2), in = filled(n, 3);
  Bytes out(n);
  const char mode = encrypt ? 'e' : 'd';
  const int len = static_cast<int>(n);
  for (auto _ : state) {
    int rc = 0;
    switch (op) {
      case Op::des_ecb:
        rc = des_ecb_crypt(out.data(), in.data(), len, key.data(), keylen, mode);
        break;
      case Op::des_cbc:
        rc = des_cbc_crypt(out.data(), in.data(), len, key.data(), keylen, iv.data(), mode);
        break;
      case Op::sm4_ecb:
        rc = sm4_ecb_crypt(out.data(), in.data(), len, key.data(), mode);
        break;
      case Op::sm4_cbc:
        rc = sm4_cbc_crypt(out.data(), in.data(), len, key.data(), iv.data(), mode);
        break;
    }
    if (rc != 0) state.SkipWithError("call failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void openssl(benchmark::State &state, const char *name, int keylen, bool encrypt) {
  static OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  static OSSL_PROVIDER *deflt = OSSL_PROVIDER_load(nullptr, "default");
  (void)legacy;
  (void)deflt;
  EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (cipher == nullptr) {
    state.SkipWithError("OpenSSL lacks this cipher");
    return;
  }
  const auto n = static_cast<std::size_t>(state.range(0));
  const Bytes key = filled(keylen, 1), iv = filled(16, 2), in = filled(n, 3);
  Bytes out(n + 16);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int got = 0, tail = 0;
    // Key set-up in every iteration, as our calls do.
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &got, in.data(), static_cast<int>(n));
    EVP_CipherFinal_ex(ctx, out.data() + got, &tail);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void sizes(benchmark::internal::Benchmark *b) { b->Arg(1024)->Arg(65536); }

// "ours/ROW/SIZE" beside "openssl/ROW/SIZE", ROW named as the rows of
// hbcli speed, which times the DLL.
const int registered = [] {
  const struct {
    const char *what;
    Op op;
    const char *ossl;
    int keylen;
    bool encrypt;
  } pairs[] = {
      {"des-ecb-enc", Op::des_ecb, "DES-ECB", 8, true},
      {"des-ecb-dec", Op::des_ecb, "DES-ECB", 8, false},
      {"des-cbc-enc", Op::des_cbc, "DES-CBC", 8, true},
      {"des-cbc-dec", Op::des_cbc, "DES-CBC", 8, false},
      {"3des-ecb-enc", Op::des_ecb, "DES-EDE3-ECB", 24, true},
      {"3des-ecb-dec", Op::des_ecb, "DES-EDE3-ECB", 24, false},
      {"3des-cbc-enc", Op::des_cbc, "DES-EDE3-CBC", 24, true},
      {"3des-cbc-dec", Op::des_cbc, "DES-EDE3-CBC", 24, false},
      {"sm4-ecb-enc", Op::sm4_ecb, "SM4-ECB", 16, true},
      {"sm4-ecb-dec", Op::sm4_ecb, "SM4-ECB", 16, false},
      {"sm4-cbc-enc", Op::sm4_cbc, "SM4-CBC", 16, true},
      {"sm4-cbc-dec", Op::sm4_cbc, "SM4-CBC", 16, false},
  };
  for (const auto &p : pairs) {
    const std::string what = p.what;
    benchmark::RegisterBenchmark(("ours/" + what).c_str(), ours, p.op, p.keylen, p.encrypt)
        ->Apply(sizes);
    benchmark::RegisterBenchmark(("openssl/" + what).c_str(), openssl, p.ossl, p.keylen, p.encrypt)
        ->Apply(sizes);
  }
  return 0;
}();

}  // namespace
