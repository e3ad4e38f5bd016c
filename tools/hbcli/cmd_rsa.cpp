// hbcli rsa keygen BITS [--pem KEY.pem [--der]]
// hbcli rsa public|private (BITS KEYTEXT|@FILE | --key KEY.pem) HEXIN
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "der.h"
#include "hostbridge.h"
#include "key_files.h"
#include "opts.h"
#include "progress.h"
#include "rsa_key_slots.h"
#include "rsa_key_text.h"
#include "stream.h"

namespace {

// Each key-text name with its value in the record of the key's values.
struct Field {
  const char *name;
  Bytes RsaKeyValues::*value;
};
constexpr Field fields[] = {
    {"N", &RsaKeyValues::n},   {"E", &RsaKeyValues::e},           {"D", &RsaKeyValues::d},
    {"P", &RsaKeyValues::p},   {"Q", &RsaKeyValues::q},           {"DP", &RsaKeyValues::dp},
    {"DQ", &RsaKeyValues::dq}, {"InverseQ", &RsaKeyValues::qinv},
};

Bytes stripped(Bytes v) {
  std::size_t skip = 0;
  while (skip + 1 < v.size() && v[skip] == 0) ++skip;
  v.erase(v.begin(), v.begin() + static_cast<long>(skip));
  return v;
}

std::size_t bit_length(const Bytes &v) {
  const Bytes s = stripped(v);
  if (s.empty() || s[0] == 0) return 0;
  std::size_t bits = 8 * s.size();
  for (std::uint8_t top = s[0]; !(top & 0x80); top = static_cast<std::uint8_t>(top << 1)) --bits;
  return bits;
}

// The values of a key block that the key text filled (E as its selector).
RsaKeyValues values_from_block(const Bytes &block) {
  RsaKeyValues k;
  for (const Field &f : fields) {
    const HbRsaKeySlot *slot = hb_rsa_key_slot(f.name);
    const auto at = block.begin() + static_cast<long>(slot->offset);
    k.*f.value = stripped(Bytes(at, at + static_cast<long>(slot->size)));
  }
  k.e = block[HB_RSA_KEY_E_OFFSET] == HB_RSA_E3_SELECTOR ? Bytes{3} : Bytes{1, 0, 1};
  k.has_private = k.p != Bytes{0};
  return k;
}

// The values into a key block, with the check the library cannot make: every
// value fits its slot and e is one the library computes with.
bool block_from_values(const RsaKeyValues &k, Bytes *block, std::string *why) {
  block->assign(HB_RSA_KEY_BLOCK_SIZE, 0);
  const Bytes e = stripped(k.e);
  if (e == Bytes{3}) {
    (*block)[HB_RSA_KEY_E_OFFSET] = HB_RSA_E3_SELECTOR;
  } else if (e == Bytes{1, 0, 1}) {
    (*block)[HB_RSA_KEY_E_OFFSET] = 1;  // any selector but 3 is 65537
  } else {
    *why = "the library computes with e = 3 or e = 65537 only";
    return false;
  }
  for (const Field &f : fields) {
    const Bytes v = stripped(k.*f.value);
    const HbRsaKeySlot *slot = hb_rsa_key_slot(f.name);
    // E is placed as its selector above.
    if (std::strcmp(f.name, "E") == 0 || v.empty() || v == Bytes{0}) continue;
    if (!hb_rsa_key_slot_place(*slot, block->data(), v.data(), v.size())) {
      *why = std::string(f.name) + " is longer than its slot";
      return false;
    }
  }
  return true;
}

int keygen(const HbLibrary *lib, const Opts &o) {
  long bits = 0;
  if (!opts_count(o, 1, 1)) return cli_usage_error;
  if (!cli_parse_int(o.args[0], HB_RSA_KEYGEN_MIN_BITS, HB_RSA_MAX_BITS, &bits) || bits % 2 != 0)
    return cli_usage("BITS is an even number of bits from 512 to 4096, not '%s'", o.args[0]);
  if (o.has("der") && !o.has("pem")) return cli_usage("--der goes with --pem");
  if (o.has("pem") && bits % 16 != 0)
    return cli_usage(
        "--pem needs BITS a multiple of 16: the key text of other lengths is cut short");
  auto fn = cli_function<hb_RSA_GenerateKeys_fn>(lib, "RSA_GenerateKeys");
  if (fn == nullptr) return cli_failed;
  std::string text(HB_RSA_KEY_TEXT_MAX, '\0');
  const auto generate = [&] { return fn(static_cast<int>(bits), text.data()); };
  // The search for primes takes seconds from 2048 bits on: show that it is
  // alive (on a terminal only).
  const int rc = bits >= 2048 ? progress_while("searching for primes", generate) : generate();
  if (rc != 0) return cli_report("RSA_GenerateKeys", rc, "the random source failed or no memory");
  text.resize(std::strlen(text.c_str()));
  if (!o.has("pem")) {
    std::printf("%s\n", text.c_str());
    return cli_ok;
  }
  Bytes block;
  if (!rsa_key_block_from_text(text, &block))
    return cli_fail("the library's key text does not parse");
  const RsaKeyValues k = values_from_block(block);
  return key_file_write(o.get("pem"), "RSA PRIVATE KEY", rsa_private_der(k),
                        o.has("der") ? KeyFileForm::der : KeyFileForm::pem, FileAccess::owner_only)
             ? cli_ok
             : cli_failed;
}

}  // namespace

int cmd_rsa(const HbLibrary *lib, int argc, char **argv) {
  Opts o;
  if (const int s = opts_command(
          argc, argv, {{"pem", nullptr, true}, {"key", "-k", true}, {"der", nullptr, false}}, "rsa",
          &o);
      s != opts_go_on)
    return s;
  if (o.args.empty()) return cli_usage("missing the operation: keygen, public or private");
  const std::string op = o.args[0];
  o.args.erase(o.args.begin());
  if (cli_equal_nocase(op.c_str(), "keygen")) {
    cli_set_command("rsa keygen");
    if (o.has("key")) return cli_usage("--key does not apply to rsa keygen");
    return keygen(lib, o);
  }
  const bool is_public = cli_equal_nocase(op.c_str(), "public");
  if (!is_public && !cli_equal_nocase(op.c_str(), "private"))
    return cli_usage("unknown operation '%s': keygen, public or private", op.c_str());
  cli_set_command(is_public ? "rsa public" : "rsa private");
  if (o.has("pem")) return cli_usage("--pem applies only to rsa keygen");
  if (o.has("der")) return cli_usage("--der applies only to rsa keygen");

  RsaKeyValues k;
  std::size_t bits = 0;
  const char *hexin = nullptr;
  if (o.has("key")) {
    if (!opts_count(o, 1, 1)) return cli_usage_error;
    hexin = o.args[0];
    Bytes raw;
    if (!stream_read_all(o.get("key"), &raw)) return cli_failed;
    std::string why;
    if (!rsa_read_key(raw, &k, &why)) return cli_fail("%s: %s", o.get("key"), why.c_str());
    bits = bit_length(k.n);
    if (bits % 8 != 0 || bits < 16 || bits > 4096)
      return cli_fail("%s: a modulus of %zu bits; the library takes whole bytes up to 4096 bits",
                      o.get("key"), bits);
  } else {
    if (!opts_count(o, 3, 3)) return cli_usage_error;
    long b = 0;
    if (!cli_parse_int(o.args[0], 1, HB_RSA_MAX_BITS, &b))
      return cli_usage("BITS is a number from 1 to 4096");
    bits = static_cast<std::size_t>(b);
    std::string text = o.args[1];
    if (!text.empty() && text[0] == '@') {
      Bytes raw;
      if (!stream_read_all(text.c_str() + 1, &raw)) return cli_failed;
      text.assign(raw.begin(), raw.end());
    }
    Bytes text_block;
    if (!rsa_key_block_from_text(text, &text_block))
      return cli_usage("the key text is not {N:\"..\",E:\"..\",...} with values that fit");
    k = values_from_block(text_block);
    if (k.n == Bytes{0}) return cli_usage("the key text has no N");
    hexin = o.args[2];
  }
  if (!is_public && !k.has_private)
    return cli_fail("a public key: rsa private needs the private key");
  Bytes block;
  std::string why;
  if (!block_from_values(k, &block, &why)) return cli_fail("%s", why.c_str());
  Bytes in;
  if (!cli_parse_hex(hexin, &in)) return cli_usage("HEXIN is not hex text");
  const std::size_t l = (bits + 7) / 8;
  if (in.size() != l)
    return cli_usage("HEXIN is %zu bytes: a %zu-bit key takes blocks of %zu", in.size(), bits, l);
  Bytes out(l);
  const char *name = is_public ? "RSA_Public" : "RSA_Private";
  auto fn = cli_function<hb_RSA_Public_fn>(lib, name);
  if (fn == nullptr) return cli_failed;
  const int rc = fn(out.data(), in.data(), static_cast<int>(bits), block.data());
  if (rc != 0) return cli_report(name, rc, "the block must be numerically below N");
  cli_print_hex(out.data(), l);
  return cli_ok;
}
