// The rows of the bench: each is one call of the library's exports as a host
// makes it (ciphers: one call over the whole buffer, key set-up included;
// digests: Init, Update of the whole message, Final; SM2 and RSA: one
// operation). The same table runs natively against libhostbridge.so and, in
// the worker program, against either DLL under Wine, so that every column
// times the same work. Peers (OpenSSL, libgcrypt) give rows of the same
// names beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hb_library.h"
#include "hostbridge.h"

enum class RowKind : std::uint8_t { bytes, ops };

struct RowState;

struct BenchRow {
  const char *what;  // "aes128-ecb-enc", "sha512", "sm2-sign", "rsa-2048-private"
  RowKind kind;
  int size;   // bytes per call for byte rows; bits or 0 for operations
  int param;  // key length, direction, digest or bits, by row
  // One call; false when the library refused it.
  bool (*call)(RowState &, const BenchRow &);
};

// "what/size" for byte rows and RSA rows, "what" for the other operations.
std::string bench_row_name(const BenchRow &row);

// Every row of the table, in the order the table prints them.
const std::vector<BenchRow> &bench_rows();
// The row of that name; nullptr when there is none.
const BenchRow *bench_row_named(const std::string &name);

// The RSA key blocks of the bench (1024, 2048 and 4096 bits, e = 3), as the
// native side makes them with OpenSSL and hands them to the worker.
inline constexpr int bench_rsa_sizes[] = {1024, 2048, 4096};
inline constexpr std::size_t bench_rsa_block_bytes = HB_RSA_KEY_BLOCK_SIZE;

// The exports the rows call, resolved once, and the buffers and keys that
// the calls share.
struct RowState {
  hb_AES_ECB_fn aes_ecb = nullptr;
  hb_AES_CBC_fn aes_cbc = nullptr;
  hb_DES_ECB_fn des_ecb = nullptr;
  hb_DES_CBC_fn des_cbc = nullptr;
  hb_SM4_ECB_fn sm4_ecb = nullptr;
  hb_SM4_CBC_fn sm4_cbc = nullptr;
  struct Digest {
    hb_MD5_Init_fn init = nullptr;  // every Init has this type
    hb_MD5_Update_fn update = nullptr;
    hb_MD5_Final_fn final = nullptr;
  } digests[7];  // md5, sha1, sha224, sha256, sha384, sha512, sm3
  hb_SM2_GenerateKeys_fn sm2_generate = nullptr;
  hb_SM2_Sign_fn sm2_sign = nullptr;
  hb_SM2_Verify_fn sm2_verify = nullptr;
  hb_SM2_PublicEncrypt_fn sm2_encrypt = nullptr;
  hb_SM2_PrivateDecrypt_fn sm2_decrypt = nullptr;
  hb_SM2_CalcPBOCHash_fn sm2_hash = nullptr;
  hb_RSA_Public_fn rsa_public = nullptr;
  hb_RSA_Private_fn rsa_private = nullptr;
  hb_RSA_GenerateKeys_fn rsa_generate = nullptr;

  std::vector<std::uint8_t> in, out;
  std::uint8_t key[32] = {}, iv[16] = {};
  std::uint8_t sm2_keys[96] = {};  // public key, then private key
  std::uint8_t sm2_e[32] = {}, sm2_sig[64] = {}, sm2_cipher[128] = {};
  std::vector<std::uint8_t> rsa_blocks;  // one key block per bench_rsa_sizes entry
  std::vector<char> rsa_text;
};

// Resolves the exports of lib and sets up the buffers, the SM2 key, its
// signature and ciphertext; rsa_blocks as made by the caller (empty: the
// RSA rows fail). false when an export is missing.
bool row_state_open(RowState *state, const HbLibrary *lib, std::vector<std::uint8_t> rsa_blocks);

// A figure of calls: how many were made, in how much wall time, with how
// much CPU time summed over the threads that made them.
struct RowTiming {
  std::uint64_t calls = 0;
  double wall_seconds = 0, cpu_seconds = 0;
  bool ok = true;
};

// Calls the row for at least seconds (at least once) on this thread.
RowTiming row_time(RowState &state, const BenchRow &row, double seconds);
// The same on each of threads threads at once (each with a state of its
// own, copied from state), all started together; calls and CPU time summed.
RowTiming row_time_threads(const RowState &state, const BenchRow &row, int threads, double seconds);

// Welch's t of RSA_Private's time on the bench's 1024-bit key with the top
// eight bytes of DP and DQ cleared against the full key, measurements calls
// in random order (the comparison of ct_timing_bench.cpp, for the DLLs); 0
// without the key.
double row_private_exponent_t(RowState &state, int measurements);

// The rows that the thread-scaling part of the table times.
inline constexpr const char *bench_thread_rows[] = {"sm2-sign", "rsa-2048-private"};
inline constexpr int bench_thread_counts[] = {1, 2, 4, 8};
