// OpenSSL beside our rows, doing the same work per call: ciphers with a
// fresh key set-up and the whole buffer (the cipher fetched once, as a
// program that cares for speed holds it; single DES from the legacy
// provider), digests as Init, Update of the whole message and Final on a
// context kept, SM2 with one EVP_PKEY_CTX kept across calls, raw RSA on the
// same e = 3 keys, and RSA key generation with e = 3.
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "rsa/openssl_rsa.h"
#include "rsa_keys.h"

namespace {

// Fills n bytes with a fixed pattern, so every run processes the same data: bytes 0, 1 and 2 are
// 7, 138 and 13 (2 * 131 + 7 = 269, less 256). Apart from byte 0, which row_state_open overwrites,
// the formula is the one it uses in rows.cpp; change both together or the columns stop working on
// equal input.
std::vector<unsigned char> message(std::size_t n) {
  std::vector<unsigned char> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<unsigned char>(i * 131 + 7);
  return m;
}

// Maps a row name to OpenSSL's cipher name by prefix, so "aes128-ecb-enc" and "aes128-ecb-dec"
// share one entry. nullptr tells bench_entries_openssl that the row is not a cipher.
const char *cipher_name(const std::string &what) {
  static const struct {
    const char *what, *name;
  } names[] = {
      {"aes128-ecb", "AES-128-ECB"}, {"aes128-cbc", "AES-128-CBC"}, {"aes256-cbc", "AES-256-CBC"},
      {"des-ecb", "DES-ECB"},        {"des-cbc", "DES-CBC"},        {"3des-ecb", "DES-EDE3-ECB"},
      {"3des-cbc", "DES-EDE3-CBC"},  {"sm4-ecb", "SM4-ECB"},        {"sm4-cbc", "SM4-CBC"}};
  // rfind with position 0 matches only at the start, which keeps "3des-ecb-enc" from being taken
  // for "des-ecb".
  for (const auto &n : names)
    if (what.rfind(n.what, 0) == 0) return n.name;
  return nullptr;
}

// Times one full encryption or decryption per iteration. The key set-up sits inside the loop
// because the native rows pay for it on each call too; the context is allocated once, outside.
void cipher(benchmark::State &state, const BenchRow *row, EVP_CIPHER *c) {
  const auto n = static_cast<std::size_t>(row->size);
  const std::vector<unsigned char> in = message(n);
  std::vector<unsigned char> key(32), iv(16), out(n + 32);
  // The same key bytes 1 to 32 as in row_state_open; a cipher with a shorter key reads just the
  // front of the buffer.
  for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i + 1);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  // The low bit of param is the direction, as dir() in rows.cpp packs it: 33 for AES-128
  // encryption gives 1, 32 gives 0.
  const int enc = row->param & 1;
  for (auto _ : state) {
    int got = 0, tail = 0;
    EVP_CipherInit_ex(ctx, c, nullptr, key.data(), iv.data(), enc);
    // With padding on, encryption would add a block and decryption would reject this input, which
    // is no padded ciphertext. Turning it off requires whole blocks, which the row sizes 16, 1024
    // and 65536 are for both 8-byte and 16-byte blocks.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &got, in.data(), static_cast<int>(n));
    EVP_CipherFinal_ex(ctx, out.data() + got, &tail);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  bench_count(state, *row, state.iterations());
}

void digest(benchmark::State &state, const BenchRow *row, const EVP_MD *md) {
  const std::vector<unsigned char> in = message(static_cast<std::size_t>(row->size));
  // 64 bytes hold the longest digest here, SHA-512.
  unsigned char out[64];
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, in.data(), in.size());
    EVP_DigestFinal_ex(ctx, out, nullptr);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  bench_count(state, *row, state.iterations());
}

// The key and the inputs that the SM2 rows share: sig is a signature over e, and cipher an
// encryption of msg, both made with key, so verify and decrypt have valid input.
struct Sm2Peer {
  EVP_PKEY *key = nullptr;
  unsigned char e[32], msg[32];
  std::vector<unsigned char> sig, cipher;
};

// Builds the shared material on first use, outside any timed loop, and hands out the same object
// afterwards. The key stays alive for the whole process because contexts are made from it
// repeatedly.
const Sm2Peer &sm2_peer() {
  static const Sm2Peer p = [] {
    Sm2Peer x;
    for (int i = 0; i < 32; ++i) x.e[i] = x.msg[i] = static_cast<unsigned char>(i * 7 + 1);
    EVP_PKEY_CTX *kc = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY_keygen_init(kc);
    EVP_PKEY_keygen(kc, &x.key);
    EVP_PKEY_CTX_free(kc);
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(x.key, nullptr);
    // len goes in as the buffer's capacity and comes back as the length written. The signature is
    // DER, whose length varies with the values in it, so the vector is cut to the real size before
    // verify uses it.
    std::size_t len = 128;
    x.sig.resize(len);
    EVP_PKEY_sign_init(c);
    EVP_PKEY_sign(c, x.sig.data(), &len, x.e, 32);
    x.sig.resize(len);
    len = 256;
    x.cipher.resize(len);
    // A context carries one operation at a time; this init switches it from signing to encryption
    // under the same key.
    EVP_PKEY_encrypt_init(c);
    EVP_PKEY_encrypt(c, x.cipher.data(), &len, x.msg, 32);
    x.cipher.resize(len);
    EVP_PKEY_CTX_free(c);
    return x;
  }();
  return p;
}

enum class Sm2Op { sign, verify, encrypt, decrypt, keygen, hash };

// One context made before the loop and kept across the calls.
void sm2(benchmark::State &state, const BenchRow *row, Sm2Op op) {
  const Sm2Peer &p = sm2_peer();
  // Key generation has no key to start from, so its context is made from the algorithm name; the
  // other operations bind to the shared key.
  EVP_PKEY_CTX *c = op == Sm2Op::keygen ? EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr)
                                        : EVP_PKEY_CTX_new(p.key, nullptr);
  // The init for the operation runs once here, which keeps its cost out of the timed calls below.
  switch (op) {
    case Sm2Op::sign:
      EVP_PKEY_sign_init(c);
      break;
    case Sm2Op::verify:
      EVP_PKEY_verify_init(c);
      break;
    case Sm2Op::encrypt:
      EVP_PKEY_encrypt_init(c);
      break;
    case Sm2Op::decrypt:
      EVP_PKEY_decrypt_init(c);
      break;
    case Sm2Op::keygen:
      EVP_PKEY_keygen_init(c);
      break;
    case Sm2Op::hash:
      break;
  }
  unsigned char out[256];
  // The identity digest's two SM3 passes: Z over ENTL || ID || curve || key, then Z || msg.
  unsigned char z_input[2 + 16 + 128 + 64] = {0x00, 0x80}, second[64];
  // The second half of the 64-byte block is the message; the first half is filled in the loop by
  // the first SM3 pass, whose output is 32 bytes.
  std::memcpy(second + 32, p.msg, 32);
  for (auto _ : state) {
    // Must be reset for each call: sign, encrypt and decrypt overwrite len with the length
    // written, and a short result would then be announced as the capacity of the next call.
    std::size_t len = sizeof out;
    int rc = 1;
    switch (op) {
      case Sm2Op::sign:
        rc = EVP_PKEY_sign(c, out, &len, p.e, 32);
        break;
      case Sm2Op::verify:
        rc = EVP_PKEY_verify(c, p.sig.data(), p.sig.size(), p.e, 32);
        break;
      case Sm2Op::encrypt:
        rc = EVP_PKEY_encrypt(c, out, &len, p.msg, 32);
        break;
      case Sm2Op::decrypt:
        rc = EVP_PKEY_decrypt(c, out, &len, p.cipher.data(), p.cipher.size());
        break;
      case Sm2Op::keygen: {
        // Starting from nullptr makes keygen allocate a new key; freeing it is part of the timed
        // work and keeps memory flat over many iterations.
        EVP_PKEY *k = nullptr;
        rc = EVP_PKEY_keygen(c, &k);
        EVP_PKEY_free(k);
        break;
      }
      case Sm2Op::hash:
        EVP_Digest(z_input, sizeof z_input, second, nullptr, EVP_sm3(), nullptr);
        rc = EVP_Digest(second, 64, out, nullptr, EVP_sm3(), nullptr);
        break;
    }
    // SkipWithError only marks the run as failed, so the loop has to be left explicitly.
    if (rc != 1) {
      state.SkipWithError("OpenSSL failed");
      break;
    }
  }
  EVP_PKEY_CTX_free(c);
  bench_count(state, *row, state.iterations());
}

// Raw RSA on the bench key of row->size bits; param 1 picks the private operation, 0 the public
// one. Input and output are as long as the modulus, 256 bytes for 2048 bits.
void rsa_op(benchmark::State &state, const BenchRow *row) {
  EVP_PKEY_CTX *ctx = peer_raw_context(bench_rsa_peer(row->size), row->param != 0);
  std::vector<unsigned char> in = message(static_cast<std::size_t>(row->size / 8)), out(in.size());
  // Makes the input equal to the one row_state_open prepares. As the leading byte it also keeps
  // the number below a modulus whose top bit is set.
  in[0] = 0x12;
  for (auto _ : state) {
    if (ctx == nullptr || !peer_raw(ctx, row->param != 0, in.data(), in.size(), out.data())) {
      state.SkipWithError("OpenSSL failed");
      break;
    }
  }
  EVP_PKEY_CTX_free(ctx);
  bench_count(state, *row, state.iterations());
}

// Each iteration generates a key and frees it, so both are in the time.
void rsa_keygen(benchmark::State &state, const BenchRow *row) {
  for (auto _ : state) {
    EVP_PKEY *key = bench_openssl_rsa_generate(row->size);
    if (key == nullptr) state.SkipWithError("OpenSSL failed");
    EVP_PKEY_free(key);
  }
  bench_count(state, *row, state.iterations());
}

}  // namespace

// Adds an "openssl/" entry for each row that has a counterpart here. The row addresses handed on
// stay valid because bench_rows() returns a static table.
void bench_entries_openssl(BenchEntries *out) {
  static OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  // Loading any provider explicitly stops OpenSSL from loading the default one by itself, so it
  // has to be named beside legacy or the other algorithms would not be found.
  static OSSL_PROVIDER *deflt = OSSL_PROVIDER_load(nullptr, "default");
  (void)legacy;
  (void)deflt;
  const struct {
    const char *what;
    const char *md;
  } digests[] = {{"md5", "MD5"},       {"sha1", "SHA1"},     {"sha224", "SHA224"},
                 {"sha256", "SHA256"}, {"sha384", "SHA384"}, {"sha512", "SHA512"},
                 {"sm3", "SM3"}};
  const struct {
    const char *what;
    Sm2Op op;
  } sm2_ops[] = {{"sm2-sign", Sm2Op::sign},       {"sm2-verify", Sm2Op::verify},
                 {"sm2-encrypt", Sm2Op::encrypt}, {"sm2-decrypt", Sm2Op::decrypt},
                 {"sm2-keygen", Sm2Op::keygen},   {"sm2-hash", Sm2Op::hash}};
  for (const BenchRow &row : bench_rows()) {
    const std::string what = row.what, name = "openssl/" + bench_row_name(row);
    if (const char *cn = cipher_name(what)) {
      // A cipher that this OpenSSL does not offer yields nullptr and the row is left out. The
      // fetched object is kept, since the benchmark uses it after this function has returned.
      if (EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, cn, nullptr))
        bench_add_row(out, name, row, cipher, &row, c);
    }
    for (const auto &d : digests)
      if (what == d.what)
        if (const EVP_MD *md = EVP_MD_fetch(nullptr, d.md, nullptr))
          bench_add_row(out, name, row, digest, &row, md);
    for (const auto &s : sm2_ops)
      if (what == s.what) bench_add_row(out, name, row, sm2, &row, s.op);
    if (what == "rsa-private" || what == "rsa-public") bench_add_row(out, name, row, rsa_op, &row);
    if (what == "rsa-keygen-e3") bench_add_row(out, name, row, rsa_keygen, &row);
  }
}
