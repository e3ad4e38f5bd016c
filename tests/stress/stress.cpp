// Sixteen threads at once through the library's exports, as a host with
// many threads calls them: SM2 signatures and encryption, RSA private and
// public operations, every digest and every block cipher, each thread on its
// own keys, contexts and buffers, for a fixed number of rounds. Every result
// is checked against what the main thread computed alone before the threads
// started (and against known answers where the standards give them). The
// threads are the system's own: CreateThread on Windows, POSIX threads
// elsewhere, so that ThreadSanitizer natively and Wine's threads under the
// DLL both see the library as hosts use it.
//
//   hb_stress [rounds per thread]     (default 6); exit 0 when every check held
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "hb_library.h"
#include "hostbridge.h"
#include "rsa_key_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int thread_count = 16;

struct Exports {
  decltype(&AES_ECB) aes_ecb;
  decltype(&AES_CBC) aes_cbc;
  decltype(&DES_ECB) des_ecb;
  decltype(&DES_CBC) des_cbc;
  decltype(&SM4_ECB) sm4_ecb;
  decltype(&SM4_CBC) sm4_cbc;
  decltype(&RSA_Public) rsa_public;
  decltype(&RSA_Private) rsa_private;
  decltype(&RSA_GenerateKeys) rsa_generate;
  decltype(&SM2_GenerateKeys) sm2_generate;
  decltype(&SM2_Sign) sm2_sign;
  decltype(&SM2_Verify) sm2_verify;
  decltype(&SM2_PublicEncrypt) sm2_encrypt;
  decltype(&SM2_PrivateDecrypt) sm2_decrypt;
  decltype(&SM2_CalcPublicKey) sm2_public;
  struct Digest {
    const char *name;
    intptr_t (*init)();
    int (*update)(intptr_t, const unsigned char *, unsigned int);
    int (*final)(intptr_t, unsigned char *);
    std::size_t length;
  } digests[7];
};

Exports exports;
std::atomic<int> failures{0};

void fail(const char *what, int thread) {
  std::fprintf(stderr, "stress: %s (thread %d)\n", what, thread);
  ++failures;
}

template <class F>
F find(const HbLibrary &lib, const char *name) {
  F f = hb_library_function<F>(&lib, name);
  if (f == nullptr) {
    std::fprintf(stderr, "stress: no export %s\n", name);
    std::exit(2);
  }
  return f;
}

// What every thread computes and compares, worked out once beforehand.
struct Expected {
  Bytes message;  // 1000 bytes, digested and enciphered
  Bytes digests[7];
  Bytes key32, iv16;
  Bytes aes_ecb, aes_cbc, des_ecb, des_cbc, sm4_ecb, sm4_cbc;
  Bytes rsa_block, rsa_input, rsa_signature;  // 1024-bit key, e = 3
};

Expected expected;

bool prepare() {
  Expected &x = expected;
  x.message.resize(1000);
  for (std::size_t i = 0; i < x.message.size(); ++i)
    x.message[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (int d = 0; d < 7; ++d) {
    const auto &f = exports.digests[d];
    x.digests[d].assign(f.length, 0);
    const intptr_t h = f.init();
    if (h == 0 || f.update(h, x.message.data(), static_cast<unsigned>(x.message.size())) != 0 ||
        f.final(h, x.digests[d].data()) != 0)
      return false;
  }
  // A known answer: SHA-256 of "abc" (FIPS 180-2, appendix B.1).
  static const std::uint8_t abc256[32] = {0xBA, 0x78, 0x16, 0xBF, 0x8F, 0x01, 0xCF, 0xEA,
                                          0x41, 0x41, 0x40, 0xDE, 0x5D, 0xAE, 0x22, 0x23,
                                          0xB0, 0x03, 0x61, 0xA3, 0x96, 0x17, 0x7A, 0x9C,
                                          0xB4, 0x10, 0xFF, 0x61, 0xF2, 0x00, 0x15, 0xAD};
  std::uint8_t out[32];
  const intptr_t h = exports.digests[3].init();
  if (exports.digests[3].update(h, reinterpret_cast<const unsigned char *>("abc"), 3) != 0 ||
      exports.digests[3].final(h, out) != 0 || std::memcmp(out, abc256, 32) != 0)
    return false;

  x.key32.resize(32);
  x.iv16.resize(16);
  for (int i = 0; i < 32; ++i) x.key32[i] = static_cast<std::uint8_t>(0xA0 + i);
  for (int i = 0; i < 16; ++i) x.iv16[i] = static_cast<std::uint8_t>(0x10 * i + 1);
  const int len = 992;  // a multiple of 16 and of 8
  for (Bytes *b : {&x.aes_ecb, &x.aes_cbc, &x.des_ecb, &x.des_cbc, &x.sm4_ecb, &x.sm4_cbc})
    b->assign(len, 0);
  const unsigned char *m = x.message.data(), *k = x.key32.data(), *iv = x.iv16.data();
  if (exports.aes_ecb(x.aes_ecb.data(), m, len, k, 32, 1) != 0 ||
      exports.aes_cbc(x.aes_cbc.data(), m, len, k, 24, iv, 1) != 0 ||
      exports.des_ecb(x.des_ecb.data(), m, len, k, 24, 1) != 0 ||
      exports.des_cbc(x.des_cbc.data(), m, len, k, 16, iv, 1) != 0 ||
      exports.sm4_ecb(x.sm4_ecb.data(), m, len, k, 1) != 0 ||
      exports.sm4_cbc(x.sm4_cbc.data(), m, len, k, iv, 1) != 0)
    return false;

  std::vector<char> text(HB_RSA_KEY_TEXT_MAX);
  if (exports.rsa_generate(1024, text.data()) != 0) return false;
  if (!rsa_key_block_from_text(text.data(), &x.rsa_block)) return false;
  x.rsa_input.assign(128, 0x5C);
  x.rsa_input[0] = 0x00;  // below N
  x.rsa_signature.assign(128, 0);
  return exports.rsa_private(x.rsa_signature.data(), x.rsa_input.data(), 1024,
                             x.rsa_block.data()) == 0;
}

void digest_round(int thread) {
  for (int d = 0; d < 7; ++d) {
    const auto &f = exports.digests[d];
    const intptr_t h = f.init();
    if (h == 0) return fail(f.name, thread);
    // Pieces of a thread-dependent size: the result may not depend on them.
    const std::size_t piece = 1 + static_cast<std::size_t>(thread * 37 + d) % 200;
    for (std::size_t at = 0; at < expected.message.size(); at += piece) {
      const std::size_t n =
          at + piece > expected.message.size() ? expected.message.size() - at : piece;
      if (f.update(h, expected.message.data() + at, static_cast<unsigned>(n)) != 0)
        fail(f.name, thread);
    }
    Bytes out(f.length);
    if (f.final(h, out.data()) != 0 || out != expected.digests[d]) fail(f.name, thread);
  }
}

void cipher_round(int thread) {
  const Expected &x = expected;
  const int len = 992;
  const unsigned char *m = x.message.data(), *k = x.key32.data(), *iv = x.iv16.data();
  Bytes out(len), back(len);
  const Bytes plain(m, m + len);
  auto check = [&](const char *what, int enc, int dec, const Bytes &want) {
    if (enc != 0 || out != want || dec != 0 || back != plain) fail(what, thread);
  };
  int e = exports.aes_ecb(out.data(), m, len, k, 32, 1);
  check("AES_ECB", e, exports.aes_ecb(back.data(), out.data(), len, k, 32, 0), x.aes_ecb);
  e = exports.aes_cbc(out.data(), m, len, k, 24, iv, 1);
  check("AES_CBC", e, exports.aes_cbc(back.data(), out.data(), len, k, 24, iv, 0), x.aes_cbc);
  e = exports.des_ecb(out.data(), m, len, k, 24, 1);
  check("DES_ECB", e, exports.des_ecb(back.data(), out.data(), len, k, 24, 0), x.des_ecb);
  e = exports.des_cbc(out.data(), m, len, k, 16, iv, 1);
  check("DES_CBC", e, exports.des_cbc(back.data(), out.data(), len, k, 16, iv, 0), x.des_cbc);
  e = exports.sm4_ecb(out.data(), m, len, k, 1);
  check("SM4_ECB", e, exports.sm4_ecb(back.data(), out.data(), len, k, 0), x.sm4_ecb);
  e = exports.sm4_cbc(out.data(), m, len, k, iv, 1);
  check("SM4_CBC", e, exports.sm4_cbc(back.data(), out.data(), len, k, iv, 0), x.sm4_cbc);
}

void rsa_round(int thread) {
  const Expected &x = expected;
  Bytes sig(128), back(128);
  if (exports.rsa_private(sig.data(), x.rsa_input.data(), 1024, x.rsa_block.data()) != 0 ||
      sig != x.rsa_signature)
    fail("RSA_Private", thread);
  if (exports.rsa_public(back.data(), sig.data(), 1024, x.rsa_block.data()) != 0 ||
      back != x.rsa_input)
    fail("RSA_Public", thread);
}

void sm2_round(int thread) {
  std::uint8_t keys[96], pub[64], e[32], sig[64];
  if (exports.sm2_generate(keys) != 0) return fail("SM2_GenerateKeys", thread);
  if (exports.sm2_public(pub, keys + 64) != 0 || std::memcmp(pub, keys, 64) != 0)
    fail("SM2_CalcPublicKey", thread);
  for (int i = 0; i < 32; ++i) e[i] = static_cast<std::uint8_t>(thread + i);
  if (exports.sm2_sign(e, 32, keys + 64, sig) != 0 || exports.sm2_verify(e, 32, sig, keys) != 0)
    fail("SM2_Sign/Verify", thread);
  sig[5] ^= 1;
  if (exports.sm2_verify(e, 32, sig, keys) != -1) fail("SM2_Verify of a changed signature", thread);
  const int n = 40;
  std::uint8_t cipher[n + 96], plain[n];
  if (exports.sm2_encrypt(expected.message.data(), n, keys, thread & 1, cipher) != n + 96 ||
      exports.sm2_decrypt(cipher, n + 96, keys + 64, plain) != ((thread & 1) ? n : 0) ||
      std::memcmp(plain, expected.message.data(), n) != 0)
    fail("SM2_PublicEncrypt/PrivateDecrypt", thread);
}

int rounds = 6;

void run_thread(int thread) {
  for (int r = 0; r < rounds; ++r) {
    // Each thread starts the mix at another family, so all of them overlap.
    for (int step = 0; step < 4; ++step) {
      switch ((thread + r + step) % 4) {
        case 0:
          digest_round(thread);
          break;
        case 1:
          cipher_round(thread);
          break;
        case 2:
          rsa_round(thread);
          break;
        default:
          sm2_round(thread);
          break;
      }
    }
  }
}

#if defined(_WIN32)
DWORD WINAPI thread_main(void *arg) {
  run_thread(static_cast<int>(reinterpret_cast<std::intptr_t>(arg)));
  return 0;
}
#else
void *thread_main(void *arg) {
  run_thread(static_cast<int>(reinterpret_cast<std::intptr_t>(arg)));
  return nullptr;
}
#endif

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) rounds = std::atoi(argv[1]);
  if (rounds < 1) rounds = 1;
  HbLibrary lib;
  if (!hb_library_open(&lib, HB_STRESS_LIBRARY)) {
    std::fprintf(stderr, "stress: cannot load %s\n", HB_STRESS_LIBRARY);
    return 2;
  }
  Exports &x = exports;
  x.aes_ecb = find<decltype(&AES_ECB)>(lib, "AES_ECB");
  x.aes_cbc = find<decltype(&AES_CBC)>(lib, "AES_CBC");
  x.des_ecb = find<decltype(&DES_ECB)>(lib, "DES_ECB");
  x.des_cbc = find<decltype(&DES_CBC)>(lib, "DES_CBC");
  x.sm4_ecb = find<decltype(&SM4_ECB)>(lib, "SM4_ECB");
  x.sm4_cbc = find<decltype(&SM4_CBC)>(lib, "SM4_CBC");
  x.rsa_public = find<decltype(&RSA_Public)>(lib, "RSA_Public");
  x.rsa_private = find<decltype(&RSA_Private)>(lib, "RSA_Private");
  x.rsa_generate = find<decltype(&RSA_GenerateKeys)>(lib, "RSA_GenerateKeys");
  x.sm2_generate = find<decltype(&SM2_GenerateKeys)>(lib, "SM2_GenerateKeys");
  x.sm2_sign = find<decltype(&SM2_Sign)>(lib, "SM2_Sign");
  x.sm2_verify = find<decltype(&SM2_Verify)>(lib, "SM2_Verify");
  x.sm2_encrypt = find<decltype(&SM2_PublicEncrypt)>(lib, "SM2_PublicEncrypt");
  x.sm2_decrypt = find<decltype(&SM2_PrivateDecrypt)>(lib, "SM2_PrivateDecrypt");
  x.sm2_public = find<decltype(&SM2_CalcPublicKey)>(lib, "SM2_CalcPublicKey");
  using Init = intptr_t (*)();
  using Update = int (*)(intptr_t, const unsigned char *, unsigned int);
  using Final = int (*)(intptr_t, unsigned char *);
  const struct {
    const char *init, *update, *final;
    std::size_t length;
  } names[7] = {
      {"MD5_Init", "MD5_Update", "MD5_Final", 16},
      {"SHA1_Init", "SHA1_Update", "SHA1_Final", 20},
      {"SHA224_Init", "SHA224_Update", "SHA224_Final", 28},
      {"_SHA256_Init", "SHA256_Update", "SHA256_Final", 32},
      {"SHA384_Init", "SHA384_Update", "SHA384_Final", 48},
      {"SHA512_Init", "SHA512_Update", "SHA512_Final", 64},
      {"SM3_Init", "SM3_Update", "SM3_Final", 32},
  };
  for (int d = 0; d < 7; ++d)
    x.digests[d] = {names[d].init, find<Init>(lib, names[d].init),
                    find<Update>(lib, names[d].update), find<Final>(lib, names[d].final),
                    names[d].length};
  if (!prepare()) {
    std::fprintf(stderr, "stress: the single-threaded results could not be made\n");
    return 1;
  }

#if defined(_WIN32)
  HANDLE threads[thread_count];
  for (int t = 0; t < thread_count; ++t) {
    threads[t] = CreateThread(nullptr, 0, thread_main,
                              reinterpret_cast<void *>(static_cast<std::intptr_t>(t)), 0, nullptr);
    if (threads[t] == nullptr) return 2;
  }
  WaitForMultipleObjects(thread_count, threads, TRUE, INFINITE);
  for (HANDLE h : threads) CloseHandle(h);
#else
  pthread_t threads[thread_count];
  for (int t = 0; t < thread_count; ++t) {
    if (pthread_create(&threads[t], nullptr, thread_main,
                       reinterpret_cast<void *>(static_cast<std::intptr_t>(t))) != 0)
      return 2;
  }
  for (pthread_t t : threads) pthread_join(t, nullptr);
#endif
  hb_library_close(&lib);
  const int failed = failures.load();
  std::printf("stress: %d threads x %d rounds, %d failed checks\n", thread_count, rounds, failed);
  return failed == 0 ? 0 : 1;
}
