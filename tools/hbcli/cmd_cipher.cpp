// hbcli aes|des|sm4 ecb|cbc -e|-d --key HEX [--iv HEX] [--pad] [--in FILE]
//                           [--out FILE] [HEXDATA]
//
// The input streams through the export in fixed chunks; CBC continues each
// chunk from the last ciphertext block of the one before, so the result is
// that of one call over the whole input.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli.h"
#include "hostbridge.h"
#include "opts.h"
#include "progress.h"
#include "stream.h"

namespace {

enum class Cipher { aes, des, sm4 };

struct CipherInfo {
  const char *name;
  Cipher cipher;
  const char *ecb_export, *cbc_export;
  std::size_t block;
  int key_lengths[3];  // 0: unused
  const char *key_text;
};

constexpr CipherInfo ciphers[] = {
    {"aes", Cipher::aes, "AES_ECB", "AES_CBC", HB_AES_BLOCK_SIZE, {16, 24, 32}, "16, 24 or 32"},
    {"des", Cipher::des, "DES_ECB", "DES_CBC", HB_DES_BLOCK_SIZE, {8, 16, 24}, "8, 16 or 24"},
    {"sm4", Cipher::sm4, "SM4_ECB", "SM4_CBC", HB_SM4_BLOCK_SIZE, {16, 0, 0}, "16"},
};

// A multiple of every block size, large enough that the calls cost little.
constexpr std::size_t chunk_size = 1 << 16;

struct Job {
  const CipherInfo *info = nullptr;
  bool cbc = false;
  bool encrypt = false;
  bool pad = false;
  Bytes key, iv;
  void *fn = nullptr;
};

// One export call, in place; the chaining value moves on to the chunk's last
// ciphertext block.
int run_chunk(Job *job, std::uint8_t *data, std::size_t n) {
  const int len = static_cast<int>(n);
  const int keylen = static_cast<int>(job->key.size());
  const unsigned char flag = job->encrypt ? 1 : 0;
  std::uint8_t last_in[16];
  if (job->cbc && !job->encrypt)
    std::memcpy(last_in, data + n - job->info->block, job->info->block);
  int rc;
  if (job->info->cipher == Cipher::sm4) {
    rc = job->cbc
             ? reinterpret_cast<hb_SM4_CBC_fn>(job->fn)(data, data, len, job->key.data(),
                                                        job->iv.data(), flag)
             : reinterpret_cast<hb_SM4_ECB_fn>(job->fn)(data, data, len, job->key.data(), flag);
  } else if (job->cbc) {
    rc = reinterpret_cast<hb_AES_CBC_fn>(job->fn)(data, data, len, job->key.data(), keylen,
                                                  job->iv.data(), flag);
  } else {
    rc = reinterpret_cast<hb_AES_ECB_fn>(job->fn)(data, data, len, job->key.data(), keylen, flag);
  }
  if (rc == 0 && job->cbc)
    std::memcpy(job->iv.data(), job->encrypt ? data + n - job->info->block : last_in,
                job->info->block);
  return rc;
}

const char *export_name(const Job &job) {
  return job.cbc ? job.info->cbc_export : job.info->ecb_export;
}

int not_whole_blocks(const Job &job, std::uint64_t total) {
  return cli_fail("the input is %llu bytes, not a multiple of the %zu-byte block (--pad pads it)",
                  static_cast<unsigned long long>(total), job.info->block);
}

// The last piece (n bytes, fewer than a chunk plus a block; room for one
// more block) with the padding rule; *out_n is what is to be written.
int finish(Job *job, std::uint8_t *data, std::size_t n, std::uint64_t total, std::size_t *out_n) {
  const std::size_t block = job->info->block;
  *out_n = 0;
  if (job->encrypt && job->pad) {
    const std::size_t fill = block - n % block;
    std::memset(data + n, static_cast<int>(fill), fill);
    n += fill;
  } else if (n % block != 0) {
    return not_whole_blocks(*job, total);
  }
  if (n == 0) {
    if (job->pad)
      return cli_fail("the input is empty: a padded ciphertext holds at least one block");
    return cli_ok;
  }
  const int rc = run_chunk(job, data, n);
  if (rc != 0) return cli_report(export_name(*job), rc);
  if (!job->encrypt && job->pad) {
    const std::size_t fill = data[n - 1];
    bool good = fill >= 1 && fill <= block;
    for (std::size_t i = 0; good && i < fill; ++i) good = data[n - 1 - i] == fill;
    if (!good)
      return cli_fail(
          "bad padding: the last block does not end in PKCS#7 padding (wrong key or IV, or not "
          "padded)");
    n -= fill;
  }
  *out_n = n;
  return cli_ok;
}

int stream_cipher(Job *job, Stream *in, Stream *out) {
  // Two chunks: the one being worked on and the one after it, so that the
  // last piece of the input is known when it comes.
  std::unique_ptr<std::uint8_t[]> a(new std::uint8_t[chunk_size + 16]);
  std::unique_ptr<std::uint8_t[]> b(new std::uint8_t[chunk_size + 16]);
  Progress progress;
  progress_start(&progress);
  std::size_t n = stream_read(in, a.get(), chunk_size);
  std::uint64_t total = n;
  int status = cli_ok;
  while (!in->failed && n == chunk_size) {
    const std::size_t next = stream_read(in, b.get(), chunk_size);
    if (in->failed) break;
    total += next;
    if (next == 0) break;
    // Decryption with padding keeps the whole last piece for finish().
    const int rc = run_chunk(job, a.get(), n);
    if (rc != 0) {
      status = cli_report(export_name(*job), rc);
      break;
    }
    if (!stream_write(out, a.get(), n)) break;
    progress_add(&progress, n);
    a.swap(b);
    n = next;
  }
  progress_end(&progress);
  if (in->failed || out->failed) return cli_failed;
  if (status != cli_ok) return status;
  std::size_t out_n = 0;
  status = finish(job, a.get(), n, total, &out_n);
  if (status != cli_ok) return status;
  return stream_write(out, a.get(), out_n) ? cli_ok : cli_failed;
}

// Hex data in, hex text out (or raw bytes to --out).
int hex_cipher(Job *job, const Bytes &data, const char *out_path) {
  Bytes buffer(data.size() + 16);
  if (!data.empty()) std::memcpy(buffer.data(), data.data(), data.size());
  std::size_t out_n = 0;
  std::size_t whole = data.size() - data.size() % chunk_size;
  if (whole == data.size() && whole != 0) whole -= chunk_size;
  for (std::size_t at = 0; at < whole; at += chunk_size) {
    const int rc = run_chunk(job, buffer.data() + at, chunk_size);
    if (rc != 0) return cli_report(export_name(*job), rc);
  }
  const int status = finish(job, buffer.data() + whole, data.size() - whole, data.size(), &out_n);
  if (status != cli_ok) return status;
  if (out_path != nullptr) return stream_write_all(out_path, buffer.data(), whole + out_n) ? 0 : 1;
  cli_print_hex(buffer.data(), whole + out_n);
  return cli_ok;
}

bool key_length_ok(const CipherInfo &c, std::size_t n) {
  for (int k : c.key_lengths)
    if (k != 0 && static_cast<std::size_t>(k) == n) return true;
  return false;
}

}  // namespace

int cmd_cipher(const HbLibrary *lib, int argc, char **argv) {
  Job job;
  for (const CipherInfo &c : ciphers)
    if (cli_equal_nocase(argv[0], c.name)) job.info = &c;
  Opts o;
  if (const int s = opts_command(argc, argv,
                                 {{"encrypt", "-e", false},
                                  {"decrypt", "-d", false},
                                  {"key", "-k", true},
                                  {"iv", "-iv", true},
                                  {"in", "-in", true},
                                  {"out", "-out", true},
                                  {"pad", "-pad", false}},
                                 "aes", &o);
      s != opts_go_on)
    return s;
  const CipherInfo &c = *job.info;
  if (o.args.empty()) return cli_usage("missing the mode: ecb or cbc");
  job.cbc = cli_equal_nocase(o.args[0], "cbc");
  if (!job.cbc && !cli_equal_nocase(o.args[0], "ecb"))
    return cli_usage("unknown mode '%s': ecb or cbc", o.args[0]);
  if (!opts_count(o, 1, 2) || !opts_exclusive(o, "encrypt", "decrypt")) return cli_usage_error;
  if (!o.has("encrypt") && !o.has("decrypt")) return cli_usage("say -e (encrypt) or -d (decrypt)");
  job.encrypt = o.has("encrypt");
  job.pad = o.has("pad");
  if (!o.has("key")) return cli_usage("missing --key");
  if (!cli_parse_hex(o.get("key"), &job.key)) return cli_usage("the key is not hex text");
  if (!key_length_ok(c, job.key.size()))
    return cli_usage("%s takes a key of %s bytes, not %zu", c.name, c.key_text, job.key.size());
  if (job.cbc) {
    if (!o.has("iv")) return cli_usage("%s cbc needs --iv (%zu bytes)", c.name, c.block);
    if (!cli_parse_hex(o.get("iv"), &job.iv)) return cli_usage("the IV is not hex text");
    if (job.iv.size() != c.block)
      return cli_usage("the IV of %s cbc is %zu bytes, not %zu", c.name, c.block, job.iv.size());
  } else if (o.has("iv")) {
    return cli_usage("--iv does not apply to ecb");
  }
  const char *data_hex = o.args.size() == 2 ? o.args[1] : nullptr;
  if (data_hex != nullptr && o.has("in")) return cli_usage("HEXDATA and --in exclude each other");
  Bytes data;
  if (data_hex != nullptr && !cli_parse_hex(data_hex, &data))
    return cli_usage("the data are not hex text");

  job.fn = cli_export(lib, export_name(job));
  if (job.fn == nullptr) return cli_failed;
  stream_binary_stdio();
  if (data_hex != nullptr) return hex_cipher(&job, data, o.get("out"));

  Stream in, out;
  if (!stream_open_in(o.get("in"), &in)) return cli_failed;
  if (!stream_open_out(o.get("out"), &out)) {
    stream_close(&in);
    return cli_failed;
  }
  const int status = stream_cipher(&job, &in, &out);
  stream_close(&in);
  if (status != cli_ok) {
    stream_discard(&out);
    return status;
  }
  return stream_close(&out) ? cli_ok : cli_failed;
}
