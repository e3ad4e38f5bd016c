// RSA_Public and RSA_Private against OpenSSL's BN. Two kinds of input:
// arbitrary key blocks and bit counts, where the public result must be
// input^e mod N (or the documented refusal) and the private call must not
// crash and refuse what the header says it refuses; and well-formed keys
// made by OpenSSL once per run, where both results must match BN_mod_exp.
// Key generation through the RSA record is the shortest way to a CRT key.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "hostbridge.h"

namespace {

using RsaFn = int (*)(unsigned char *, const unsigned char *, int, const unsigned char *);
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t slot_n = 0, slot_e = 512, slot_p = 1536, slot_q = 1792, slot_dp = 2048,
                      slot_dq = 2304, slot_qinv = 2560;

BIGNUM *bn_of(const std::uint8_t *p, std::size_t n) {
  return BN_bin2bn(p, static_cast<int>(n), nullptr);
}

// Right-aligned in its slot of `room` bytes.
void put(Bytes &block, std::size_t slot, std::size_t room, const BIGNUM *v, std::size_t width) {
  FUZZ_CHECK(BN_bn2binpad(v, block.data() + slot + room - width, static_cast<int>(width)) ==
             static_cast<int>(width));
}

struct GoodKey {
  int bits;
  Bytes block;
  Bytes n, e, d;  // big-endian, for the peer's numbers
};

Bytes bytes_of(const BIGNUM *v) {
  Bytes b(static_cast<std::size_t>(BN_num_bytes(v)));
  BN_bn2bin(v, b.data());
  return b;
}

// A number of the peer's that is released with its scope.
struct PeerNumber {
  BIGNUM *v;
  explicit PeerNumber(const Bytes &b)
      : v(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)) {}
  ~PeerNumber() { BN_free(v); }
  PeerNumber(const PeerNumber &) = delete;
};

std::vector<GoodKey> make_keys() {
  std::vector<GoodKey> keys;
  for (int bits : {512, 520, 1024, 1032, 2048}) {
    for (unsigned long e_word : {3UL, 65537UL}) {
      RSA *r = RSA_new();
      BIGNUM *e = BN_new();
      FUZZ_CHECK(r != nullptr && e != nullptr && BN_set_word(e, e_word) == 1);
      FUZZ_CHECK(RSA_generate_key_ex(r, bits, e, nullptr) == 1);
      const BIGNUM *n, *re, *d, *p, *q, *dp, *dq, *qi;
      RSA_get0_key(r, &n, &re, &d);
      RSA_get0_factors(r, &p, &q);
      RSA_get0_crt_params(r, &dp, &dq, &qi);
      const std::size_t L = static_cast<std::size_t>(bits + 7) / 8, H = (L + 1) / 2;
      GoodKey k{bits, Bytes(HB_RSA_KEY_BLOCK_SIZE, 0), bytes_of(n), bytes_of(re), bytes_of(d)};
      put(k.block, slot_n, 512, n, L);
      k.block[slot_e] = e_word == 3 ? 3 : 1;
      put(k.block, slot_p, 256, p, H);
      put(k.block, slot_q, 256, q, H);
      put(k.block, slot_dp, 256, dp, H);
      put(k.block, slot_dq, 256, dq, H);
      put(k.block, slot_qinv, 256, qi, H);
      keys.push_back(std::move(k));
      BN_free(e);
      RSA_free(r);
    }
  }
  return keys;
}

Bytes power(const Bytes &in, const BIGNUM *exp, const BIGNUM *n, std::size_t L, BN_CTX *ctx) {
  BIGNUM *x = bn_of(in.data(), in.size()), *y = BN_new();
  FUZZ_CHECK(BN_mod_exp(y, x, exp, n, ctx) == 1);
  Bytes out(L);
  FUZZ_CHECK(BN_bn2binpad(y, out.data(), static_cast<int>(L)) == static_cast<int>(L));
  BN_free(x);
  BN_free(y);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const auto rsa_public = fuzz_export<RsaFn>("RSA_Public");
  static const auto rsa_private = fuzz_export<RsaFn>("RSA_Private");
  static const std::vector<GoodKey> keys = make_keys();
  static BN_CTX *ctx = BN_CTX_new();
  FuzzInput in{data, size};
  const std::uint8_t mode = in.byte();

  if (mode & 1) {
    const GoodKey &k = keys[(mode >> 1) % keys.size()];
    const std::size_t L = static_cast<std::size_t>(k.bits + 7) / 8;
    Bytes x(L);
    in.take(x.data(), L);
    const PeerNumber n(k.n), e(k.e), d(k.d), xv(x);
    const bool below = BN_cmp(xv.v, n.v) < 0;
    Bytes out(L, 0xEE), priv_out(L, 0xEE);
    const int rc = rsa_public(out.data(), x.data(), k.bits, k.block.data());
    const int prc = rsa_private(priv_out.data(), x.data(), k.bits, k.block.data());
    if (!below) {
      FUZZ_CHECK(rc == -1 && prc == -1);
      FUZZ_CHECK(out == Bytes(L, 0xEE) && priv_out == Bytes(L, 0xEE));
      return 0;
    }
    FUZZ_CHECK(rc == 0 && prc == 0);
    FUZZ_CHECK(out == power(x, e.v, n.v, L, ctx));
    FUZZ_CHECK(priv_out == power(x, d.v, n.v, L, ctx));
    // In place: the input is read whole before the output is written.
    Bytes same = x;
    FUZZ_CHECK(rsa_public(same.data(), same.data(), k.bits, k.block.data()) == 0 && same == out);
    return 0;
  }

  // An arbitrary block: small moduli mostly, any bit count now and then.
  int bits = static_cast<int>(in.u16() % 1100);
  if ((mode & 0x0E) == 0x0E) bits = static_cast<int>(in.u32());
  Bytes block(HB_RSA_KEY_BLOCK_SIZE, 0);
  const std::size_t L = bits > 0 && bits <= 4096 ? static_cast<std::size_t>(bits + 7) / 8 : 0;
  const std::size_t H = (L + 1) / 2;
  in.take(block.data() + 512 - L, L);
  block[slot_e] = (mode & 0x10) ? 3 : in.byte();
  for (std::size_t slot : {slot_p, slot_q, slot_dp, slot_dq, slot_qinv})
    in.take(block.data() + slot + 256 - H, H);
  Bytes x(L ? L : 1);
  in.take(x.data(), x.size());
  Bytes out(x.size() + 1, 0xEE);
  const int rc = rsa_public(out.data(), x.data(), bits, block.data());
  bool refused = L == 0;
  BIGNUM *n = bn_of(block.data() + 512 - L, L);
  BIGNUM *xv = bn_of(x.data(), L);
  refused = refused || BN_is_zero(n) || !BN_is_odd(n) || BN_cmp(xv, n) >= 0;
  if (refused) {
    FUZZ_CHECK(rc == -1);
    FUZZ_CHECK(out == Bytes(x.size() + 1, 0xEE));
  } else {
    FUZZ_CHECK(rc == 0);
    BIGNUM *e = BN_new();
    FUZZ_CHECK(BN_set_word(e, block[slot_e] == 3 ? 3 : 65537) == 1);
    FUZZ_CHECK(Bytes(out.begin(), out.begin() + static_cast<long>(L)) == power(x, e, n, L, ctx));
    FUZZ_CHECK(out[L] == 0xEE);
    BN_free(e);
  }
  // The private call on the same block: any documented code, and for the
  // refusals the header names, -1 with output untouched.
  Bytes priv_out(x.size() + 1, 0xEE);
  const int prc = rsa_private(priv_out.data(), x.data(), bits, block.data());
  FUZZ_CHECK(prc == 0 || prc == -1);
  BIGNUM *p = bn_of(block.data() + slot_p + 256 - H, H),
         *q = bn_of(block.data() + slot_q + 256 - H, H);
  // N enters the private call as the range check only: an even N alone is
  // no refusal there.
  const bool out_of_range = L == 0 || BN_cmp(xv, n) >= 0;
  if (out_of_range || BN_is_zero(p) || BN_is_zero(q) || !BN_is_odd(p) || !BN_is_odd(q)) {
    FUZZ_CHECK(prc == -1);
  }
  if (prc == -1) FUZZ_CHECK(priv_out == Bytes(x.size() + 1, 0xEE));
  FUZZ_CHECK(priv_out[x.size()] == 0xEE);
  BN_free(p);
  BN_free(q);
  BN_free(n);
  BN_free(xv);
  return 0;
}
