// The constant-time check, run under valgrind's memcheck: every secret
// (private scalars, nonces, RSA exponent digits) is marked undefined with
// the client request, so that any conditional jump or memory address that
// depends on it is reported as a use of an uninitialised value; results that
// are public by design are marked defined again where they become public.
// Each section counts the reports it causes (the client request's error
// count): a checked section must cause none, and the control sections (the
// sliding windows kept for public data) must cause some, which shows that
// the marking reaches the arithmetic. The reports accepted by design are the
// suppressions in ct.supp, each explained in docs/security.md.
#include <valgrind/memcheck.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "rsa/num.h"
#include "sm2/ec.h"
#include "sm2/fixed.h"
#include "sm2/sm2.h"
#include "sm2/sm2_base_table.h"
#include "sm2/sm2_operation.h"
#include "sm2/verify_mul.h"

namespace {

template <class T>
void secret(T *p, std::size_t n = sizeof(T)) {
  (void)VALGRIND_MAKE_MEM_UNDEFINED(p, n);
}
template <class T>
void made_public(T *p, std::size_t n = sizeof(T)) {
  (void)VALGRIND_MAKE_MEM_DEFINED(p, n);
}

int passed = 0, failed = 0;
unsigned errors_before = 0;

void begin() { errors_before = VALGRIND_COUNT_ERRORS; }

// clean: the section must cause no report; else (a control) at least one.
void check(const char *what, bool clean = true) {
  const unsigned reports = VALGRIND_COUNT_ERRORS - errors_before;
  const bool ok = clean ? reports == 0 : reports > 0;
  (ok ? passed : failed) += 1;
  std::printf("%s: %s (%u reports)\n", ok ? "ok" : "FAILED", what, reports);
}

void fill(std::uint8_t *b, std::size_t n, unsigned seed) {
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    b[i] = static_cast<std::uint8_t>(seed >> 16);
  }
}

void sm2_scalars() {
  begin();
  for (unsigned seed : {1u, 2u, 3u}) {
    std::uint8_t kb[32];
    fill(kb, 32, seed);
    std::uint32_t k[8], x[8], y[8];
    fixed_from_bytes(k, kb);
    secret(&k);
    std::uint32_t inf = fixed_mul_base(k, x, y);
    made_public(&inf);
    made_public(&x);
    made_public(&y);
    // k P for P = G (Montgomery coordinates from the first table entry).
    const std::uint32_t *g = sm2_base_table[0][0];
    inf = fixed_mul_point(k, g, g + 8, x, y);
    made_public(&inf);
    made_public(&x);
    made_public(&y);
    // (1 + d)^-1 and s = (1 + d)^-1 (k - r d) with d and k secret, r public.
    std::uint32_t d[8], inv[8], r[8], s[8];
    fill(kb, 32, seed + 100);
    fixed_from_bytes(d, kb);
    fixed_reduce_once(d, fixed_n);
    std::memcpy(r, x, sizeof r);
    fixed_reduce_once(r, fixed_n);
    secret(&d);
    std::uint32_t none = fixed_sign_inverse(d, inv);
    made_public(&none);
    fixed_reduce_once(k, fixed_n);
    fixed_sign_s(inv, d, k, r, s);
    made_public(&s);
  }
  check("SM2 k G, k P, (1 + d)^-1 and s");
}

// The exports with the private key marked secret: what remains is listed in
// ct.supp (result codes and retries decided by values that are published or
// of negligible chance).
void sm2_exports() {
  std::uint8_t keys[96], priv[32], e[32], sig[64], pub[64], msg[20], c[116], out[20];
  if (sm2_generate_keys(keys) != 0) return;
  std::memcpy(priv, keys + 64, 32);
  fill(e, 32, 9);
  fill(msg, 20, 10);
  if (sm2_public_encrypt(msg, 20, keys, 0, c) != 116) return;
  secret(&priv);
  begin();
  int rc = sm2_calc_public_key(pub, priv);
  made_public(&rc);
  made_public(&pub);
  rc = sm2_sign(e, 32, priv, sig);
  made_public(&rc);
  made_public(&sig);
  rc = sm2_private_decrypt(c, 116, priv, out);
  made_public(&rc);
  made_public(&out);
  check("SM2_CalcPublicKey, SM2_Sign, SM2_PrivateDecrypt with a secret key");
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

void rsa_window() {
  // A 512-bit odd modulus, a base below it and a 512-bit secret exponent.
  RsaNumber n, a, e, x;
  if (!rsa_inputs(&n, &a, &e, 64, 64, 21)) return;
  secret(e.digits, e.count * sizeof(std::uint32_t));
  begin();
  int rc = rsa_num_exp_mod_secret(&x, &a, &e, &n);
  made_public(&rc);
  made_public(x.digits, x.count * sizeof(std::uint32_t));
  check("RSA fixed window over a secret exponent");
  // The control: the sliding window (for public exponents) follows the bits.
  begin();
  rc = rsa_num_exp_mod(&x, &a, &e, &n);
  made_public(&rc);
  made_public(x.digits, x.count * sizeof(std::uint32_t));
  check("control: the RSA sliding window is seen to follow the exponent", false);
  made_public(e.digits, e.count * sizeof(std::uint32_t));
  for (RsaNumber *v : {&n, &a, &e, &x}) rsa_num_free(v);
}

// A 2048-bit modulus, long enough that both row loops square by the
// squaring, and a 1024-bit secret exponent, on each row loop this CPU has.
void rsa_window_squaring() {
  RsaNumber n, a, e, x;
  if (!rsa_inputs(&n, &a, &e, 256, 128, 31)) return;
  RsaNumRowLoop loops[] = {rsa_num_column_rows, rsa_num_column_rows_wide};
  for (int l = 0; l < (rsa_num_wide_rows_usable() ? 2 : 1); ++l) {
    secret(e.digits, e.count * sizeof(std::uint32_t));
    begin();
    int rc = rsa_num_exp_mod_secret_rows(&x, &a, &e, &n, loops[l]);
    made_public(&rc);
    made_public(x.digits, x.count * sizeof(std::uint32_t));
    check(l == 0 ? "RSA fixed window with the squaring, portable rows"
                 : "RSA fixed window with the squaring, wide rows");
    made_public(e.digits, e.count * sizeof(std::uint32_t));
  }
  for (RsaNumber *v : {&n, &a, &e, &x}) rsa_num_free(v);
}

// The control for SM2: the signed sliding window over the NAF.
void sm2_control() {
  Sm2Curve curve;
  if (!sm2_curve_open(&curve)) return;
  MpNumber *k = mp_new();
  EcPoint *R = ec_point_new();
  std::uint8_t kb[32];
  fill(kb, 32, 77);
  mp_from_bytes(32, kb, k);
  secret(k->words, 8 * sizeof(std::uint32_t));
  begin();
  ec_mul(k, curve.G, R);
  made_public(R->X->words, R->X->capacity * sizeof(std::uint32_t));
  made_public(R->Y->words, R->Y->capacity * sizeof(std::uint32_t));
  made_public(R->Z->words, R->Z->capacity * sizeof(std::uint32_t));
  made_public(&R->marker);
  check("control: the NAF sliding window is seen to follow the scalar", false);
  made_public(k->words, 8 * sizeof(std::uint32_t));
  ec_point_free(R);
  mp_free(k);
  sm2_curve_close(&curve);
}

// The control for verification, which is variable time on public values by
// design: its u1 G + u2 P reads the base table by u1's digits and branches
// on u2's.
void sm2_verify_control() {
  std::uint8_t b[64];
  fill(b, 64, 91);
  std::uint32_t u1[8], u2[8], x[8], z[8];
  fixed_from_bytes(u1, b);
  fixed_from_bytes(u2, b + 32);
  secret(&u1);
  secret(&u2);
  begin();
  const std::uint32_t *g = sm2_base_table[0][0];  // G, affine, Montgomery form
  bool finite = verify_mul2(u1, u2, g, g + 8, x, z);
  made_public(&finite);
  made_public(&x);
  made_public(&z);
  check("control: verification's u1 G + u2 P is seen to follow its scalars", false);
  made_public(&u1);
  made_public(&u2);
}

}  // namespace

int main() {
  if (!RUNNING_ON_VALGRIND) {
    std::printf("run this under valgrind --tool=memcheck\n");
    return 1;
  }
  sm2_scalars();
  sm2_exports();
  rsa_window();
  rsa_window_squaring();
  sm2_control();
  sm2_verify_control();
  std::printf("%d passed, %d failed\n", passed, failed);
  // every section ran: the squaring's wide section where the CPU has AVX2
  return failed == 0 && passed == (rsa_num_wide_rows_usable() ? 8 : 7) ? 0 : 1;
}
