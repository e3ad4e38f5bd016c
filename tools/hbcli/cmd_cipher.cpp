// hbcli aes|des|sm4 ecb|cbc -k HEX [-iv HEX] -e|-d [HEX | -in FILE] [-out FILE]
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "hostbridge.h"

namespace {

const char usage[] =
    "usage: hbcli aes|des|sm4 ecb|cbc -k KEYHEX [-iv IVHEX] -e|-d [DATAHEX | -in FILE] [-out FILE]\n"
    "  data as hex text or raw bytes from FILE; output as hex, or raw bytes to FILE\n"
    "  keys: aes 16, 24 or 32 bytes; des 8, 16 or 24 (triple DES); sm4 16";

// The three ciphers: their exports and block size. SM4's exports take no
// key length (the key is always 16 bytes).
enum class Cipher { aes, des, sm4 };

struct CipherInfo {
  const char *name;
  Cipher cipher;
  const char *ecb_export, *cbc_export;
  std::size_t block;
};

constexpr CipherInfo ciphers[] = {
    {"aes", Cipher::aes, "AES_ECB", "AES_CBC", 16},
    {"des", Cipher::des, "DES_ECB", "DES_CBC", 8},
    {"sm4", Cipher::sm4, "SM4_ECB", "SM4_CBC", 16},
};

// What call_export returns when the library lacks the export (reported).
constexpr int missing_export = -100;

// One call of the chosen export.
int call_export(const HbLibrary *lib, const CipherInfo &c, bool cbc, Bytes &out,
                const Bytes &data, const Bytes &key, const Bytes &iv, unsigned char flag) {
  const int len = static_cast<int>(data.size());
  const int keylen = static_cast<int>(key.size());
  const char *name = cbc ? c.cbc_export : c.ecb_export;
  if (c.cipher == Cipher::sm4) {
    if (cbc) {
      auto fn = cli_function<hb_SM4_CBC_fn>(lib, name);
      return fn ? fn(out.data(), data.data(), len, key.data(), iv.data(), flag) : missing_export;
    }
    auto fn = cli_function<hb_SM4_ECB_fn>(lib, name);
    return fn ? fn(out.data(), data.data(), len, key.data(), flag) : missing_export;
  }
  // AES and DES exports share one shape.
  if (cbc) {
    auto fn = cli_function<hb_AES_CBC_fn>(lib, name);
    return fn ? fn(out.data(), data.data(), len, key.data(), keylen, iv.data(), flag) : missing_export;
  }
  auto fn = cli_function<hb_AES_ECB_fn>(lib, name);
  return fn ? fn(out.data(), data.data(), len, key.data(), keylen, flag) : missing_export;
}

}  // namespace

int cmd_cipher(const HbLibrary *lib, int argc, char **argv) {
  if (argc < 2) return cli_usage(usage);
  const char *cipher = argv[0];
  const char *mode = argv[1];
  const bool cbc = std::strcmp(mode, "cbc") == 0;
  if (!cbc && std::strcmp(mode, "ecb") != 0) return cli_usage(usage);
  const CipherInfo *info = nullptr;
  for (const CipherInfo &c : ciphers)
    if (std::strcmp(cipher, c.name) == 0) info = &c;
  if (info == nullptr) return cli_usage(usage);

  Bytes key, iv, data;
  const char *in_path = nullptr, *out_path = nullptr, *data_hex = nullptr;
  int direction = -1;
  for (int i = 2; i < argc; ++i) {
    const char *a = argv[i];
    const bool has_value = i + 1 < argc;
    if (std::strcmp(a, "-k") == 0 && has_value) {
      if (!cli_parse_hex(argv[++i], &key)) return cli_usage("bad key hex");
    } else if (std::strcmp(a, "-iv") == 0 && has_value) {
      if (!cli_parse_hex(argv[++i], &iv)) return cli_usage("bad iv hex");
    } else if (std::strcmp(a, "-in") == 0 && has_value) {
      in_path = argv[++i];
    } else if (std::strcmp(a, "-out") == 0 && has_value) {
      out_path = argv[++i];
    } else if (std::strcmp(a, "-e") == 0) {
      direction = 1;
    } else if (std::strcmp(a, "-d") == 0) {
      direction = 0;
    } else if (a[0] != '-' && data_hex == nullptr) {
      data_hex = a;
    } else {
      return cli_usage(usage);
    }
  }
  if (direction < 0 || (in_path == nullptr) == (data_hex == nullptr)) return cli_usage(usage);
  if (cbc && iv.empty()) return cli_usage("cbc needs -iv");
  if (in_path ? !cli_read_file(in_path, &data) : !cli_parse_hex(data_hex, &data))
    return cli_usage("bad data");

  Bytes out(data.size());
  // The chaining value must hold a whole block even when the text was short.
  if (cbc) iv.resize(info->block);
  // SM4 reads 16 key bytes whatever was given: refuse another length here.
  if (info->cipher == Cipher::sm4 && key.size() != 16) return cli_usage("sm4 needs a 16-byte key");
  const int rc = call_export(lib, *info, cbc, out, data, key, iv,
                             static_cast<unsigned char>(direction));
  if (rc == missing_export) return 1;
  const char *name = cbc ? info->cbc_export : info->ecb_export;
  if (rc != 0) return cli_report(name, rc);
  if (out_path) return cli_write_file(out_path, out.data(), out.size()) ? 0 : 1;
  cli_print_hex(out.data(), out.size());
  return 0;
}
