// hbcli sm2 keygen | pub | hash | sign | verify | sign-message |
//           verify-message | encrypt | decrypt
//
// Keys as the library's hex forms or as PEM files (PKCS#8 private keys,
// SubjectPublicKeyInfo public keys, on the SM2 curve); signatures and
// ciphertexts as raw bytes or their DER forms.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "der.h"
#include "hostbridge.h"
#include "key_files.h"
#include "opts.h"
#include "stream.h"

namespace {

// The identity hashed when --id is absent, for sign-message, verify-message and hash with --key.
// The identity goes into the digest, so both sides must use the same one: a message signed with
// another --id does not verify under this default.
constexpr const char *default_id = "1234567812345678";

// One operation of the command. cmd_sm2 finds it by name and refuses a given option that is not in
// its list, so the handlers test only how their own options combine.
struct Sub {
  const char *name;
  const char *options;  // the options that apply, space-separated
};

// An option a handler starts to read must be added to its list here as well, or cmd_sm2 refuses it
// before the handler runs. Names are matched without regard to case.
constexpr Sub subs[] = {
    {"keygen", "pem pubout der"},
    {"pub", "key pem der"},
    {"hash", "key id in"},
    {"sign", "key"},
    {"verify", "key"},
    {"sign-message", "key id in out raw"},
    {"verify-message", "key id in sig"},
    {"encrypt", "key mode der in out"},
    {"decrypt", "key der in out"},
};

bool applies(const Sub &s, const char *option) {
  // The spaces around both strings make the search match whole words only. Without them "out"
  // would be found inside "pubout", and keygen would accept --out.
  const std::string list = std::string(" ") + s.options + " ";
  return list.find(std::string(" ") + option + " ") != std::string::npos;
}

// A hex argument of exactly `size` bytes (any size when 0).
bool hex_arg(const char *text, std::size_t size, const char *what, Bytes *out) {
  // A failure is reported here, so callers only return cli_usage_error and print nothing more.
  if (!cli_parse_hex(text, out)) {
    cli_usage("the %s is not hex text", what);
    return false;
  }
  // The message gives the required size first and the actual one second: a signature of 63 bytes
  // reads "the signature is 64 bytes, not 63". Callers copy a fixed 32 or 64 bytes out of the
  // result and rely on this test for it.
  if (size != 0 && out->size() != size) {
    cli_usage("the %s is %zu bytes, not %zu", what, size, out->size());
    return false;
  }
  return true;
}

// What the handlers share during one run. Each handler fills the half of the key it needs, from
// --key through load_key or from a hex operand with memcpy, and the digest and signature helpers
// then read key.pub or key.priv. The hex path leaves has_private and has_public alone; only
// load_key reads them.
struct Sm2 {
  const HbLibrary *lib;
  const Opts *o;
  Sm2KeyFile key;  // from --key
};

// --key FILE: read, and the public key made from the private one when the
// file has none. need_private: a public key file is refused.
bool load_key(Sm2 *s, bool need_private) {
  Bytes raw;
  if (!stream_read_all(s->o->get("key"), &raw)) return false;
  std::string why;
  // The comma operator makes these returns false after the message is printed, since the reporting
  // calls yield a status and this function a bool.
  if (!sm2_read_key(raw, &s->key, &why))
    return cli_fail("%s: %s", s->o->get("key"), why.c_str()), false;
  if (need_private && !s->key.has_private)
    return cli_fail("%s holds a public key; this needs the private key", s->o->get("key")), false;
  // After a true return key.pub is filled whichever kind of file was read. sign_message counts on
  // that, because the identity digest takes the public key even when signing.
  if (!s->key.has_public) {
    auto fn = cli_function<hb_SM2_CalcPublicKey_fn>(s->lib, "SM2_CalcPublicKey");
    if (fn == nullptr) return false;
    const int rc = fn(s->key.pub, s->key.priv);
    if (rc != 0)
      return cli_report("SM2_CalcPublicKey", rc, "the private key is out of range"), false;
    s->key.has_public = true;
  }
  return true;
}

// PEM unless --der is given. Keygen uses the one choice for both of its files.
KeyFileForm key_form(const Opts &o) { return o.has("der") ? KeyFileForm::der : KeyFileForm::pem; }

int keygen(Sm2 *s) {
  const Opts &o = *s->o;
  // Both checks come before the key is generated, so a wrong combination of options costs nothing
  // and writes no file.
  if (o.has("pubout") && !o.has("pem")) return cli_usage("--pubout goes with --pem");
  if (o.has("der") && !o.has("pem")) return cli_usage("--der goes with --pem");
  auto fn = cli_function<hb_SM2_GenerateKeys_fn>(s->lib, "SM2_GenerateKeys");
  if (fn == nullptr) return cli_failed;
  // The layout is the public key in bytes 0 to 63 and the private key in bytes 64 to 95, hence out
  // + 64 wherever the private key is meant.
  std::uint8_t out[96];
  const int rc = fn(out);
  if (rc != 0) return cli_report("SM2_GenerateKeys", rc, "the random source failed");
  if (!o.has("pem")) {
    // Without --pem the two hex values go out public key first, the form in which the other
    // operations take them as operands.
    cli_print_hex(out, 64);
    cli_print_hex(out + 64, 32);
    return cli_ok;
  }
  // The private key file is written first and holds the public key too. If the --pubout file then
  // fails, the private one stays on disk and pub --key can make the public file from it.
  if (!key_file_write(o.get("pem"), "PRIVATE KEY", sm2_private_der(out + 64, out), key_form(o),
                      FileAccess::owner_only))
    return cli_failed;
  if (o.has("pubout") && !key_file_write(o.get("pubout"), "PUBLIC KEY", sm2_public_der(out),
                                         key_form(o), FileAccess::usual))
    return cli_failed;
  return cli_ok;
}

int pub(Sm2 *s) {
  const Opts &o = *s->o;
  // The private key comes either from --key, with no operand, or as exactly one hex operand.
  if (!opts_count(o, o.has("key") ? 0 : 1, o.has("key") ? 0 : 1)) return cli_usage_error;
  if (o.has("key")) {
    // false lets either kind of file in: a public key is passed on as it is, and for a private one
    // load_key has the public half ready.
    if (!load_key(s, false)) return cli_failed;
  } else {
    Bytes priv;
    if (!hex_arg(o.args[0], 32, "private key", &priv)) return cli_usage_error;
    // hex_arg has already established the 32 bytes, so the copy cannot read past the end of priv.
    std::memcpy(s->key.priv, priv.data(), 32);
    auto fn = cli_function<hb_SM2_CalcPublicKey_fn>(s->lib, "SM2_CalcPublicKey");
    if (fn == nullptr) return cli_failed;
    const int rc = fn(s->key.pub, s->key.priv);
    if (rc != 0)
      return cli_report("SM2_CalcPublicKey", rc, "the private key is 0 or not below the order");
  }
  if (o.has("der") && !o.has("pem")) return cli_usage("--der goes with --pem");
  if (o.has("pem"))
    return key_file_write(o.get("pem"), "PUBLIC KEY", sm2_public_der(s->key.pub), key_form(o),
                          FileAccess::usual)
               ? cli_ok
               : cli_failed;
  cli_print_hex(s->key.pub, 64);
  return cli_ok;
}

// The identity digest e of the message under the public key.
int identity_digest(Sm2 *s, const std::uint8_t pub[64], const Bytes &msg, const std::string &id,
                    std::uint8_t e[32]) {
  auto fn = cli_function<hb_SM2_CalcPBOCHash_fn>(s->lib, "SM2_CalcPBOCHash");
  if (fn == nullptr) return cli_failed;
  // The identity is passed as pointer and length, so zero bytes inside it count and no terminator
  // is needed.
  const int rc =
      fn(pub, msg.data(), static_cast<int>(msg.size()),
         reinterpret_cast<const unsigned char *>(id.data()), static_cast<int>(id.size()), e);
  if (rc != 0)
    return cli_report("SM2_CalcPBOCHash", rc, "identity of at most 8191 bytes, a message");
  return cli_ok;
}

// Two ways in. With --key the message is raw bytes from a stream and the identity is plain text;
// without it the public key, message and identity are three hex operands, and the identity has no
// default. Both end in identity_digest.
int hash(Sm2 *s) {
  const Opts &o = *s->o;
  Bytes pubkey, msg, id;
  if (o.has("key")) {
    if (!opts_count(o, 0, 0)) return cli_usage_error;
    if (!load_key(s, false)) return cli_failed;
    stream_binary_stdio();
    if (!stream_read_all(o.get("in"), &msg)) return cli_failed;
    const char *i = o.has("id") ? o.get("id") : default_id;
    // The text of --id is taken byte for byte, not as hex: --id 3132 is four bytes here, while the
    // operand 3132 of the other form is two.
    id.assign(i, i + std::strlen(i));
  } else {
    if (o.has("id") || o.has("in")) return cli_usage("--id and --in go with --key");
    if (!opts_count(o, 3, 3)) return cli_usage_error;
    if (!hex_arg(o.args[0], 64, "public key", &pubkey) || !hex_arg(o.args[1], 0, "message", &msg) ||
        !hex_arg(o.args[2], 0, "identity", &id))
      return cli_usage_error;
    std::memcpy(s->key.pub, pubkey.data(), 64);
  }
  std::uint8_t e[32];
  // Built from a range rather than a C string, so an identity given in hex may contain zero bytes.
  const int status = identity_digest(s, s->key.pub, msg, std::string(id.begin(), id.end()), e);
  if (status == cli_ok) cli_print_hex(e, 32);
  return status;
}

// Signs the digest as it is, with key.priv, which the caller must have filled. The length is left
// to the library to judge, because sign accepts a hex digest of any size.
int sign_digest(Sm2 *s, const Bytes &e, std::uint8_t rs[64]) {
  auto fn = cli_function<hb_SM2_Sign_fn>(s->lib, "SM2_Sign");
  if (fn == nullptr) return cli_failed;
  const int rc = fn(e.data(), static_cast<int>(e.size()), s->key.priv, rs);
  if (rc != 0)
    return cli_report("SM2_Sign", rc, "a digest of 1 to 32 bytes and a private key in range");
  return cli_ok;
}

// 0 valid, 1 invalid, after printing the verdict.
int verify_digest(Sm2 *s, const Bytes &e, const std::uint8_t rs[64]) {
  auto fn = cli_function<hb_SM2_Verify_fn>(s->lib, "SM2_Verify");
  if (fn == nullptr) return cli_failed;
  const int rc = fn(e.data(), static_cast<int>(e.size()), rs, s->key.pub);
  // 0 and -1 are both verdicts and go to standard output. Any other result means the check could
  // not be made, and is reported as an error instead of as "invalid".
  if (rc == 0 || rc == -1) {
    std::printf("%s\n", rc == 0 ? "valid" : "invalid");
    return rc == 0 ? cli_ok : cli_failed;
  }
  return cli_report("SM2_Verify", rc);
}

// Signs a ready digest: no message is read and no identity is mixed in, unlike sign_message. The
// digest is the first operand in both forms, and --key replaces the second one.
int sign(Sm2 *s) {
  const Opts &o = *s->o;
  const bool file = o.has("key");
  if (!opts_count(o, file ? 1 : 2, file ? 1 : 2)) return cli_usage_error;
  Bytes e, priv;
  if (!hex_arg(o.args[0], 0, "digest", &e)) return cli_usage_error;
  if (file) {
    // true refuses a file with only a public key here, before key.priv is used.
    if (!load_key(s, true)) return cli_failed;
  } else {
    if (!hex_arg(o.args[1], 32, "private key", &priv)) return cli_usage_error;
    std::memcpy(s->key.priv, priv.data(), 32);
  }
  std::uint8_t rs[64];
  const int status = sign_digest(s, e, rs);
  if (status == cli_ok) cli_print_hex(rs, 64);
  return status;
}

// Operands are digest, signature and, without --key, the public key. The signature must be 64 raw
// bytes in hex; DER signatures are read by verify_message only.
int verify(Sm2 *s) {
  const Opts &o = *s->o;
  const bool file = o.has("key");
  if (!opts_count(o, file ? 2 : 3, file ? 2 : 3)) return cli_usage_error;
  Bytes e, sig, pubkey;
  if (!hex_arg(o.args[0], 0, "digest", &e) || !hex_arg(o.args[1], 64, "signature", &sig))
    return cli_usage_error;
  if (file) {
    if (!load_key(s, false)) return cli_failed;
  } else {
    if (!hex_arg(o.args[2], 64, "public key", &pubkey)) return cli_usage_error;
    std::memcpy(s->key.pub, pubkey.data(), 64);
  }
  return verify_digest(s, e, sig.data());
}

// Key, message, identity digest, signature, in that order. A key file that cannot be used ends the
// command before the message is read, and nothing is written unless each step succeeded.
int sign_message(Sm2 *s) {
  const Opts &o = *s->o;
  if (!o.has("key")) return cli_usage("missing --key KEY.pem");
  if (!opts_count(o, 0, 0)) return cli_usage_error;
  if (!load_key(s, true)) return cli_failed;
  stream_binary_stdio();
  Bytes msg;
  if (!stream_read_all(o.get("in"), &msg)) return cli_failed;
  // Exactly the 32 bytes identity_digest writes; sign_digest then takes its length from e.size().
  Bytes e(32);
  int status =
      identity_digest(s, s->key.pub, msg, o.has("id") ? o.get("id") : default_id, e.data());
  std::uint8_t rs[64];
  if (status == cli_ok) status = sign_digest(s, e, rs);
  if (status != cli_ok) return status;
  // DER by default, 64 bytes r || s with --raw. verify_message reads both without being told which
  // it is.
  const Bytes out = o.has("raw") ? Bytes(rs, rs + 64) : sm2_signature_der(rs);
  return stream_write_all(o.get("out"), out.data(), out.size()) ? cli_ok : cli_failed;
}

int verify_message(Sm2 *s) {
  const Opts &o = *s->o;
  if (!o.has("key")) return cli_usage("missing --key PUB.pem");
  if (!o.has("sig")) return cli_usage("missing --sig SIG");
  if (!opts_count(o, 0, 0)) return cli_usage_error;
  if (!load_key(s, false)) return cli_failed;
  stream_binary_stdio();
  Bytes msg, sig;
  if (!stream_read_all(o.get("in"), &msg) || !stream_read_all(o.get("sig"), &sig))
    return cli_failed;
  std::uint8_t rs[64];
  // PEM armour around the DER is taken off; DER first; 64 bytes that are
  // not DER are r || s.
  std::string label;
  Bytes armoured;
  // On success the decoded bytes replace the armoured text, so the tests below see the same input
  // for a PEM and a binary file. The label is not checked.
  if (pem_decode(std::string(sig.begin(), sig.end()), &label, &armoured)) sig = armoured;
  if (!sm2_signature_raw(sig, rs)) {
    // Once DER is ruled out the length decides: 64 bytes are taken as r || s, while 63 or 65 are
    // refused before the fixed-size copy.
    if (sig.size() != 64)
      return cli_fail("%s: neither a DER signature nor 64 bytes r || s", o.get("sig"));
    std::memcpy(rs, sig.data(), 64);
  }
  Bytes e(32);
  // Must use the identity the signer used, so the default is the same as in sign_message.
  const int status =
      identity_digest(s, s->key.pub, msg, o.has("id") ? o.get("id") : default_id, e.data());
  if (status != cli_ok) return status;
  return verify_digest(s, e, rs);
}

// encrypt (MSGHEX PUBHEX | --in FILE PUBHEX | --key PUB.pem [MSGHEX])
// decrypt (CIPHERHEX PRIVHEX | --in FILE PRIVHEX | --key KEY.pem [CIPHERHEX])
int crypt(Sm2 *s, bool encrypt) {
  const Opts &o = *s->o;
  const bool file = o.has("key");
  // key_args and data_args count the operands still needed once --key and --in have supplied their
  // part. MSGHEX PUBHEX gives 1 and 1, --in FILE PUBHEX gives 1 and 0, --key with --in gives 0 and
  // 0.
  const std::size_t key_args = file ? 0 : 1;
  const std::size_t data_args = o.has("in") ? 0 : 1;
  // Without --key the count is exact. With --key the data operand is optional, so 0 is accepted
  // there and the data then comes from a stream.
  if (!opts_count(o, key_args + (file ? 0 : data_args), key_args + data_args))
    return cli_usage_error;
  // With --der the mode therefore stays 0, and sm2_cipher_der is handed a ciphertext made in that
  // one layout.
  if (!opts_exclusive(o, "mode", "der")) return cli_usage_error;
  long mode = 0;
  if (o.has("mode") && !cli_parse_int(o.get("mode"), 0, 1, &mode))
    return cli_usage("--mode is 0 (C1 C2 C3) or 1 (C1 C3 C2)");
  // An operand beyond the key's must be the data. With --key and one operand this is 1 > 0, true;
  // with --in and PUBHEX it is 1 > 1, false.
  const bool hex_data = o.args.size() > key_args;
  Bytes data, keybytes;
  if (hex_data && !hex_arg(o.args[file ? 0 : 0], 0, encrypt ? "message" : "ciphertext", &data))
    return cli_usage_error;
  // The data comes first when both are operands, so the key is at index 1 then and at index 0 when
  // it stands alone.
  if (!file && !hex_arg(o.args[hex_data ? 1 : 0], encrypt ? 64 : 32,
                        encrypt ? "public key" : "private key", &keybytes))
    return cli_usage_error;
  if (file) {
    // Decrypting needs the private key; encrypting works with either kind of file.
    if (!load_key(s, !encrypt)) return cli_failed;
  } else if (encrypt) {
    std::memcpy(s->key.pub, keybytes.data(), 64);
  } else {
    std::memcpy(s->key.priv, keybytes.data(), 32);
  }
  stream_binary_stdio();
  if (!hex_data && !stream_read_all(o.get("in"), &data)) return cli_failed;

  Bytes out;
  if (encrypt) {
    // Tested after the data is read, so it covers an empty file as well as an empty operand.
    if (data.empty()) return cli_fail("the message is empty: SM2 encrypts 1 byte or more");
    auto fn = cli_function<hb_SM2_PublicEncrypt_fn>(s->lib, "SM2_PublicEncrypt");
    if (fn == nullptr) return cli_failed;
    // The ciphertext is 96 bytes longer than the message, 64 for the point C1 and 32 for the hash
    // C3: 5 bytes become 101.
    out.resize(data.size() + 96);
    const int rc = fn(data.data(), static_cast<int>(data.size()), s->key.pub,
                      static_cast<int>(mode), out.data());
    // Only a negative result is a failure here; a successful call returns a positive length, as
    // the speed command also expects.
    if (rc < 0)
      return cli_report("SM2_PublicEncrypt", rc,
                        rc == -1 ? "the public key is not on the curve" : nullptr);
    if (o.has("der")) out = sm2_cipher_der(out);
  } else {
    // DER is unpacked to the raw layout first, so the length test and the call below deal with one
    // form only.
    if (o.has("der")) {
      Bytes raw;
      if (!sm2_cipher_raw(data, &raw))
        return cli_fail("the ciphertext is not the ASN.1 SEQUENCE of x, y, hash and C2");
      data = raw;
    }
    // Also keeps the subtraction below from wrapping around, as the sizes are unsigned. The
    // shortest input let through is 97 bytes, which leaves a message of 1 byte.
    if (data.size() <= 96)
      return cli_fail("the ciphertext is %zu bytes: it holds 96 bytes and the message",
                      data.size());
    auto fn = cli_function<hb_SM2_PrivateDecrypt_fn>(s->lib, "SM2_PrivateDecrypt");
    if (fn == nullptr) return cli_failed;
    out.resize(data.size() - 96);
    const int rc = fn(data.data(), static_cast<int>(data.size()), s->key.priv, out.data());
    if (rc < 0)
      return cli_report("SM2_PrivateDecrypt", rc,
                        "wrong key, or C1 or the C3 check refused the ciphertext");
  }
  // Hex in, hex out: the result of a hex operand is printed as hex. Data from a stream, or any use
  // of --out, gives raw bytes, or DER when encrypting with --der.
  if (hex_data && !o.has("out")) {
    cli_print_hex(out.data(), out.size());
    return cli_ok;
  }
  return stream_write_all(o.get("out"), out.data(), out.size()) ? cli_ok : cli_failed;
}

}  // namespace

// Parses the options, finds the operation, refuses options it does not use, and hands the rest to
// one handler. The handler's return value is the command's status.
int cmd_sm2(const HbLibrary *lib, int argc, char **argv) {
  Opts o;
  if (const int s = opts_command(argc, argv,
                                 {{"key", "-k", true},
                                  {"pem", nullptr, true},
                                  {"pubout", nullptr, true},
                                  {"id", nullptr, true},
                                  {"in", "-in", true},
                                  {"out", "-out", true},
                                  {"sig", nullptr, true},
                                  {"raw", nullptr, false},
                                  {"der", nullptr, false},
                                  {"mode", nullptr, true}},
                                 "sm2", &o);
      s != opts_go_on)
    return s;
  if (o.args.empty()) return cli_usage("missing the operation");
  const Sub *sub = nullptr;
  for (const Sub &s : subs)
    if (cli_equal_nocase(o.args[0], s.name)) sub = &s;
  if (sub == nullptr) return cli_usage("unknown operation '%s'", o.args[0]);
  // Done before the option check, so that the messages from here on can name the operation as
  // well.
  cli_set_command(std::string("sm2 ") + sub->name);
  // specs and values run in parallel, and a null value means the option was not given.
  for (std::size_t i = 0; i < o.specs.size(); ++i)
    if (o.values[i] != nullptr && !applies(*sub, o.specs[i].name))
      return cli_usage("--%s does not apply to sm2 %s", o.specs[i].name, sub->name);
  // With the operation's name removed, args[0] is the first real operand in each handler, and the
  // handlers' operand counts leave the name out.
  o.args.erase(o.args.begin());
  Sm2 s{lib, &o, {}};
  const std::string name = sub->name;
  if (name == "keygen") return opts_count(o, 0, 0) ? keygen(&s) : cli_usage_error;
  if (name == "pub") return pub(&s);
  if (name == "hash") return hash(&s);
  if (name == "sign") return sign(&s);
  if (name == "verify") return verify(&s);
  if (name == "sign-message") return sign_message(&s);
  if (name == "verify-message") return verify_message(&s);
  // Only encrypt and decrypt are left at this point. A new entry in subs needs its own line above,
  // or it would run as decrypt.
  return crypt(&s, name == "encrypt");
}
