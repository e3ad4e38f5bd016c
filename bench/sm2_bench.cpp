// SM2 exports beside OpenSSL 3's SM2 doing the same work per call: signing
// and verifying a 32-byte digest, encrypting and decrypting 32 bytes, key
// generation and the identity digest. Each of ours builds its curve anew;
// OpenSSL gets a fresh operation context per call around the same key.
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "hostbridge.h"

namespace {

struct Fixture {
  unsigned char keys[96];  // public key, then private key
  unsigned char e[32];
  unsigned char sig[64];
  unsigned char msg[32];
  unsigned char cipher[128];
  EVP_PKEY *peer = nullptr;
  std::vector<unsigned char> peer_sig, peer_cipher;
};

Fixture &fixture() {
  static Fixture f = [] {
    Fixture x;
    BENCH_EXPORT_FN(SM2_GenerateKeys)(x.keys);
    for (int i = 0; i < 32; ++i) x.e[i] = x.msg[i] = static_cast<unsigned char>(i * 7 + 1);
    BENCH_EXPORT_FN(SM2_Sign)(x.e, 32, x.keys + 64, x.sig);
    BENCH_EXPORT_FN(SM2_PublicEncrypt)(x.msg, 32, x.keys, 0, x.cipher);
    EVP_PKEY_CTX *kc = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY_keygen_init(kc);
    EVP_PKEY_keygen(kc, &x.peer);
    EVP_PKEY_CTX_free(kc);
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(x.peer, nullptr);
    std::size_t len = 128;
    x.peer_sig.resize(len);
    EVP_PKEY_sign_init(c);
    EVP_PKEY_sign(c, x.peer_sig.data(), &len, x.e, 32);
    x.peer_sig.resize(len);
    len = 256;
    x.peer_cipher.resize(len);
    EVP_PKEY_encrypt_init(c);
    EVP_PKEY_encrypt(c, x.peer_cipher.data(), &len, x.msg, 32);
    x.peer_cipher.resize(len);
    EVP_PKEY_CTX_free(c);
    return x;
  }();
  return f;
}

void count(benchmark::State &state) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 32);
}

void ours_sign(benchmark::State &state) {
  Fixture &f = fixture();
  const auto fn = BENCH_EXPORT_FN(SM2_Sign);
  unsigned char sig[64];
  for (auto _ : state) benchmark::DoNotOptimize(fn(f.e, 32, f.keys + 64, sig));
  count(state);
}

void ours_verify(benchmark::State &state) {
  Fixture &f = fixture();
  const auto fn = BENCH_EXPORT_FN(SM2_Verify);
  for (auto _ : state) benchmark::DoNotOptimize(fn(f.e, 32, f.sig, f.keys));
  count(state);
}

void ours_encrypt(benchmark::State &state) {
  Fixture &f = fixture();
  const auto fn = BENCH_EXPORT_FN(SM2_PublicEncrypt);
  unsigned char out[128];
  for (auto _ : state) benchmark::DoNotOptimize(fn(f.msg, 32, f.keys, 0, out));
  count(state);
}

void ours_decrypt(benchmark::State &state) {
  Fixture &f = fixture();
  const auto fn = BENCH_EXPORT_FN(SM2_PrivateDecrypt);
  unsigned char c[128], out[32];
  for (auto _ : state) {
    std::memcpy(c, f.cipher, sizeof c);
    benchmark::DoNotOptimize(fn(c, 128, f.keys + 64, out));
  }
  count(state);
}

void ours_keygen(benchmark::State &state) {
  const auto fn = BENCH_EXPORT_FN(SM2_GenerateKeys);
  unsigned char out[96];
  for (auto _ : state) benchmark::DoNotOptimize(fn(out));
  count(state);
}

void ours_hash(benchmark::State &state) {
  Fixture &f = fixture();
  const auto fn = BENCH_EXPORT_FN(SM2_CalcPBOCHash);
  const unsigned char id[16] = {'1', '2', '3', '4', '5', '6', '7', '8',
                                '1', '2', '3', '4', '5', '6', '7', '8'};
  unsigned char out[32];
  for (auto _ : state) benchmark::DoNotOptimize(fn(f.keys, f.msg, 32, id, 16, out));
  count(state);
}

void openssl_sign(benchmark::State &state) {
  Fixture &f = fixture();
  unsigned char sig[128];
  for (auto _ : state) {
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(f.peer, nullptr);
    std::size_t len = sizeof sig;
    EVP_PKEY_sign_init(c);
    benchmark::DoNotOptimize(EVP_PKEY_sign(c, sig, &len, f.e, 32));
    EVP_PKEY_CTX_free(c);
  }
  count(state);
}

void openssl_verify(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state) {
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(f.peer, nullptr);
    EVP_PKEY_verify_init(c);
    benchmark::DoNotOptimize(EVP_PKEY_verify(c, f.peer_sig.data(), f.peer_sig.size(), f.e, 32));
    EVP_PKEY_CTX_free(c);
  }
  count(state);
}

void openssl_encrypt(benchmark::State &state) {
  Fixture &f = fixture();
  unsigned char out[256];
  for (auto _ : state) {
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(f.peer, nullptr);
    std::size_t len = sizeof out;
    EVP_PKEY_encrypt_init(c);
    benchmark::DoNotOptimize(EVP_PKEY_encrypt(c, out, &len, f.msg, 32));
    EVP_PKEY_CTX_free(c);
  }
  count(state);
}

void openssl_decrypt(benchmark::State &state) {
  Fixture &f = fixture();
  unsigned char out[256];
  for (auto _ : state) {
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(f.peer, nullptr);
    std::size_t len = sizeof out;
    EVP_PKEY_decrypt_init(c);
    benchmark::DoNotOptimize(
        EVP_PKEY_decrypt(c, out, &len, f.peer_cipher.data(), f.peer_cipher.size()));
    EVP_PKEY_CTX_free(c);
  }
  count(state);
}

void openssl_keygen(benchmark::State &state) {
  for (auto _ : state) {
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY *k = nullptr;
    EVP_PKEY_keygen_init(c);
    benchmark::DoNotOptimize(EVP_PKEY_keygen(c, &k));
    EVP_PKEY_free(k);
    EVP_PKEY_CTX_free(c);
  }
  count(state);
}

// The same two SM3 passes: Z over ENTL || ID || curve || key, then Z || msg.
void openssl_hash(benchmark::State &state) {
  Fixture &f = fixture();
  unsigned char z_input[2 + 16 + 128 + 64] = {0x00, 0x80};
  std::memcpy(z_input + 146, f.keys, 64);
  unsigned char second[64], out[32];
  std::memcpy(second + 32, f.msg, 32);
  for (auto _ : state) {
    EVP_Digest(z_input, sizeof z_input, second, nullptr, EVP_sm3(), nullptr);
    benchmark::DoNotOptimize(EVP_Digest(second, 64, out, nullptr, EVP_sm3(), nullptr));
  }
  count(state);
}

void register_all() {
  const struct {
    const char *what;
    void (*ours)(benchmark::State &);
    void (*theirs)(benchmark::State &);
  } pairs[] = {
      {"sm2-sign", ours_sign, openssl_sign},
      {"sm2-verify", ours_verify, openssl_verify},
      {"sm2-encrypt", ours_encrypt, openssl_encrypt},
      {"sm2-decrypt", ours_decrypt, openssl_decrypt},
      {"sm2-keygen", ours_keygen, openssl_keygen},
      {"sm2-hash", ours_hash, openssl_hash},
  };
  for (const auto &p : pairs) {
    benchmark::RegisterBenchmark((std::string("ours/") + p.what).c_str(), p.ours);
    benchmark::RegisterBenchmark((std::string("openssl/") + p.what).c_str(), p.theirs);
  }
}

const int registered = (register_all(), 0);

}  // namespace
