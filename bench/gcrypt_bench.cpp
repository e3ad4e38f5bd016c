// libgcrypt as the second peer, where it has the same work: AES, triple DES
// and SM4 (a handle opened once, then per call the key set-up, the IV and the
// whole buffer, as our calls do), and SM3 and SHA-512 (one message per call).
#include <gcrypt.h>

#include <string>
#include <vector>

#include "bench_support.h"

namespace {

// A fixed pattern modulo 256, starting 7, 138, 13, so that every run works on the same data.
std::vector<unsigned char> message(std::size_t n) {
  std::vector<unsigned char> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<unsigned char>(i * 131 + 7);
  return m;
}

// Opening the handle stays outside the timed loop. No padding is added, so the row's size must be
// a whole number of cipher blocks.
void cipher(benchmark::State &state, const BenchRow *row, int algo, int mode) {
  gcry_cipher_hd_t h = nullptr;
  if (gcry_cipher_open(&h, algo, mode, 0) != 0) {
    state.SkipWithError("libgcrypt lacks this cipher");
    return;
  }
  const auto n = static_cast<std::size_t>(row->size);
  const std::vector<unsigned char> in = message(n);
  std::vector<unsigned char> out(n), key(32), iv(16);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i + 1);
  // param packs the key length and the direction as twice the length plus one for encryption: 33
  // gives 16 bytes and encrypt, 32 gives 16 bytes and decrypt.
  const std::size_t keylen = static_cast<std::size_t>(row->param / 2);
  // 16 bytes for AES and SM4 but 8 for triple DES, which therefore uses only the first half of iv.
  const std::size_t block = gcry_cipher_get_algo_blklen(algo);
  const bool encrypt = row->param & 1;
  for (auto _ : state) {
    // The codes are ORed together merely to test for any failure; the combined value names no
    // particular error.
    gcry_error_t rc = gcry_cipher_setkey(h, key.data(), keylen);
    // CBC leaves its chaining state in the handle, so the IV is set again on each pass; ECB takes
    // none.
    if (mode == GCRY_CIPHER_MODE_CBC) rc |= gcry_cipher_setiv(h, iv.data(), block);
    rc |= encrypt ? gcry_cipher_encrypt(h, out.data(), n, in.data(), n)
                  : gcry_cipher_decrypt(h, out.data(), n, in.data(), n);
    if (rc != 0) {
      state.SkipWithError("libgcrypt failed");
      // Leaving by break rather than return lets the handle still be closed below.
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  gcry_cipher_close(h);
  bench_count(state, *row, state.iterations());
}

void digest(benchmark::State &state, const BenchRow *row, int algo) {
  const std::vector<unsigned char> in = message(static_cast<std::size_t>(row->size));
  // Room for SHA-512, the longest digest registered here; SM3 fills the first 32 bytes.
  unsigned char out[64];
  for (auto _ : state) {
    gcry_md_hash_buffer(algo, out, in.data(), in.size());
    benchmark::DoNotOptimize(out);
  }
  bench_count(state, *row, state.iterations());
}

}  // namespace

void bench_entries_gcrypt(BenchEntries *out) {
  // libgcrypt requires this call before its other functions, as it initialises the library. If it
  // fails, no gcrypt rows are added and the other sides still run.
  if (gcry_check_version(nullptr) == nullptr) return;
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  const struct {
    const char *what;
    int algo, mode;
  } ciphers[] = {{"aes128-ecb", GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_ECB},
                 {"aes128-cbc", GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC},
                 {"aes256-cbc", GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_CBC},
                 {"3des-ecb", GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_ECB},
                 {"3des-cbc", GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CBC},
                 {"sm4-ecb", GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_ECB},
                 {"sm4-cbc", GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_CBC}};
  // Entries keep the address of row and use it when the benchmark runs, so the loop must bind by
  // reference to rows that outlive the run.
  for (const BenchRow &row : bench_rows()) {
    const std::string what = row.what, name = "gcrypt/" + bench_row_name(row);
    // Ciphers match by prefix, so one table line serves both directions of a row; no prefix here
    // begins another, so a row matches at most one. The digests below need the exact name.
    for (const auto &c : ciphers)
      if (what.rfind(c.what, 0) == 0) bench_add_row(out, name, row, cipher, &row, c.algo, c.mode);
    if (what == "sm3") bench_add_row(out, name, row, digest, &row, GCRY_MD_SM3);
    if (what == "sha512") bench_add_row(out, name, row, digest, &row, GCRY_MD_SHA512);
  }
}
