// The digests beside OpenSSL's EVP digests, in one run: Update throughput on
// a context that stays open, at 64 bytes and 64 KiB per call (SHA-384/512 at
// every size of hbcli speed, 16 B to 64 KiB). Ours run through the internal
// operations that the exports call.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include <cstdint>
#include <vector>

#include "digest/md5.h"
#include "digest/sha1.h"
#include "digest/sha2.h"
#include "digest/sm3.h"

namespace {

std::vector<std::uint8_t> message(std::size_t n) {
  std::vector<std::uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return m;
}

template <class Ctx, class Init, class Update>
void ours(benchmark::State &state, Init init, Update update) {
  const auto msg = message(static_cast<std::size_t>(state.range(0)));
  Ctx c;
  init(&c);
  for (auto _ : state) {
    benchmark::DoNotOptimize(update(&c, msg.data(), static_cast<std::uint32_t>(msg.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void openssl(benchmark::State &state, const EVP_MD *md) {
  const auto msg = message(static_cast<std::size_t>(state.range(0)));
  EVP_MD_CTX *c = EVP_MD_CTX_new();
  EVP_DigestInit_ex(c, md, nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DigestUpdate(c, msg.data(), msg.size()));
    benchmark::ClobberMemory();
  }
  EVP_MD_CTX_free(c);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void sm3_start(Sm3Context *c) { (void)sm3_init(c); }

// "ours/sha256/SIZE" beside "openssl/sha256/SIZE": Update throughput, named
// as the rows of hbcli speed, which times the DLL.
// sizes: 64 B and 64 KiB, or with every_size the sizes of hbcli speed from
// 16 B to 64 KiB.
template <class Ctx, class Init, class Update>
void pair(const char *label, Init init, Update update, const EVP_MD *md, bool every_size = false) {
  const std::string what = label;
  auto *a =
      benchmark::RegisterBenchmark(("ours/" + what).c_str(), ours<Ctx, Init, Update>, init, update);
  auto *b = benchmark::RegisterBenchmark(("openssl/" + what).c_str(), openssl, md);
  for (long size : {16L, 64L, 256L, 1024L, 8192L, 16384L, 65536L}) {
    if (!every_size && size != 64 && size != 65536) continue;
    a->Arg(size);
    b->Arg(size);
  }
}

const int registered = [] {
  pair<Md5Context>("md5", md5_init, md5_update, EVP_md5());
  pair<Sha1Context>("sha1", sha1_init, sha1_update, EVP_sha1());
  pair<Sha256Context>("sha224", sha224_init, sha256_update, EVP_sha224());
  pair<Sha256Context>("sha256", sha256_init, sha256_update, EVP_sha256());
  pair<Sha512Context>("sha384", sha384_init, sha512_update, EVP_sha384(), true);
  pair<Sha512Context>("sha512", sha512_init, sha512_update, EVP_sha512(), true);
  pair<Sm3Context>("sm3", sm3_start, sm3_update, EVP_sm3());
  return 0;
}();

}  // namespace
