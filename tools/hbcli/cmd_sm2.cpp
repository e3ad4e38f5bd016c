// hbcli sm2 keygen | pub PRIV | hash PUB MSG ID | sign E PRIV | verify E SIG PUB
//           | encrypt MSG PUB [--mode 0|1] | decrypt CIPHER PRIV
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli.h"
#include "hostbridge.h"

namespace {

// Runs one SM2 operation of the library per invocation, on values given as hex or as raw files.
// parse_args sorts the command line into positional values and options, then cmd_sm2 picks the
// branch whose name and value count both match. Each branch decodes its values with value(), looks
// up its export, calls it, and passes the result to emit() or prints it itself. A bad value ends
// with exit code 2, and a missing export with 1.
const char usage[] =
    "usage: hbcli sm2 keygen                      public key, then private key\n"
    "       hbcli sm2 pub PRIV                    public key of a private key\n"
    "       hbcli sm2 hash PUB MSG ID             the digest e that sign takes\n"
    "       hbcli sm2 sign E PRIV                 signature r || s\n"
    "       hbcli sm2 verify E SIG PUB            \"valid\" (exit 0) or \"invalid\" (exit 1)\n"
    "       hbcli sm2 encrypt MSG PUB [--mode 0|1] [-out FILE]\n"
    "       hbcli sm2 decrypt CIPHER PRIV [-out FILE]\n"
    "  all values hex; MSG and CIPHER may be -in FILE (raw bytes); ID may be \"\"";

// values and from_file run in parallel: entry i of one describes entry i of the other, so both
// must be pushed together.
struct Args {
  std::vector<const char *> values;  // positional, "-in FILE" taking one slot
  std::vector<bool> from_file;
  const char *out_path = nullptr;
  int mode = 0;
};

// Starts at 2 because argv[1] is the operation. An option that lacks its argument falls through to
// the dash test and is refused, while a lone "-" counts as a value.
bool parse_args(int argc, char **argv, Args *a) {
  for (int i = 2; i < argc; ++i) {
    const char *s = argv[i];
    if (std::strcmp(s, "-in") == 0 && i + 1 < argc) {
      a->values.push_back(argv[++i]);
      a->from_file.push_back(true);
    } else if (std::strcmp(s, "-out") == 0 && i + 1 < argc) {
      a->out_path = argv[++i];
    } else if (std::strcmp(s, "--mode") == 0 && i + 1 < argc) {
      const char *m = argv[++i];
      // Exactly one character, 0 or 1, is accepted; an empty argument already fails on m[0],
      // before m[1] is read.
      if ((m[0] != '0' && m[0] != '1') || m[1] != 0) return false;
      a->mode = m[0] - '0';
    } else if (s[0] == '-' && s[1] != 0) {
      return false;
    } else {
      a->values.push_back(s);
      a->from_file.push_back(false);
    }
  }
  return true;
}

// Value i as bytes: hex text, or a file's raw bytes; `size` > 0 demands that
// many bytes.
bool value(const Args &a, std::size_t i, std::size_t size, const char *what, Bytes *out) {
  // The caller has checked the value count, so i is in range. The message below knows only the
  // sizes 0, 32 and 64; another size would be reported as 64 bytes.
  const bool ok = a.from_file[i] ? cli_read_file(a.values[i], out) : cli_parse_hex(a.values[i], out);
  if (!ok || (size != 0 && out->size() != size)) {
    std::fprintf(stderr, "bad %s%s\n", what, size == 0 ? "" : size == 32 ? " (32 bytes)" : " (64 bytes)");
    return false;
  }
  return true;
}

// Raw bytes go to the file, hex to standard output; the result is the exit code.
int emit(const Args &a, const std::uint8_t *data, std::size_t n) {
  if (a.out_path) return cli_write_file(a.out_path, data, n) ? 0 : 1;
  cli_print_hex(data, n);
  return 0;
}

}  // namespace

int cmd_sm2(const HbLibrary *lib, int argc, char **argv) {
  if (argc < 2) return cli_usage(usage);
  const char *op = argv[1];
  Args a;
  if (!parse_args(argc, argv, &a)) return cli_usage(usage);
  // A wrong number of values matches no branch and so ends at the usage text at the bottom.
  auto need = [&](std::size_t n) { return a.values.size() == n; };
  Bytes x, y, z;

  if (std::strcmp(op, "keygen") == 0 && need(0)) {
    auto fn = cli_function<hb_SM2_GenerateKeys_fn>(lib, "SM2_GenerateKeys");
    if (fn == nullptr) return 1;
    std::uint8_t out[96];
    const int rc = fn(out);
    if (rc != 0) return cli_report("SM2_GenerateKeys", rc);
    // The export fills one buffer with the 64-byte public key followed by the 32-byte private key.
    cli_print_hex(out, 64);
    cli_print_hex(out + 64, 32);
    return 0;
  }
  if (std::strcmp(op, "pub") == 0 && need(1)) {
    if (!value(a, 0, 32, "private key", &x)) return 2;
    auto fn = cli_function<hb_SM2_CalcPublicKey_fn>(lib, "SM2_CalcPublicKey");
    if (fn == nullptr) return 1;
    std::uint8_t out[64];
    const int rc = fn(out, x.data());
    if (rc != 0) return cli_report("SM2_CalcPublicKey", rc);
    return emit(a, out, 64);
  }
  if (std::strcmp(op, "hash") == 0 && need(3)) {
    if (!value(a, 0, 64, "public key", &x) || !value(a, 1, 0, "message", &y) ||
        !value(a, 2, 0, "identity", &z))
      return 2;
    auto fn = cli_function<hb_SM2_CalcPBOCHash_fn>(lib, "SM2_CalcPBOCHash");
    if (fn == nullptr) return 1;
    std::uint8_t out[32];
    const int rc = fn(x.data(), y.data(), static_cast<int>(y.size()), z.data(),
                      static_cast<int>(z.size()), out);
    if (rc != 0) return cli_report("SM2_CalcPBOCHash", rc);
    return emit(a, out, 32);
  }
  if (std::strcmp(op, "sign") == 0 && need(2)) {
    // The digest may have any length, as the export is told its size; the private key must be 32
    // bytes.
    if (!value(a, 0, 0, "digest", &x) || !value(a, 1, 32, "private key", &y)) return 2;
    auto fn = cli_function<hb_SM2_Sign_fn>(lib, "SM2_Sign");
    if (fn == nullptr) return 1;
    std::uint8_t out[64];
    const int rc = fn(x.data(), static_cast<int>(x.size()), y.data(), out);
    if (rc != 0) return cli_report("SM2_Sign", rc);
    return emit(a, out, 64);
  }
  if (std::strcmp(op, "verify") == 0 && need(3)) {
    if (!value(a, 0, 0, "digest", &x) || !value(a, 1, 64, "signature", &y) ||
        !value(a, 2, 64, "public key", &z))
      return 2;
    auto fn = cli_function<hb_SM2_Verify_fn>(lib, "SM2_Verify");
    if (fn == nullptr) return 1;
    const int rc = fn(x.data(), static_cast<int>(x.size()), y.data(), z.data());
    // 0 and -1 are both answers to the question asked, valid and invalid; any other code is an
    // error and is reported as one.
    if (rc == 0 || rc == -1) {
      std::printf("%s\n", rc == 0 ? "valid" : "invalid");
      return rc == 0 ? 0 : 1;
    }
    return cli_report("SM2_Verify", rc);
  }
  if (std::strcmp(op, "encrypt") == 0 && need(2)) {
    if (!value(a, 0, 0, "message", &x) || !value(a, 1, 64, "public key", &y)) return 2;
    auto fn = cli_function<hb_SM2_PublicEncrypt_fn>(lib, "SM2_PublicEncrypt");
    if (fn == nullptr) return 1;
    // The ciphertext is 96 bytes longer than the message: 32 bytes become 128.
    Bytes out(x.size() + 96);
    const int rc = fn(x.data(), static_cast<int>(x.size()), y.data(), a.mode, out.data());
    // Only a negative result is an error here, unlike the exports above, where any nonzero result
    // is.
    if (rc < 0) return cli_report("SM2_PublicEncrypt", rc);
    return emit(a, out.data(), out.size());
  }
  if (std::strcmp(op, "decrypt") == 0 && need(2)) {
    if (!value(a, 0, 0, "ciphertext", &x) || !value(a, 1, 32, "private key", &y)) return 2;
    auto fn = cli_function<hb_SM2_PrivateDecrypt_fn>(lib, "SM2_PrivateDecrypt");
    if (fn == nullptr) return 1;
    // The reverse of encrypt: 128 bytes of ciphertext leave 32 of message. The buffer keeps at
    // least one byte, so that data() has an address to give.
    Bytes out(x.size() > 96 ? x.size() - 96 : 1);
    const int rc = fn(x.data(), static_cast<int>(x.size()), y.data(), out.data());
    if (rc < 0) return cli_report("SM2_PrivateDecrypt", rc);
    return emit(a, out.data(), x.size() - 96);
  }
  return cli_usage(usage);
}
