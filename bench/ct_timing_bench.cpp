// A statistical timing comparison of the secret-scalar paths, in the manner
// of dudect: each operation is timed many times on two classes of secret
// input, one fixed and one random, drawn in random order, and Welch's t
// statistic compares the two classes' mean times (after cropping the slowest
// tenth of each, where interrupts land). |t| well above 4.5 suggests that the
// time depends on the secret; below it, no dependence was seen in this many
// measurements. The values are printed as the counter "t"; nothing is
// asserted (timing on a shared machine is not a test). The NAF sliding
// window, variable-time by design, is the control that should stand out.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "bench_support.h"
#include "frame/result.h"
#include "hostbridge.h"
#include "rsa/num.h"
#include "sm2/ec.h"
#include "sm2/sm2_base_table.h"
#include "sm2/sm2_engine.h"
#include "sm2/sm2_operation.h"
#include "sm2/w256_ct.h"
#include "sm2/w256_field.h"
#include "welch.h"

namespace {

using Clock = std::chrono::steady_clock;

// prepare(class, rng) sets up the input of one measurement outside the timed
// region; run() is the timed operation.
void compare(benchmark::State &state, int measurements,
             const std::function<void(int, std::mt19937_64 &)> &prepare,
             const std::function<void()> &run) {
  std::mt19937_64 g(12345);
  std::vector<double> times[2];
  for (auto _ : state) {
    for (int i = 0; i < measurements; ++i) {
      const int cls = static_cast<int>(g() & 1);
      prepare(cls, g);
      const auto t0 = Clock::now();
      run();
      const auto t1 = Clock::now();
      times[cls].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
  }
  state.counters["t"] = welch_t(times[0], times[1]);
  state.counters["measurements"] = measurements;
}

void random_words(std::uint32_t *w, std::mt19937_64 &g) {
  for (int i = 0; i < 8; ++i) w[i] = static_cast<std::uint32_t>(g());
}

// Class 0: one fixed scalar of small value (few nonzero digits, the input a
// leaky window handles fastest); class 1: a fresh random scalar.
void scalar_for(int cls, std::mt19937_64 &g, std::uint32_t *k) {
  if (cls == 0) {
    std::memset(k, 0, 8 * sizeof(std::uint32_t));
    k[0] = 0x10001;
  } else {
    random_words(k, g);
    w256_mont_reduce_once(k, w256_n);
  }
}

void ct_base(benchmark::State &state) {
  std::uint32_t k[8], x[8], y[8];
  compare(
      state, 4000, [&](int c, std::mt19937_64 &g) { scalar_for(c, g, k); },
      [&] { benchmark::DoNotOptimize(w256_mul_base(sm2_engine_best(), k, x, y)); });
}

void ct_point(benchmark::State &state) {
  std::uint32_t k[8], x[8], y[8];
  const std::uint32_t *gp = sm2_base_table[0][0];
  compare(
      state, 2000, [&](int c, std::mt19937_64 &g) { scalar_for(c, g, k); },
      [&] { benchmark::DoNotOptimize(w256_mul_point(sm2_engine_best(), k, gp, gp + 8, x, y)); });
}

void ct_inverse(benchmark::State &state) {
  std::uint32_t d[8], inv[8];
  compare(
      state, 4000, [&](int c, std::mt19937_64 &g) { scalar_for(c, g, d); },
      [&] { benchmark::DoNotOptimize(w256_sign_inverse(d, inv)); });
}

void control_naf(benchmark::State &state) {
  Sm2Curve curve;
  if (sm2_curve_load(&curve) != hb_ok) return;
  MpNumber *k = mp_new();
  EcPoint *R = ec_point_new();
  std::uint32_t w[8];
  compare(
      state, 2000,
      [&](int c, std::mt19937_64 &g) {
        scalar_for(c, g, w);
        std::uint8_t b[32];
        w256_to_bytes(w, b);
        mp_from_bytes(32, b, k);
      },
      [&] { ec_mul(k, curve.G, R); });
  ec_point_free(R);
  mp_free(k);
  sm2_curve_close(&curve);
}

// RSA: a 1024-bit odd modulus (the prime size of a 2048-bit key), a fixed
// base, and the exponent fixed (a sparse one) or random, 1024 bits each.
void ct_rsa(benchmark::State &state) {
  std::mt19937_64 g0(99);
  std::uint8_t nb[128], ab[127], eb[128];
  for (auto &v : nb) v = static_cast<std::uint8_t>(g0());
  for (auto &v : ab) v = static_cast<std::uint8_t>(g0());
  nb[0] |= 0x80;
  nb[127] |= 1;
  RsaNumber n, a, e, x;
  if (rsa_num_read_bytes(&n, nb, 128) != 0 || rsa_num_read_bytes(&a, ab, 127) != 0) return;
  compare(
      state, 400,
      [&](int c, std::mt19937_64 &g) {
        for (int i = 0; i < 128; ++i) eb[i] = c == 0 ? 0 : static_cast<std::uint8_t>(g());
        eb[0] = 0x80;  // the same length in both classes
        if (c == 0) eb[127] = 1;
        (void)rsa_num_read_bytes(&e, eb, 128);
      },
      [&] { benchmark::DoNotOptimize(rsa_num_exp_mod_secret(&x, &a, &e, &n)); });
  for (RsaNumber *v : {&n, &a, &e, &x}) rsa_num_free(v);
}

// RSA_Private through the export on one 1024-bit key made by OpenSSL:
// class 0 holds DP and DQ with their top eight bytes cleared (two zero top
// digits), class 1 the full ones; the work should follow only the sizes of P
// and Q. The control compares two full-length pairs (the key's own and
// random ones of the same length).
struct PrivateBlocks {
  std::vector<unsigned char> blocks[2];
  std::vector<unsigned char> input = std::vector<unsigned char>(128, 0x5A);
};

bool private_blocks(PrivateBlocks *pb, bool control) {
  EVP_PKEY *key = EVP_RSA_gen(1024);
  if (key == nullptr) return false;
  std::vector<unsigned char> block(HB_RSA_KEY_BLOCK_SIZE, 0);
  const struct {
    const char *name;
    std::size_t offset, size;
  } parts[] = {
      {OSSL_PKEY_PARAM_RSA_N, HB_RSA_KEY_N_OFFSET, HB_RSA_KEY_N_SIZE},
      {OSSL_PKEY_PARAM_RSA_FACTOR1, HB_RSA_KEY_P_OFFSET, HB_RSA_KEY_P_SIZE},
      {OSSL_PKEY_PARAM_RSA_FACTOR2, HB_RSA_KEY_Q_OFFSET, HB_RSA_KEY_Q_SIZE},
      {OSSL_PKEY_PARAM_RSA_EXPONENT1, HB_RSA_KEY_DP_OFFSET, HB_RSA_KEY_DP_SIZE},
      {OSSL_PKEY_PARAM_RSA_EXPONENT2, HB_RSA_KEY_DQ_OFFSET, HB_RSA_KEY_DQ_SIZE},
      {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, HB_RSA_KEY_INVERSE_Q_OFFSET, HB_RSA_KEY_INVERSE_Q_SIZE}};
  for (const auto &p : parts) {
    BIGNUM *v = nullptr;
    if (EVP_PKEY_get_bn_param(key, p.name, &v) != 1) return false;
    BN_bn2binpad(v, block.data() + p.offset, static_cast<int>(p.size));
    BN_free(v);
  }
  EVP_PKEY_free(key);
  block[HB_RSA_KEY_E_OFFSET] = 1;
  pb->blocks[0] = pb->blocks[1] = block;
  pb->input[0] = 0x12;  // below N, whose top bit is set
  std::mt19937_64 g(7);
  for (std::size_t slot : {std::size_t{HB_RSA_KEY_DP_OFFSET}, std::size_t{HB_RSA_KEY_DQ_OFFSET}}) {
    unsigned char *value = pb->blocks[control ? 1 : 0].data() + slot + HB_RSA_KEY_DP_SIZE - 64;
    if (control) {
      for (int i = 0; i < 64; ++i) value[i] = static_cast<unsigned char>(g());
      value[0] = static_cast<unsigned char>(value[0] >> 1 | 0x40);  // below P and Q
    }
  }
  if (!control)
    pb->blocks[0] = short_exponent_block(block, HB_RSA_KEY_DP_OFFSET, HB_RSA_KEY_DQ_OFFSET,
                                         HB_RSA_KEY_DP_SIZE, 64);
  return true;
}

void ct_rsa_private(benchmark::State &state, bool control) {
  static const auto priv = BENCH_EXPORT_FN(RSA_Private);
  PrivateBlocks pb;
  if (!private_blocks(&pb, control)) {
    state.SkipWithError("OpenSSL made no key");
    return;
  }
  std::vector<unsigned char> out(128);
  const unsigned char *block = nullptr;
  compare(
      state, 3000, [&](int c, std::mt19937_64 &) { block = pb.blocks[c].data(); },
      [&] { benchmark::DoNotOptimize(priv(out.data(), pb.input.data(), 1024, block)); });
}

}  // namespace

BENCHMARK_CAPTURE(ct_rsa_private, short, false)
    ->Name("timing/RSA_Private-short-vs-full-DP-DQ")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ct_rsa_private, control, true)
    ->Name("timing/control-RSA_Private-full-vs-random-full-DP-DQ")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ct_base)
    ->Name("timing/SM2-kG-fixed-vs-random")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ct_point)
    ->Name("timing/SM2-kP-fixed-vs-random")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ct_inverse)
    ->Name("timing/SM2-inverse-1+d-fixed-vs-random")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ct_rsa)
    ->Name("timing/RSA-window-fixed-vs-random")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(control_naf)
    ->Name("timing/control-SM2-NAF-window-fixed-vs-random")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
