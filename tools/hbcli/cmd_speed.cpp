// hbcli speed: times the library's own exports, as loaded, the way a host
// calls them, and prints a plain table. Byte rates for the ciphers (one call
// over the whole buffer, key set-up included) and the digests (Update on an
// open context) at 16 bytes to 64 KiB; operations per second for SM2 and
// RSA. Each cell runs for the given time in five slices and shows the median
// slice, so that one interruption by another program does not set the figure.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cli.h"
#include "hostbridge.h"
#include "opts.h"
#include "progress.h"
#include "rsa_key_text.h"

namespace {

// Each size is a multiple of 16, so the ECB and CBC rows get whole blocks for both the 8-byte and
// the 16-byte ciphers. None may exceed speed_max_size, the length of the input buffer.
constexpr int speed_sizes[] = {16, 64, 256, 1024, 8192, 16384, 65536};
constexpr int speed_max_size = 65536;
// An odd number, so that the sorted slices have a true middle one: index 5 / 2 = 2.
constexpr int speed_slices = 5;

// Everything the timed calls share: the exports, buffers, keys.
struct SpeedState {
  const HbLibrary *lib = nullptr;
  // The output has 128 bytes to spare beyond the largest input. Every timed function that writes a
  // result uses this one buffer, and nothing reads it back.
  Bytes in = Bytes(speed_max_size), out = Bytes(speed_max_size + 128);
  // Long enough for the longest key in the table, AES-256; shorter ciphers use the first bytes of
  // it.
  std::uint8_t key[32] = {}, iv[16] = {};
  // SM2: public key then private key; a signature and a ciphertext of them.
  std::uint8_t sm2_keys[96] = {}, sm2_e[32] = {}, sm2_sig[64] = {}, sm2_cipher[128] = {};
  // Indexed by speed_rsa_slot. A block stays empty unless a selected row needs that size, and
  // speed_rsa treats an empty one as a refusal.
  Bytes rsa_block[3];  // 1024, 2048 and 4096 bits
};

// bytes rows run once per column size and print MB/s; ops rows run once, with size 0, and print
// calls per second.
enum class SpeedKind { bytes, ops };

// One line of the printed table. Both family and name select it on the command line. They must be
// lower case, because cmd_speed lowers the arguments and speed_selected compares exactly.
struct SpeedRow {
  const char *family;
  const char *name;
  SpeedKind kind;
  int param;  // key length, digest, direction or bits, by row
  // One call; false when the library refused it.
  bool (*call)(SpeedState &, const SpeedRow &, int size, std::intptr_t handle);
};

// Parameters packed per family: cipher key length times 2 plus the
// direction bit (1 encrypts).
constexpr int speed_dir(int keylen, bool encrypt) { return 2 * keylen + (encrypt ? 1 : 0); }

// The pattern of all the cipher rows: the export is looked up on the first call and kept in a
// static, so later calls time the cipher and not the lookup. The static keeps the first library it
// saw, which suits a run with one library. A missing export returns false, like a refused call.
bool speed_aes_ecb(SpeedState &s, const SpeedRow &r, int n, std::intptr_t) {
  static const auto fn = cli_function<decltype(&AES_ECB)>(s.lib, "AES_ECB");
  // Unpacks speed_dir: for a 16-byte key that encrypts, param is 33, so 33 / 2 = 16 and 33 & 1 =
  // 1.
  return fn && fn(s.out.data(), s.in.data(), n, s.key, r.param / 2, r.param & 1) == 0;
}
bool speed_aes_cbc(SpeedState &s, const SpeedRow &r, int n, std::intptr_t) {
  static const auto fn = cli_function<decltype(&AES_CBC)>(s.lib, "AES_CBC");
  return fn && fn(s.out.data(), s.in.data(), n, s.key, r.param / 2, s.iv, r.param & 1) == 0;
}
// Serves DES and 3DES alike; the key length of 8 or 24 bytes from param tells them apart.
bool speed_des_ecb(SpeedState &s, const SpeedRow &r, int n, std::intptr_t) {
  static const auto fn = cli_function<decltype(&DES_ECB)>(s.lib, "DES_ECB");
  return fn && fn(s.out.data(), s.in.data(), n, s.key, r.param / 2, r.param & 1) == 0;
}
bool speed_des_cbc(SpeedState &s, const SpeedRow &r, int n, std::intptr_t) {
  static const auto fn = cli_function<decltype(&DES_CBC)>(s.lib, "DES_CBC");
  return fn && fn(s.out.data(), s.in.data(), n, s.key, r.param / 2, s.iv, r.param & 1) == 0;
}
// SM4 has one key size and its export takes no length, so only the direction bit of param is used.
bool speed_sm4_ecb(SpeedState &s, const SpeedRow &r, int n, std::intptr_t) {
  static const auto fn = cli_function<decltype(&SM4_ECB)>(s.lib, "SM4_ECB");
  return fn && fn(s.out.data(), s.in.data(), n, s.key, r.param & 1) == 0;
}
bool speed_sm4_cbc(SpeedState &s, const SpeedRow &r, int n, std::intptr_t) {
  static const auto fn = cli_function<decltype(&SM4_CBC)>(s.lib, "SM4_CBC");
  return fn && fn(s.out.data(), s.in.data(), n, s.key, s.iv, r.param & 1) == 0;
}

// The digests by the name stem of their exports; param indexes this table.
struct SpeedDigest {
  // speed_cell looks up init and final once per cell; speed_digest looks up update, the only one
  // of the three that is timed. The strings are export names and must match exactly, including the
  // leading underscore of one of them.
  const char *init, *update, *final;
};
constexpr SpeedDigest speed_digests[] = {
    {"MD5_Init", "MD5_Update", "MD5_Final"},
    {"SHA1_Init", "SHA1_Update", "SHA1_Final"},
    {"SHA224_Init", "SHA224_Update", "SHA224_Final"},
    {"_SHA256_Init", "SHA256_Update", "SHA256_Final"},
    {"SHA384_Init", "SHA384_Update", "SHA384_Final"},
    {"SHA512_Init", "SHA512_Update", "SHA512_Final"},
    {"SM3_Init", "SM3_Update", "SM3_Final"},
};
using SpeedInitFn = decltype(&MD5_Init);
using SpeedUpdateFn = decltype(&MD5_Update);
using SpeedFinalFn = decltype(&MD5_Final);

// Adds n bytes to the context speed_cell opened. The context stays open for the whole cell, so
// padding and finalising are not part of the rate.
bool speed_digest(SpeedState &s, const SpeedRow &r, int n, std::intptr_t handle) {
  // One slot per digest. A single static pointer, as in the cipher functions, would keep the first
  // digest's Update and use it for the other rows too.
  static SpeedUpdateFn fns[std::size(speed_digests)] = {};
  SpeedUpdateFn &fn = fns[r.param];
  if (fn == nullptr) fn = cli_function<SpeedUpdateFn>(s.lib, speed_digests[r.param].update);
  return fn && fn(handle, s.in.data(), static_cast<unsigned>(n)) == 0;
}

// param picks the operation, 0 to 4 in the order of the rows. The public key is at the start of
// sm2_keys and the private key at offset 64.
bool speed_sm2(SpeedState &s, const SpeedRow &r, int, std::intptr_t) {
  static const auto sign = cli_function<decltype(&SM2_Sign)>(s.lib, "SM2_Sign");
  static const auto verify = cli_function<decltype(&SM2_Verify)>(s.lib, "SM2_Verify");
  static const auto encrypt =
      cli_function<decltype(&SM2_PublicEncrypt)>(s.lib, "SM2_PublicEncrypt");
  static const auto decrypt =
      cli_function<decltype(&SM2_PrivateDecrypt)>(s.lib, "SM2_PrivateDecrypt");
  static const auto keygen = cli_function<decltype(&SM2_GenerateKeys)>(s.lib, "SM2_GenerateKeys");
  switch (r.param) {
    case 0:
      return sign && sign(s.sm2_e, 32, s.sm2_keys + 64, s.out.data()) == 0;
    case 1:
      return verify && verify(s.sm2_e, 32, s.sm2_sig, s.sm2_keys) == 0;
    case 2:
      // Success is the ciphertext length here, not 0: 32 bytes of message and 96 more make 128.
      return encrypt && encrypt(s.sm2_e, 32, s.sm2_keys, 0, s.out.data()) == 128;
    case 3: {
      std::uint8_t cipher[128];  // decryption may rearrange its input
      // Each call starts from the ciphertext speed_prepare made; the small copy is timed along
      // with it.
      std::memcpy(cipher, s.sm2_cipher, sizeof cipher);
      return decrypt && decrypt(cipher, 128, s.sm2_keys + 64, s.out.data()) == 0;
    }
    default:
      // The new keys go to the scratch output and not to sm2_keys, which must go on matching the
      // stored signature and ciphertext.
      return keygen && keygen(s.out.data()) == 0;
  }
}

constexpr int speed_rsa_lengths[] = {1024, 2048, 4096};
// Must agree with the order of speed_rsa_lengths and with the index of need_rsa. Any value other
// than 1024 and 2048 lands in slot 2.
constexpr int speed_rsa_slot(int bits) { return bits == 1024 ? 0 : bits == 2048 ? 1 : 2; }

bool speed_rsa(SpeedState &s, const SpeedRow &r, int, std::intptr_t) {
  static const auto pub = cli_function<decltype(&RSA_Public)>(s.lib, "RSA_Public");
  static const auto priv = cli_function<decltype(&RSA_Private)>(s.lib, "RSA_Private");
  // Undoes speed_rsa_param: 4097 is 2048 bits with the public bit set, as 4097 / 2 = 2048 and 4097
  // & 1 = 1.
  const int bits = r.param / 2;
  const Bytes &block = s.rsa_block[speed_rsa_slot(bits)];
  // Keeps a missing key from reaching the library as an empty block.
  if (block.empty()) return false;
  // An input below N: the modulus's top byte is never zero, so a zero there
  // keeps the input below it.
  std::uint8_t *in = s.in.data();
  in[0] = 0;
  const auto fn = (r.param & 1) ? pub : priv;
  return fn && fn(s.out.data(), in, bits, block.data()) == 0;
}

constexpr int speed_rsa_param(int bits, bool is_public) { return 2 * bits + (is_public ? 1 : 0); }

// Rows print in this order. The bytes rows must stay together ahead of the ops rows, since each
// header is printed only once and a later bytes row would appear under ops/s. For digests the
// fourth value is the index into speed_digests.
constexpr SpeedRow speed_rows[] = {
    {"aes", "aes-128-ecb-enc", SpeedKind::bytes, speed_dir(16, true), speed_aes_ecb},
    {"aes", "aes-128-ecb-dec", SpeedKind::bytes, speed_dir(16, false), speed_aes_ecb},
    {"aes", "aes-128-cbc-enc", SpeedKind::bytes, speed_dir(16, true), speed_aes_cbc},
    {"aes", "aes-128-cbc-dec", SpeedKind::bytes, speed_dir(16, false), speed_aes_cbc},
    {"aes", "aes-256-ecb-enc", SpeedKind::bytes, speed_dir(32, true), speed_aes_ecb},
    {"aes", "aes-256-ecb-dec", SpeedKind::bytes, speed_dir(32, false), speed_aes_ecb},
    {"aes", "aes-256-cbc-enc", SpeedKind::bytes, speed_dir(32, true), speed_aes_cbc},
    {"aes", "aes-256-cbc-dec", SpeedKind::bytes, speed_dir(32, false), speed_aes_cbc},
    {"des", "des-ecb-enc", SpeedKind::bytes, speed_dir(8, true), speed_des_ecb},
    {"des", "des-ecb-dec", SpeedKind::bytes, speed_dir(8, false), speed_des_ecb},
    {"des", "des-cbc-enc", SpeedKind::bytes, speed_dir(8, true), speed_des_cbc},
    {"des", "des-cbc-dec", SpeedKind::bytes, speed_dir(8, false), speed_des_cbc},
    {"3des", "3des-ecb-enc", SpeedKind::bytes, speed_dir(24, true), speed_des_ecb},
    {"3des", "3des-ecb-dec", SpeedKind::bytes, speed_dir(24, false), speed_des_ecb},
    {"3des", "3des-cbc-enc", SpeedKind::bytes, speed_dir(24, true), speed_des_cbc},
    {"3des", "3des-cbc-dec", SpeedKind::bytes, speed_dir(24, false), speed_des_cbc},
    {"sm4", "sm4-ecb-enc", SpeedKind::bytes, speed_dir(16, true), speed_sm4_ecb},
    {"sm4", "sm4-ecb-dec", SpeedKind::bytes, speed_dir(16, false), speed_sm4_ecb},
    {"sm4", "sm4-cbc-enc", SpeedKind::bytes, speed_dir(16, true), speed_sm4_cbc},
    {"sm4", "sm4-cbc-dec", SpeedKind::bytes, speed_dir(16, false), speed_sm4_cbc},
    {"md5", "md5", SpeedKind::bytes, 0, speed_digest},
    {"sha1", "sha1", SpeedKind::bytes, 1, speed_digest},
    {"sha224", "sha224", SpeedKind::bytes, 2, speed_digest},
    {"sha256", "sha256", SpeedKind::bytes, 3, speed_digest},
    {"sha384", "sha384", SpeedKind::bytes, 4, speed_digest},
    {"sha512", "sha512", SpeedKind::bytes, 5, speed_digest},
    {"sm3", "sm3", SpeedKind::bytes, 6, speed_digest},
    {"sm2", "sm2-sign", SpeedKind::ops, 0, speed_sm2},
    {"sm2", "sm2-verify", SpeedKind::ops, 1, speed_sm2},
    {"sm2", "sm2-encrypt", SpeedKind::ops, 2, speed_sm2},
    {"sm2", "sm2-decrypt", SpeedKind::ops, 3, speed_sm2},
    {"sm2", "sm2-keygen", SpeedKind::ops, 4, speed_sm2},
    {"rsa", "rsa-1024-private", SpeedKind::ops, speed_rsa_param(1024, false), speed_rsa},
    {"rsa", "rsa-1024-public", SpeedKind::ops, speed_rsa_param(1024, true), speed_rsa},
    {"rsa", "rsa-2048-private", SpeedKind::ops, speed_rsa_param(2048, false), speed_rsa},
    {"rsa", "rsa-2048-public", SpeedKind::ops, speed_rsa_param(2048, true), speed_rsa},
    {"rsa", "rsa-4096-private", SpeedKind::ops, speed_rsa_param(4096, false), speed_rsa},
    {"rsa", "rsa-4096-public", SpeedKind::ops, speed_rsa_param(4096, true), speed_rsa},
};

using Clock = std::chrono::steady_clock;

// Calls per second of one cell: the median of the slices. 0 when the
// library refused a call.
double speed_cell(SpeedState &s, const SpeedRow &r, int size, double seconds) {
  // Stays 0 for rows that are not digests; they ignore it, and the clean-up below is skipped.
  std::intptr_t handle = 0;
  // Digest rows are recognised by their call function, so a digest row must use speed_digest to
  // get a context. A context that cannot be opened makes the cell 0, like a refused call.
  if (r.call == speed_digest) {
    const auto init = cli_function<SpeedInitFn>(s.lib, speed_digests[r.param].init);
    if (init == nullptr || (handle = init()) == 0) return 0;
  }
  double rates[speed_slices];
  bool ok = true;
  // With the default of 1 second a slice lasts 0.2 s.
  const auto slice = std::chrono::duration<double>(seconds / speed_slices);
  // A refusal ends the loop with the later rates unset, which is why ok is tested before they are
  // sorted.
  for (int k = 0; k < speed_slices && ok; ++k) {
    long calls = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point now = start;
    // One call first, then batches that grow while a batch takes less than
    // a sixteenth of the slice: a slice overruns by at most that much (or
    // by one call, where one call is slower than the slice).
    long batch = 1;
    do {
      const Clock::time_point batch_start = now;
      for (long i = 0; i < batch && ok; ++i) ok = r.call(s, r, size, handle);
      // Adds the full batch even when a call in it was refused; that count is never used, because
      // the cell then returns 0.
      calls += batch;
      now = Clock::now();
      // With a slice of 0.2 s the batch doubles while it takes under 12.5 ms, up to 2^20 calls.
      // Reading the clock once per batch keeps its cost out of the rate of very short calls.
      if ((now - batch_start) * 16 < slice && batch < (1L << 20)) batch *= 2;
    } while (ok && now - start < slice);
    // Divides by the time that really passed, not the planned slice, so an overrun does not raise
    // the rate.
    rates[k] = static_cast<double>(calls) / std::chrono::duration<double>(now - start).count();
  }
  // Closes the context after a refusal as well. The digest is thrown away; 64 bytes hold the
  // longest one, SHA-512.
  if (handle != 0) {
    std::uint8_t digest[64];
    if (const auto fin = cli_function<SpeedFinalFn>(s.lib, speed_digests[r.param].final))
      (void)fin(handle, digest);
  }
  if (!ok) return 0;
  std::sort(rates, rates + speed_slices);
  // The middle of five: slices of 40, 99, 100, 101 and 102 give 100, whereas their mean would be
  // 88.4.
  return rates[speed_slices / 2];
}

// The keys and inputs the rows need, made with the library itself.
// need_rsa[i]: a row of speed_rsa_lengths[i] bits is selected.
bool speed_prepare(SpeedState &s, bool need_sm2, const bool need_rsa[3]) {
  // A fixed pattern, so that each run works on the same bytes: 7, 138, 13 and so on, modulo 256.
  for (int i = 0; i < speed_max_size; ++i) s.in[i] = static_cast<std::uint8_t>(i * 131 + 7);
  // Bytes 1 to 32. The three 8-byte parts that 3DES uses differ; equal ones would reduce it to
  // single DES.
  for (int i = 0; i < 32; ++i) s.key[i] = static_cast<std::uint8_t>(i + 1);
  for (int i = 0; i < 32; ++i) s.sm2_e[i] = static_cast<std::uint8_t>(i * 7 + 1);
  if (need_sm2) {
    const auto keygen = cli_function<decltype(&SM2_GenerateKeys)>(s.lib, "SM2_GenerateKeys");
    const auto sign = cli_function<decltype(&SM2_Sign)>(s.lib, "SM2_Sign");
    const auto encrypt = cli_function<decltype(&SM2_PublicEncrypt)>(s.lib, "SM2_PublicEncrypt");
    // The order matters: the signature and the ciphertext are made with the keys from the first
    // call, and || stops at the first failure.
    if (!keygen || !sign || !encrypt || keygen(s.sm2_keys) != 0 ||
        sign(s.sm2_e, 32, s.sm2_keys + 64, s.sm2_sig) != 0 ||
        encrypt(s.sm2_e, 32, s.sm2_keys, 0, s.sm2_cipher) != 128)
      return false;
  }
  // A missing export is not an error yet. It counts only when a selected row needs an RSA key, so
  // the other rows can still run.
  const auto gen = cli_function<decltype(&RSA_GenerateKeys)>(s.lib, "RSA_GenerateKeys");
  for (int bits : speed_rsa_lengths) {
    // Makes only the sizes in use, since generating a long RSA key can take a noticeable time.
    if (!need_rsa[speed_rsa_slot(bits)]) continue;
    std::vector<char> text(HB_RSA_KEY_TEXT_MAX);
    const std::string what = "making an RSA key of " + std::to_string(bits) + " bits";
    if (!gen || progress_while(what.c_str(), [&] { return gen(bits, text.data()); }) != 0 ||
        !rsa_key_block_from_text(text.data(), &s.rsa_block[speed_rsa_slot(bits)]))
      return false;
  }
  return true;
}

// No names selects the whole table. A family name selects all its rows, so "aes" runs eight of
// them and "aes-128-ecb-enc" one.
bool speed_selected(const SpeedRow &r, const std::vector<std::string> &names) {
  if (names.empty()) return true;
  for (const std::string &n : names)
    if (n == r.family || n == r.name) return true;
  return false;
}

void speed_size_label(int size, char *label, std::size_t room) {
  // Only whole KiB are shortened: 8192 becomes "8 KiB", while 1040 stays "1040 B".
  if (size >= 1024 && size % 1024 == 0)
    std::snprintf(label, room, "%d KiB", size / 1024);
  else
    std::snprintf(label, room, "%d B", size);
}

}  // namespace

// Checks all arguments first, then makes the keys the chosen rows need, then measures and prints
// row by row. A mistyped argument is thus reported before any slow work starts.
int cmd_speed(const HbLibrary *lib, int argc, char **argv) {
  Opts o;
  if (const int st = opts_command(argc, argv, {{"seconds", nullptr, true}, {"size", nullptr, true}},
                                  "speed", &o);
      st != opts_go_on)
    return st;
  // The byte sizes of the table's columns: all, or the one --size names.
  std::vector<int> sizes(std::begin(speed_sizes), std::end(speed_sizes));
  if (const char *text = o.get("size")) {
    long size = 0;
    // The same two rules the built-in sizes keep: whole 16-byte blocks, and no more than the input
    // buffer holds. 100 is refused because 100 % 16 is 4.
    if (!cli_parse_int(text, 16, speed_max_size, &size) || size % 16 != 0)
      return cli_usage("bad --size '%s': a multiple of 16 bytes from 16 to %d", text,
                       speed_max_size);
    sizes.assign(1, static_cast<int>(size));
  }
  // Seconds per cell, not for the whole run: a bytes row with all seven columns takes about 7
  // seconds by default.
  double seconds = 1;
  if (const char *text = o.get("seconds")) {
    char *end = nullptr;
    seconds = std::strtod(text, &end);
    // Written as !(seconds > 0) so that "nan", which strtod accepts, is refused too; "inf" fails
    // the upper limit.
    if (end == text || *end != 0 || !(seconds > 0) || seconds > 3600)
      return cli_usage("bad --seconds '%s': a number of seconds above 0, at most 3600", text);
  }
  std::vector<std::string> names;
  for (const char *arg : o.args) {
    bool known = false;
    for (const SpeedRow &r : speed_rows)
      known = known || cli_equal_nocase(arg, r.family) || cli_equal_nocase(arg, r.name);
    if (!known) return cli_usage("unknown algorithm '%s' (hbcli speed --help lists them)", arg);
    std::string name(arg);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF. A name given twice does no harm, as the loops below go over the table and not over
    // the names.
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(name);
  }

  SpeedState s;
  s.lib = lib;
  bool need_sm2 = false, need_rsa[3] = {false, false, false};
  // Collects which keys are needed before making any, so that "speed md5" generates none.
  for (const SpeedRow &r : speed_rows) {
    if (!speed_selected(r, names)) continue;
    need_sm2 = need_sm2 || r.call == speed_sm2;
    if (r.call == speed_rsa) need_rsa[speed_rsa_slot(r.param / 2)] = true;
  }
  // Called even when no key is needed, because it also fills the input buffer and the symmetric
  // key.
  if (!speed_prepare(s, need_sm2, need_rsa)) {
    std::fprintf(stderr, "speed: the library could not make the keys\n");
    return 1;
  }

  // Becomes 1 once a cell comes out as 0, but the remaining cells still run and the table is
  // completed.
  int status = 0;
  bool bytes_header = false, ops_header = false;
  for (const SpeedRow &r : speed_rows) {
    if (!speed_selected(r, names)) continue;
    if (r.kind == SpeedKind::bytes) {
      if (!bytes_header) {
        std::printf("%-18s", "MB/s");
        for (int size : sizes) {
          char label[16];
          speed_size_label(size, label, sizeof label);
          std::printf(" %10s", label);
        }
        std::printf("\n");
        bytes_header = true;
      }
      std::printf("%-18s", r.name);
      for (int size : sizes) {
        const double rate = speed_cell(s, r, size, seconds);
        if (rate == 0) status = 1;
        // Calls per second times bytes per call, in units of 10^6 bytes: 1000 calls of 65536 bytes
        // show as 65.54.
        std::printf(" %10.2f", rate * size / 1e6);
        // Each figure appears as soon as it is measured, since the line is not finished until the
        // last column.
        std::fflush(stdout);
      }
      std::printf("\n");
    } else {
      if (!ops_header) {
        // The blank line separates the two tables and is left out when no bytes row was printed.
        std::printf("%sops/s\n", bytes_header ? "\n" : "");
        ops_header = true;
      }
      const double rate = speed_cell(s, r, 0, seconds);
      if (rate == 0) status = 1;
      std::printf("%-18s %10.1f\n", r.name, rate);
    }
    std::fflush(stdout);
  }
  if (status != 0) std::fprintf(stderr, "speed: the library refused a call (shown as 0)\n");
  return status;
}
