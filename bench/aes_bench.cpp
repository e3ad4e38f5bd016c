// AES_ECB and AES_CBC beside OpenSSL's EVP doing the same work per call:
// a fresh key set-up, then the whole buffer. OpenSSL's ciphers are fetched
// once, as a program that cares for speed holds them, so the key set-up is
// all that is repeated on both sides.
#include <openssl/evp.h>

#include <vector>

#include "bench_support.h"
#include "hostbridge.h"

namespace {

constexpr unsigned char key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr unsigned char iv[16] = {0};

void ours(benchmark::State &state, bool cbc, bool encrypt, int keylen) {
  static const auto ecb = BENCH_EXPORT_FN(AES_ECB);
  static const auto chained = BENCH_EXPORT_FN(AES_CBC);
  const int len = static_cast<int>(state.range(0));
  std::vector<unsigned char> in(len, 0x5A), out(len);
  for (auto _ : state) {
    int rc = cbc ? chained(out.data(), in.data(), len, key, keylen, iv, encrypt)
                 : ecb(out.data(), in.data(), len, key, keylen, encrypt);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * len);
}

const EVP_CIPHER *cipher(bool cbc, int keylen) {
  static EVP_CIPHER *fetched[2][2] = {{EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr),
                                       EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr)},
                                      {EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr),
                                       EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)}};
  return fetched[keylen == 16 ? 0 : 1][cbc ? 1 : 0];
}

void openssl(benchmark::State &state, bool cbc, bool encrypt, int keylen) {
  const int len = static_cast<int>(state.range(0));
  std::vector<unsigned char> in(len, 0x5A), out(len + 16);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  const EVP_CIPHER *c = cipher(cbc, keylen);
  for (auto _ : state) {
    int n = 0, tail = 0;
    EVP_CipherInit_ex(ctx, c, nullptr, key, cbc ? iv : nullptr, encrypt);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), len);
    EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(state.iterations() * len);
}

void register_all() {
  for (int keylen : {16, 32}) {
    for (bool cbc : {false, true}) {
      for (bool encrypt : {true, false}) {
        // Named as the rows of hbcli speed, which times the DLL.
        std::string what = std::string("aes-") + (keylen == 16 ? "128" : "256") +
                           (cbc ? "-cbc" : "-ecb") + (encrypt ? "-enc" : "-dec");
        benchmark::RegisterBenchmark(("ours/" + what).c_str(), ours, cbc, encrypt, keylen)
            ->Arg(16)
            ->Arg(1024)
            ->Arg(65536);
        benchmark::RegisterBenchmark(("openssl/" + what).c_str(), openssl, cbc, encrypt, keylen)
            ->Arg(16)
            ->Arg(1024)
            ->Arg(65536);
      }
    }
  }
}

const int registered = (register_all(), 0);

}  // namespace
