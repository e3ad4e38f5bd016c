// The constant-time check, run under valgrind's memcheck by ct_memcheck.py:
// every secret (private keys, nonces, plaintexts, cipher keys, RSA exponent
// digits) is marked undefined with the client request, so that any
// conditional jump or memory address that depends on it is reported as a
// use of an uninitialised value; results that are public by design are
// marked defined again where they become public.
//
// The program runs in sections, each announced to the log
// (VALGRIND_PRINTF: "section NAME KIND"): a clean section may cause only the
// reports listed in accepted.txt (each an exact decision, explained in
// docs/security.md), a control must cause some (which shows that the
// marking reaches the arithmetic, and that the paths documented as variable
// time are), and a section this CPU cannot run is skipped. The nonces of
// SM2 come from the random source, which the link wraps (--wrap=getrandom):
// while a section asks for it, every byte the system gives is marked secret
// before the library sees it.
#include <sys/types.h>
#include <valgrind/memcheck.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "frame/result.h"
#include "hostbridge.h"
#include "platform/cpu.h"
#include "rsa/keygen.h"
#include "rsa/num.h"
#include "rsa/ops.h"
#include "sm2/ec.h"
#include "sm2/sm2_base_table.h"
#include "sm2/sm2_engine.h"
#include "sm2/sm2_operation.h"
#include "sm2/w256_ct.h"
#include "sm2/w256_field.h"
#include "sm2/w256_verify.h"

namespace {

bool random_is_secret = false;

}  // namespace

extern "C" ssize_t __real_getrandom(void *buffer, std::size_t n, unsigned int flags);

extern "C" ssize_t __wrap_getrandom(void *buffer, std::size_t n, unsigned int flags) {
  const ssize_t got = __real_getrandom(buffer, n, flags);
  if (random_is_secret && got > 0) (void)VALGRIND_MAKE_MEM_UNDEFINED(buffer, got);
  return got;
}

namespace {

template <class T>
void secret(T *p, std::size_t n = sizeof(T)) {
  (void)VALGRIND_MAKE_MEM_UNDEFINED(p, n);
}
template <class T>
void made_public(T *p, std::size_t n = sizeof(T)) {
  (void)VALGRIND_MAKE_MEM_DEFINED(p, n);
}

enum Kind { clean, control, skipped };

// Opens a section: every report from here to the next section's opening
// belongs to it.
void begin(const char *name, Kind kind) {
  static const char *const kinds[] = {"clean", "control", "skipped"};
  (void)VALGRIND_PRINTF("section %s %s\n", name, kinds[kind]);
  std::printf("section %s %s\n", name, kinds[kind]);
}

// An export that did not do its work in a section: the section did not run
// the path it names, and the check fails.
bool went_wrong = false;
[[gnu::format(printf, 1, 2)]] void wrong(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  went_wrong = true;
}

// A section this CPU cannot run is named as skipped, so that the log says
// what was not checked here.
void skip(const char *name) { begin(name, skipped); }

void fill(std::uint8_t *b, std::size_t n, unsigned seed) {
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    b[i] = static_cast<std::uint8_t>(seed >> 16);
  }
}

// ---------------------------------------------------------------------------
// The internal fixed-width paths, each on its own.

[[gnu::noinline]] void sm2_scalars() {
  begin("sm2-fixed-arithmetic", clean);
  for (unsigned seed : {1u, 2u, 3u}) {
    std::uint8_t kb[32];
    fill(kb, 32, seed);
    std::uint32_t k[8], x[8], y[8];
    w256_from_bytes(k, kb);
    secret(&k);
    std::uint32_t inf = w256_mul_base(sm2_engine_best(), k, x, y);
    made_public(&inf);
    made_public(&x);
    made_public(&y);
    // k P for P = G (Montgomery coordinates from the first table entry).
    const std::uint32_t *g = sm2_base_table[0][0];
    inf = w256_mul_point(sm2_engine_best(), k, g, g + 8, x, y);
    made_public(&inf);
    made_public(&x);
    made_public(&y);
    // (1 + d)^-1 and s = (1 + d)^-1 (k - r d) with d and k secret, r public.
    std::uint32_t d[8], inv[8], r[8], s[8];
    fill(kb, 32, seed + 100);
    w256_from_bytes(d, kb);
    w256_mont_reduce_once(d, w256_n);
    std::memcpy(r, x, sizeof r);
    w256_mont_reduce_once(r, w256_n);
    secret(&d);
    std::uint32_t none = w256_sign_inverse(d, inv);
    made_public(&none);
    w256_mont_reduce_once(k, w256_n);
    w256_sign_s(sm2_engine_best(), inv, d, k, r, s);
    made_public(&s);
  }
}

// An odd modulus of n_bytes with its top bit set, a base one byte shorter
// and an exponent of e_bytes (at most 256 bytes each), from seed on.
bool rsa_inputs(RsaNumber *n, RsaNumber *a, RsaNumber *e, std::size_t n_bytes, std::size_t e_bytes,
                unsigned seed) {
  std::uint8_t nb[256], ab[256], eb[256];
  fill(nb, n_bytes, seed);
  nb[0] |= 0x80;
  nb[n_bytes - 1] |= 1;
  fill(ab, n_bytes - 1, seed + 1);
  fill(eb, e_bytes, seed + 2);
  return rsa_num_read_bytes(n, nb, n_bytes) == 0 && rsa_num_read_bytes(a, ab, n_bytes - 1) == 0 &&
         rsa_num_read_bytes(e, eb, e_bytes) == 0;
}

// With self_test, the sliding window runs as a clean section instead of a
// control: the check of the check, which must then fail.
[[gnu::noinline]] void rsa_window(bool self_test = false) {
  // A 512-bit odd modulus, a base below it and a 512-bit secret exponent.
  RsaNumber n, a, e, x;
  if (!rsa_inputs(&n, &a, &e, 64, 64, 21)) return;
  secret(e.digits, e.count * sizeof(std::uint32_t));
  begin("rsa-fixed-window", clean);
  int rc = rsa_num_exp_mod_secret(&x, &a, &e, &n);
  made_public(&rc);
  made_public(x.digits, x.count * sizeof(std::uint32_t));
  // The control: the sliding window (for public exponents) follows the bits.
  if (self_test)
    begin("self-test-unlisted-reports", clean);
  else
    begin("control-rsa-sliding-window", control);
  rc = rsa_num_exp_mod(&x, &a, &e, &n);
  made_public(&rc);
  made_public(x.digits, x.count * sizeof(std::uint32_t));
  made_public(e.digits, e.count * sizeof(std::uint32_t));
  for (RsaNumber *v : {&n, &a, &e, &x}) rsa_num_free(v);
}

// A 2048-bit modulus, long enough that both row loops square by the
// squaring, and a 1024-bit secret exponent, on each row loop this CPU has.
[[gnu::noinline]] void rsa_window_squaring() {
  RsaNumber n, a, e, x;
  if (!rsa_inputs(&n, &a, &e, 256, 128, 31)) return;
  RsaNumRowLoop loops[] = {rsa_num_column_rows, rsa_num_column_rows_wide};
  for (int l = 0; l < (rsa_num_wide_rows_usable() ? 2 : 1); ++l) {
    secret(e.digits, e.count * sizeof(std::uint32_t));
    begin(
        l == 0 ? "rsa-fixed-window-squaring-portable-rows" : "rsa-fixed-window-squaring-wide-rows",
        clean);
    int rc = rsa_num_exp_mod_secret_rows(&x, &a, &e, &n, loops[l]);
    made_public(&rc);
    made_public(x.digits, x.count * sizeof(std::uint32_t));
    made_public(e.digits, e.count * sizeof(std::uint32_t));
  }
  if (!rsa_num_wide_rows_usable()) skip("rsa-fixed-window-squaring-wide-rows");
  for (RsaNumber *v : {&n, &a, &e, &x}) rsa_num_free(v);
}

// The control for SM2: the signed sliding window over the NAF.
[[gnu::noinline]] void sm2_control() {
  Sm2Curve curve;
  if (sm2_curve_load(&curve) != hb_ok) return;
  MpNumber *k = mp_new();
  EcPoint *R = ec_point_new();
  std::uint8_t kb[32];
  fill(kb, 32, 77);
  mp_from_bytes(32, kb, k);
  secret(k->words, 8 * sizeof(std::uint32_t));
  begin("control-sm2-naf-window", control);
  ec_mul(k, curve.G, R);
  made_public(R->X->words, R->X->capacity * sizeof(std::uint32_t));
  made_public(R->Y->words, R->Y->capacity * sizeof(std::uint32_t));
  made_public(R->Z->words, R->Z->capacity * sizeof(std::uint32_t));
  made_public(&R->marker);
  made_public(k->words, 8 * sizeof(std::uint32_t));
  ec_point_free(R);
  mp_free(k);
  sm2_curve_close(&curve);
}

// The control for verification, which is variable time on public values by
// design: its u1 G + u2 P reads the base table by u1's digits and branches
// on u2's.
[[gnu::noinline]] void sm2_verify_control() {
  std::uint8_t b[64];
  fill(b, 64, 91);
  std::uint32_t u1[8], u2[8], x[8], z[8];
  w256_from_bytes(u1, b);
  w256_from_bytes(u2, b + 32);
  secret(&u1);
  secret(&u2);
  begin("control-sm2-verify-mul2", control);
  const std::uint32_t *g = sm2_base_table[0][0];  // G, affine, Montgomery form
  bool finite = w256_verify_mul2(sm2_engine_best(), u1, u2, g, g + 8, x, z);
  made_public(&finite);
  made_public(&x);
  made_public(&z);
  made_public(&u1);
  made_public(&u2);
}

// ---------------------------------------------------------------------------
// The exports, called as a host calls them, with every secret they take
// marked: the key and, through the random source, the nonce.

// A key pair made with public randomness, and a digest and a message.
struct Sm2Inputs {
  std::uint8_t keys[96];
  std::uint8_t e[32];
  std::uint8_t msg[20];
  bool ok;
};

Sm2Inputs sm2_inputs() {
  Sm2Inputs in{};
  fill(in.e, sizeof in.e, 9);
  fill(in.msg, sizeof in.msg, 10);
  in.ok = SM2_GenerateKeys(in.keys) == 0;
  return in;
}

// The private key comes from the random source: every byte drawn is marked.
[[gnu::noinline]] void sm2_generate_keys_export() {
  std::uint8_t keys[96];
  begin("SM2_GenerateKeys", clean);
  random_is_secret = true;
  int rc = SM2_GenerateKeys(keys);
  random_is_secret = false;
  made_public(&rc);
  made_public(&keys);
  if (rc != 0) wrong("SM2_GenerateKeys: no key pair");
}

[[gnu::noinline]] void sm2_calc_public_key_export(const Sm2Inputs &in) {
  std::uint8_t priv[32], pub[64];
  std::memcpy(priv, in.keys + 64, 32);
  secret(&priv);
  begin("SM2_CalcPublicKey", clean);
  int rc = SM2_CalcPublicKey(pub, priv);
  made_public(&rc);
  made_public(&pub);
  if (rc != 0 || std::memcmp(pub, in.keys, 64) != 0) wrong("SM2_CalcPublicKey: wrong key");
}

[[gnu::noinline]] void sm2_sign_export(const Sm2Inputs &in) {
  std::uint8_t priv[32], sig[64];
  std::memcpy(priv, in.keys + 64, 32);
  begin("SM2_Sign", clean);
  for (int round = 0; round < 3; ++round) {
    secret(&priv);
    random_is_secret = true;
    int rc = SM2_Sign(in.e, 32, priv, sig);
    random_is_secret = false;
    made_public(&rc);
    made_public(&sig);
    made_public(&priv);
    if (rc != 0 || SM2_Verify(in.e, 32, sig, in.keys) != 0) wrong("SM2_Sign: no signature");
  }
}

[[gnu::noinline]] void sm2_encrypt_export(const Sm2Inputs &in) {
  std::uint8_t msg[20], c[116], out[20];
  begin("SM2_PublicEncrypt", clean);
  for (int mode : {0, 1}) {
    std::memcpy(msg, in.msg, sizeof msg);
    secret(&msg);
    random_is_secret = true;
    int rc = SM2_PublicEncrypt(msg, 20, in.keys, mode, c);
    random_is_secret = false;
    made_public(&rc);
    made_public(&c);
    const int back = SM2_PrivateDecrypt(c, 116, in.keys + 64, out);
    if (rc != 116 || back != (mode == 0 ? 0 : 20) || std::memcmp(out, in.msg, 20) != 0)
      wrong("SM2_PublicEncrypt: no ciphertext");
  }
}

// Both layouts (the second is found after the first attempt fails its C3
// check) and a ciphertext whose C3 does not match.
[[gnu::noinline]] void sm2_decrypt_export(const Sm2Inputs &in) {
  std::uint8_t priv[32], c0[116], c1[116], out[20];
  std::memcpy(priv, in.keys + 64, 32);
  if (SM2_PublicEncrypt(in.msg, 20, in.keys, 0, c0) != 116 ||
      SM2_PublicEncrypt(in.msg, 20, in.keys, 1, c1) != 116)
    return;
  std::uint8_t bad[116];
  std::memcpy(bad, c0, sizeof bad);
  bad[115] ^= 1;
  begin("SM2_PrivateDecrypt", clean);
  for (std::uint8_t *c : {c0, c1, bad}) {
    secret(&priv);
    int rc = SM2_PrivateDecrypt(c, 116, priv, out);
    made_public(&rc);
    made_public(&out);
    made_public(c, 116);  // the layout-1 attempt rearranges the caller's buffer
    if ((c == bad) != (rc == -1)) wrong("SM2_PrivateDecrypt: wrong result %d", rc);
  }
  made_public(&priv);
}

// Verification is variable time on its public inputs by design: with the
// signature marked, its reports show it.
[[gnu::noinline]] void sm2_verify_export_control(const Sm2Inputs &in) {
  std::uint8_t sig[64];
  if (SM2_Sign(in.e, 32, in.keys + 64, sig) != 0) return;
  begin("control-SM2_Verify", control);
  secret(&sig);
  int rc = SM2_Verify(in.e, 32, sig, in.keys);
  made_public(&rc);
  made_public(&sig);
}

// A key block of the public header's layout from a new 1024-bit key.
struct RsaInputs {
  std::uint8_t block[HB_RSA_KEY_BLOCK_SIZE];
  std::uint8_t message[128];
  bool ok;
};

void rsa_key_inputs(RsaInputs *in) {
  std::memset(in, 0, sizeof *in);
  RsaPublicKeyRecord pub{};
  RsaPrivateKeyRecord priv{};
  if (rsa_new_key_pair(1024, &pub, &priv) != 0) return;
  std::uint8_t *b = in->block;
  std::memcpy(b + HB_RSA_KEY_N_OFFSET, priv.n, sizeof priv.n);
  b[HB_RSA_KEY_E_OFFSET] = HB_RSA_E3_SELECTOR;
  std::memcpy(b + HB_RSA_KEY_D_OFFSET, priv.d, sizeof priv.d);
  std::memcpy(b + HB_RSA_KEY_P_OFFSET, priv.p, sizeof priv.p);
  std::memcpy(b + HB_RSA_KEY_Q_OFFSET, priv.q, sizeof priv.q);
  std::memcpy(b + HB_RSA_KEY_DP_OFFSET, priv.dp, sizeof priv.dp);
  std::memcpy(b + HB_RSA_KEY_DQ_OFFSET, priv.dq, sizeof priv.dq);
  std::memcpy(b + HB_RSA_KEY_INVERSE_Q_OFFSET, priv.inverse_q, sizeof priv.inverse_q);
  fill(in->message, sizeof in->message, 44);
  in->message[0] = 0;  // below N
  in->ok = true;
}

// The exponents' slots of the block (D, DP, DQ) marked: their reading and
// their exponentiations must not follow them. The second round takes DP
// and DQ with their top 8 bytes zero, as a short exponent is given.
[[gnu::noinline]] void rsa_private_export(const RsaInputs &in) {
  static RsaInputs key;
  std::memcpy(&key, &in, sizeof key);
  std::uint8_t out[128], back[128];
  begin("RSA_Private", clean);
  for (int round = 0; round < 2; ++round) {
    std::uint8_t *b = key.block;
    if (round == 1) {
      std::memset(b + HB_RSA_KEY_DP_OFFSET + HB_RSA_KEY_DP_SIZE - 64, 0, 8);
      std::memset(b + HB_RSA_KEY_DQ_OFFSET + HB_RSA_KEY_DQ_SIZE - 64, 0, 8);
    }
    secret(b + HB_RSA_KEY_D_OFFSET, HB_RSA_KEY_D_SIZE);
    secret(b + HB_RSA_KEY_DP_OFFSET, HB_RSA_KEY_DP_SIZE + HB_RSA_KEY_DQ_SIZE);
    int rc = RSA_Private(out, in.message, 1024, b);
    made_public(&rc);
    made_public(&out);
    made_public(b, sizeof key.block);
    if (round == 0 && (rc != 0 || RSA_Public(back, out, 1024, b) != 0 ||
                       std::memcmp(back, in.message, sizeof back) != 0))
      wrong("RSA_Private: wrong result");
  }
}

// The recombination and RR run on the general number layer, whose work
// follows P, Q and InverseQ (documented so): the control shows it.
[[gnu::noinline]] void rsa_private_crt_control(const RsaInputs &in) {
  static RsaInputs key;
  std::memcpy(&key, &in, sizeof key);
  std::uint8_t out[128];
  begin("control-RSA_Private-P-Q-InverseQ", control);
  secret(key.block + HB_RSA_KEY_P_OFFSET, HB_RSA_KEY_P_SIZE + HB_RSA_KEY_Q_SIZE);
  secret(key.block + HB_RSA_KEY_INVERSE_Q_OFFSET, HB_RSA_KEY_INVERSE_Q_SIZE);
  int rc = RSA_Private(out, in.message, 1024, key.block);
  made_public(&rc);
  made_public(&out);
  made_public(key.block, sizeof key.block);
}

// AES on the AES instructions (with SSSE3): the key and the data marked, every key
// length, both modes, both directions.
[[gnu::noinline]] void aes_exports() {
  if (!cpu_facts().aes || !cpu_facts().ssse3) return skip("AES_ECB-AES_CBC");
  begin("AES_ECB-AES_CBC", clean);
  std::uint8_t key[32], iv[16], data[64], out[64];
  fill(iv, sizeof iv, 61);
  for (int keylen : {16, 24, 32}) {
    for (unsigned char encrypt : {HB_ENCRYPT, HB_DECRYPT}) {
      fill(key, sizeof key, 60);
      fill(data, sizeof data, 62);
      secret(&key);
      secret(&data);
      int rc = AES_ECB(out, data, 64, key, keylen, encrypt);
      made_public(&rc);
      made_public(&out);
      secret(&data);
      rc = AES_CBC(out, data, 64, key, keylen, iv, encrypt);
      made_public(&rc);
      made_public(&out);
      made_public(&key);
      made_public(&data);
    }
  }
}

// SM4 where it runs on an S-box computed by instructions (the AES-instruction
// engine under valgrind, which offers no GFNI): ECB and CBC, both ways, with
// the key and the data marked.
[[gnu::noinline]] void sm4_exports() {
  if (!cpu_facts().aes || !cpu_facts().ssse3) return skip("SM4_ECB-SM4_CBC");
  std::uint8_t key[16], iv[16], data[64], out[64];
  fill(iv, sizeof iv, 71);
  begin("SM4_ECB-SM4_CBC", clean);
  for (bool cbc : {false, true}) {
    for (unsigned char encrypt : {HB_ENCRYPT, HB_DECRYPT}) {
      fill(key, sizeof key, 70);
      fill(data, sizeof data, 72);
      secret(&key);
      secret(&data);
      int rc =
          cbc ? SM4_CBC(out, data, 64, key, iv, encrypt) : SM4_ECB(out, data, 64, key, encrypt);
      made_public(&rc);
      made_public(&out);
      made_public(&key);
      made_public(&data);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (!RUNNING_ON_VALGRIND) {
    std::printf("run this under valgrind --tool=memcheck (ct_memcheck.py does)\n");
    return 1;
  }
  // What the library sees of the CPU under valgrind, which offers no
  // AVX-512 (nor GFNI): the paths it picks from these are the ones checked.
  const CpuFacts &cpu = cpu_facts();
  std::printf(
      "cpu under valgrind: sse2 %d ssse3 %d aes %d avx2 %d bmi2 %d adx %d avx512f %d gfni %d\n",
      cpu.sse2, cpu.ssse3, cpu.aes, cpu.avx2, cpu.bmi2, cpu.adx, cpu.avx512f, cpu.gfni);
  if (argc > 1 && std::strcmp(argv[1], "--self-test") == 0) {
    rsa_window(true);
    begin("end", skipped);
    return 0;
  }
  sm2_scalars();
  rsa_window();
  rsa_window_squaring();
  sm2_control();
  sm2_verify_control();

  const Sm2Inputs sm2 = sm2_inputs();
  static RsaInputs rsa;
  rsa_key_inputs(&rsa);
  if (!sm2.ok || !rsa.ok) {
    std::printf("no keys to check with\n");
    return 1;
  }
  sm2_generate_keys_export();
  sm2_calc_public_key_export(sm2);
  sm2_sign_export(sm2);
  sm2_encrypt_export(sm2);
  sm2_decrypt_export(sm2);
  sm2_verify_export_control(sm2);
  rsa_private_export(rsa);
  rsa_private_crt_control(rsa);
  aes_exports();
  sm4_exports();
  begin("end", skipped);
  return went_wrong ? 1 : 0;
}
