/*
 * Builds the table of benchmark rows and times them. Each row pairs a size and a param with a
 * function that makes one call through the pointers in a RowState, so row_state_open must have
 * succeeded before any row is called. row_time repeats a row's call on the current thread, and
 * row_time_threads runs row_time on several threads, each with its own copy of the state. The
 * copies are needed because row functions write into the state's shared output buffers.
 */
#include "rows.h"

#include <random>

#include "welch.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The values are indexes: digest rows carry them in param, and RowState::digests, the export names
// in row_state_open and digest_names in make_rows must keep this order.
enum Digest { md5, sha1, sha224, sha256, sha384, sha512, sm3 };

// param of the cipher rows: key length times 2, plus 1 to encrypt.
constexpr int dir(int keylen, bool encrypt) { return 2 * keylen + (encrypt ? 1 : 0); }

// Undoes dir(): a param of 33 gives key length 33 / 2 = 16 and direction 33 & 1 = 1, encryption.
// The other cipher rows unpack it the same way. An export returning 0 counts as success.
bool aes_ecb(RowState &s, const BenchRow &r) {
  return s.aes_ecb(s.out.data(), s.in.data(), r.size, s.key, r.param / 2,
                   static_cast<unsigned char>(r.param & 1)) == 0;
}
bool aes_cbc(RowState &s, const BenchRow &r) {
  return s.aes_cbc(s.out.data(), s.in.data(), r.size, s.key, r.param / 2, s.iv,
                   static_cast<unsigned char>(r.param & 1)) == 0;
}
// Serves single and triple DES alike; the key length of 8 or 24 bytes tells the export which.
bool des_ecb(RowState &s, const BenchRow &r) {
  return s.des_ecb(s.out.data(), s.in.data(), r.size, s.key, r.param / 2,
                   static_cast<unsigned char>(r.param & 1)) == 0;
}
bool des_cbc(RowState &s, const BenchRow &r) {
  return s.des_cbc(s.out.data(), s.in.data(), r.size, s.key, r.param / 2, s.iv,
                   static_cast<unsigned char>(r.param & 1)) == 0;
}
// The SM4 exports take no key length, so only the direction bit of param is used.
bool sm4_ecb(RowState &s, const BenchRow &r) {
  return s.sm4_ecb(s.out.data(), s.in.data(), r.size, s.key,
                   static_cast<unsigned char>(r.param & 1)) == 0;
}
bool sm4_cbc(RowState &s, const BenchRow &r) {
  return s.sm4_cbc(s.out.data(), s.in.data(), r.size, s.key, s.iv,
                   static_cast<unsigned char>(r.param & 1)) == 0;
}

// Init, Update of the whole message, Final.
bool digest(RowState &s, const BenchRow &r) {
  const RowState::Digest &d = s.digests[r.param];
  const intptr_t h = d.init();
  if (h == 0) return false;
  // The result is kept rather than returned at once, so that final is still called on the handle
  // after a failed update.
  const bool updated = d.update(h, s.in.data(), r.size) == 0;
  // Final reports success with any value from 0 up, unlike init, where 0 is the failure, and
  // update, where only 0 is success.
  return d.final(h, s.out.data()) >= 0 && updated;
}

bool sm2_sign(RowState &s, const BenchRow &) {
  unsigned char sig[64];
  // sm2_keys holds the 64-byte public key first, so the private key starts at offset 64.
  return s.sm2_sign(s.sm2_e, 32, s.sm2_keys + 64, sig) == 0;
}
bool sm2_verify(RowState &s, const BenchRow &) {
  return s.sm2_verify(s.sm2_e, 32, s.sm2_sig, s.sm2_keys) == 0;
}
bool sm2_encrypt(RowState &s, const BenchRow &) {
  unsigned char c[128];
  // Success is the ciphertext length: for a 32-byte message 64 bytes of curve point, 32 of data
  // and 32 of hash, 128 together.
  return s.sm2_encrypt(s.in.data(), 32, s.sm2_keys, HB_SM2_MODE_C1C2C3, c) == 128;
}
bool sm2_decrypt(RowState &s, const BenchRow &) {
  unsigned char c[128], m[32];
  // Decrypts a copy, so the stored ciphertext stays the same for every call whatever happens to
  // the buffer.
  std::memcpy(c, s.sm2_cipher, sizeof c);
  return s.sm2_decrypt(c, 128, s.sm2_keys + 64, m) >= 0;
}
bool sm2_keygen(RowState &s, const BenchRow &) {
  // The new pair goes to a local buffer: replacing s.sm2_keys would leave the stored signature and
  // ciphertext without their key.
  unsigned char k[96];
  return s.sm2_generate(k) == 0;
}
bool sm2_hash(RowState &s, const BenchRow &) {
  static const unsigned char id[16] = {'1', '2', '3', '4', '5', '6', '7', '8',
                                       '1', '2', '3', '4', '5', '6', '7', '8'};
  unsigned char out[32];
  return s.sm2_hash(s.sm2_keys, s.in.data(), 32, id, 16, out) == 0;
}

// Finds the key block for a size by its place in bench_rsa_sizes: 2048 has index 1, so at least
// two blocks must be present and the second is returned. Gives nullptr for a size not listed or
// when rsa_blocks is too short, which makes the RSA rows fail instead of reading past the end.
const std::uint8_t *rsa_block(const RowState &s, int bits) {
  for (std::size_t i = 0; i < std::size(bench_rsa_sizes); ++i)
    if (bench_rsa_sizes[i] == bits && s.rsa_blocks.size() >= (i + 1) * bench_rsa_block_bytes)
      return s.rsa_blocks.data() + i * bench_rsa_block_bytes;
  return nullptr;
}
// The input of the RSA rows: below N, whose top bit is set.
bool rsa_op(RowState &s, const BenchRow &r) {
  const std::uint8_t *block = rsa_block(s, r.size);
  if (block == nullptr) return false;
  // One function serves both directions; param 1 selects the private export and 0 the public one,
  // on the same input and key block.
  return (r.param ? s.rsa_private : s.rsa_public)(s.out.data(), s.in.data(), r.size, block) == 0;
}
bool rsa_keygen(RowState &s, const BenchRow &r) {
  return s.rsa_generate(r.size, s.rsa_text.data()) == 0;
}

// Builds the table in its final order: 14 ciphers and 7 digests at three sizes each, 6 SM2
// operations, private and public RSA at three sizes, and two key generations, 77 rows in all.
std::vector<BenchRow> make_rows() {
  std::vector<BenchRow> rows;
  // All multiples of 16, so that each buffer is a whole number of blocks for the 8-byte and the
  // 16-byte ciphers.
  const int sizes[] = {16, 1024, 65536};
  struct Cipher {
    const char *what;
    bool (*call)(RowState &, const BenchRow &);
    int keylen;
    bool encrypt;
  };
  const Cipher ciphers[] = {
      {"aes128-ecb-enc", aes_ecb, 16, true}, {"aes128-ecb-dec", aes_ecb, 16, false},
      {"aes128-cbc-enc", aes_cbc, 16, true}, {"aes128-cbc-dec", aes_cbc, 16, false},
      {"aes256-cbc-enc", aes_cbc, 32, true}, {"des-ecb-enc", des_ecb, 8, true},
      {"des-cbc-enc", des_cbc, 8, true},     {"3des-ecb-enc", des_ecb, 24, true},
      {"3des-cbc-enc", des_cbc, 24, true},   {"3des-cbc-dec", des_cbc, 24, false},
      {"sm4-ecb-enc", sm4_ecb, 16, true},    {"sm4-ecb-dec", sm4_ecb, 16, false},
      {"sm4-cbc-enc", sm4_cbc, 16, true},    {"sm4-cbc-dec", sm4_cbc, 16, false},
  };
  for (const Cipher &c : ciphers)
    for (int size : sizes)
      rows.push_back({c.what, RowKind::bytes, size, dir(c.keylen, c.encrypt), c.call});
  const char *digest_names[] = {"md5", "sha1", "sha224", "sha256", "sha384", "sha512", "sm3"};
  // The digest number becomes param, by which digest() picks its three exports.
  for (int d = md5; d <= sm3; ++d)
    for (int size : {64, 1024, 65536})
      rows.push_back({digest_names[d], RowKind::bytes, size, d, digest});
  const BenchRow sm2[] = {{"sm2-sign", RowKind::ops, 0, 0, sm2_sign},
                          {"sm2-verify", RowKind::ops, 0, 0, sm2_verify},
                          {"sm2-encrypt", RowKind::ops, 0, 0, sm2_encrypt},
                          {"sm2-decrypt", RowKind::ops, 0, 0, sm2_decrypt},
                          {"sm2-keygen", RowKind::ops, 0, 0, sm2_keygen},
                          {"sm2-hash", RowKind::ops, 0, 0, sm2_hash}};
  rows.insert(rows.end(), std::begin(sm2), std::end(sm2));
  for (int bits : bench_rsa_sizes) {
    rows.push_back({"rsa-private", RowKind::ops, bits, 1, rsa_op});
    rows.push_back({"rsa-public", RowKind::ops, bits, 0, rsa_op});
  }
  for (int bits : {1024, 2048})
    rows.push_back({"rsa-keygen-e3", RowKind::ops, bits, 0, rsa_keygen});
  return rows;
}

// CPU time used so far by the calling thread alone; callers take the difference of two readings on
// the same thread.
double thread_cpu_seconds() {
#if defined(_WIN32)
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  // FILETIME splits a 64-bit count of 100 ns units into two halves. Joined and multiplied by 1e-7
  // they give seconds: 10,000,000 units are 1 s.
  auto ticks = [](const FILETIME &t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
#else
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

}  // namespace

// Builds the name used for display and lookup, such as "aes128-ecb-enc/1024". SM2 rows have size 0
// and keep their plain name.
std::string bench_row_name(const BenchRow &row) {
  if (row.kind == RowKind::bytes) return std::string(row.what) + "/" + std::to_string(row.size);
  if (row.size != 0) {
    // "rsa-private" at 2048 bits: "rsa-2048-private"; key generation: "rsa-keygen-e3/1024".
    const std::string what = row.what;
    if (what == "rsa-keygen-e3") return what + "/" + std::to_string(row.size);
    // substr(3) drops the leading "rsa" and keeps "-private", so the size lands in the middle.
    return "rsa-" + std::to_string(row.size) + what.substr(3);
  }
  return row.what;
}

// Built at the first call and unchanged afterwards, so pointers to its rows stay valid for the
// rest of the run; the benchmark entries rely on that.
const std::vector<BenchRow> &bench_rows() {
  static const std::vector<BenchRow> rows = make_rows();
  return rows;
}

// Compares printed names, which include the size: "rsa-2048-private" is found, "rsa-private" is
// not.
const BenchRow *bench_row_named(const std::string &name) {
  for (const BenchRow &r : bench_rows())
    if (bench_row_name(r) == name) return &r;
  return nullptr;
}

bool row_state_open(RowState *s, const HbLibrary *lib, std::vector<std::uint8_t> rsa_blocks) {
  s->aes_ecb = hb_library_function<hb_AES_ECB_fn>(lib, "AES_ECB");
  s->aes_cbc = hb_library_function<hb_AES_CBC_fn>(lib, "AES_CBC");
  s->des_ecb = hb_library_function<hb_DES_ECB_fn>(lib, "DES_ECB");
  s->des_cbc = hb_library_function<hb_DES_CBC_fn>(lib, "DES_CBC");
  s->sm4_ecb = hb_library_function<hb_SM4_ECB_fn>(lib, "SM4_ECB");
  s->sm4_cbc = hb_library_function<hb_SM4_CBC_fn>(lib, "SM4_CBC");
  // Rows in the order of the Digest enum. One export, "_SHA256_Init", carries a leading
  // underscore; the strings have to match the library's exports exactly.
  const char *const names[7][3] = {{"MD5_Init", "MD5_Update", "MD5_Final"},
                                   {"SHA1_Init", "SHA1_Update", "SHA1_Final"},
                                   {"SHA224_Init", "SHA224_Update", "SHA224_Final"},
                                   {"_SHA256_Init", "SHA256_Update", "SHA256_Final"},
                                   {"SHA384_Init", "SHA384_Update", "SHA384_Final"},
                                   {"SHA512_Init", "SHA512_Update", "SHA512_Final"},
                                   {"SM3_Init", "SM3_Update", "SM3_Final"}};
  bool all = true;
  for (int d = 0; d < 7; ++d) {
    // The MD5 function types stand for all seven digests, which relies on their exports sharing
    // one signature.
    s->digests[d].init = hb_library_function<hb_MD5_Init_fn>(lib, names[d][0]);
    s->digests[d].update = hb_library_function<hb_MD5_Update_fn>(lib, names[d][1]);
    s->digests[d].final = hb_library_function<hb_MD5_Final_fn>(lib, names[d][2]);
    all = all && s->digests[d].init && s->digests[d].update && s->digests[d].final;
  }
  s->sm2_generate = hb_library_function<hb_SM2_GenerateKeys_fn>(lib, "SM2_GenerateKeys");
  s->sm2_sign = hb_library_function<hb_SM2_Sign_fn>(lib, "SM2_Sign");
  s->sm2_verify = hb_library_function<hb_SM2_Verify_fn>(lib, "SM2_Verify");
  s->sm2_encrypt = hb_library_function<hb_SM2_PublicEncrypt_fn>(lib, "SM2_PublicEncrypt");
  s->sm2_decrypt = hb_library_function<hb_SM2_PrivateDecrypt_fn>(lib, "SM2_PrivateDecrypt");
  s->sm2_hash = hb_library_function<hb_SM2_CalcPBOCHash_fn>(lib, "SM2_CalcPBOCHash");
  s->rsa_public = hb_library_function<hb_RSA_Public_fn>(lib, "RSA_Public");
  s->rsa_private = hb_library_function<hb_RSA_Private_fn>(lib, "RSA_Private");
  s->rsa_generate = hb_library_function<hb_RSA_GenerateKeys_fn>(lib, "RSA_GenerateKeys");
  all = all && s->aes_ecb && s->aes_cbc && s->des_ecb && s->des_cbc && s->sm4_ecb && s->sm4_cbc &&
        s->sm2_generate && s->sm2_sign && s->sm2_verify && s->sm2_encrypt && s->sm2_decrypt &&
        s->sm2_hash && s->rsa_public && s->rsa_private && s->rsa_generate;
  // Leaves before anything is called, as the set-up below goes through the pointers just resolved.
  if (!all) return false;

  // As long as the largest byte row; a bigger size in make_rows needs a bigger buffer here and for
  // out.
  s->in.assign(65536, 0);
  for (std::size_t i = 0; i < s->in.size(); ++i) s->in[i] = static_cast<std::uint8_t>(i * 131 + 7);
  s->in[0] = 0x12;  // the RSA input: below every modulus, whose top bit is set
  s->out.assign(65536 + 128, 0);
  for (int i = 0; i < 32; ++i) s->key[i] = static_cast<std::uint8_t>(i + 1);
  for (int i = 0; i < 32; ++i) s->sm2_e[i] = static_cast<std::uint8_t>(i * 7 + 1);
  s->rsa_blocks = std::move(rsa_blocks);
  s->rsa_text.assign(HB_RSA_KEY_TEXT_MAX, 0);
  // The order matters: the signature and the ciphertext are made with the key pair from the first
  // call, and && stops at the first failure. So false can also mean that one of these calls
  // failed.
  return s->sm2_generate(s->sm2_keys) == 0 &&
         s->sm2_sign(s->sm2_e, 32, s->sm2_keys + 64, s->sm2_sig) == 0 &&
         s->sm2_encrypt(s->in.data(), 32, s->sm2_keys, HB_SM2_MODE_C1C2C3, s->sm2_cipher) == 128;
}

// Measures wall time and this thread's CPU time around repeated calls. The clock is read after
// each call, so that reading is part of the figure and weighs most on the shortest rows.
RowTiming row_time(RowState &state, const BenchRow &row, double seconds) {
  RowTiming t;
  const double cpu0 = thread_cpu_seconds();
  const auto start = Clock::now();
  do {
    // The call stands first in the &&, so it is still made after an earlier failure; one failure
    // leaves ok false for good.
    t.ok = row.call(state, row) && t.ok;
    ++t.calls;
    t.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (t.wall_seconds < seconds);
  t.cpu_seconds = thread_cpu_seconds() - cpu0;
  return t;
}

RowTiming row_time_threads(const RowState &state, const BenchRow &row, int threads,
                           double seconds) {
  // Copying a RowState duplicates its vectors and arrays, so the threads share no buffers, only
  // the exports behind the pointers.
  std::vector<RowState> states(static_cast<std::size_t>(threads), state);
  std::vector<RowTiming> each(static_cast<std::size_t>(threads));
  // A starting gate: each thread adds itself and yields until all have arrived, so that none times
  // its calls while others are still being created.
  std::atomic<int> ready{0};
  std::vector<std::thread> pool;
  const auto start = Clock::now();
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();
      // Each thread writes only its own element, and the results are read after the joins, so no
      // lock is needed.
      each[static_cast<std::size_t>(i)] =
          row_time(states[static_cast<std::size_t>(i)], row, seconds);
    });
  }
  for (std::thread &t : pool) t.join();
  RowTiming total;
  // Runs from before the first thread was created to after the last join, so it is slightly longer
  // than the span each thread measured.
  total.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const RowTiming &t : each) {
    total.calls += t.calls;
    total.cpu_seconds += t.cpu_seconds;
    total.ok = total.ok && t.ok;
  }
  return total;
}

double row_private_exponent_t(RowState &state, int measurements) {
  const std::uint8_t *full = rsa_block(state, 1024);
  if (full == nullptr) return 0;
  // Class 0 is the block with shortened exponents, class 1 an unchanged copy. Both live in vectors
  // of their own, so the calls differ in the key data and not in how the block is held.
  const std::vector<unsigned char> blocks[2] = {
      short_exponent_block(std::vector<unsigned char>(full, full + bench_rsa_block_bytes),
                           HB_RSA_KEY_DP_OFFSET, HB_RSA_KEY_DQ_OFFSET, HB_RSA_KEY_DP_SIZE, 64),
      std::vector<unsigned char>(full, full + bench_rsa_block_bytes)};
  // The fixed seed gives the same order of classes in every run.
  std::mt19937_64 g(12345);
  std::vector<double> times[2];
  for (int i = 0; i < measurements; ++i) {
    // Choosing the class at random for each call spreads slow drifts, such as clock speed changes,
    // over both classes instead of letting them pass for a difference between the keys.
    const int cls = static_cast<int>(g() & 1);
    const auto t0 = Clock::now();
    (void)state.rsa_private(state.out.data(), state.in.data(), 1024, blocks[cls].data());
    const auto t1 = Clock::now();
    times[cls].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  return welch_t(times[0], times[1]);
}
