// Every allocation of the RSA layers failing in turn: each operation must
// report the failure (-1 from the RSA operations and key generation, -16
// from the number layer) and release everything it took, which the leak
// checker of the sanitized build verifies when the program ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/scratch.h"
#include "rsa/key_material.h"
#include "rsa/keygen.h"
#include "rsa/num.h"
#include "rsa/ops.h"

// The core is linked with hb_zeroed_alloc wrapped: the wrapper sees every
// allocation the library makes.
extern "C" void *__real_hb_zeroed_alloc(std::size_t n, std::size_t size);

namespace {
long failing_call = -1;  // the allocation to refuse, counted from 0; -1 none
long calls = 0;
}  // namespace

extern "C" void *__wrap_hb_zeroed_alloc(std::size_t n, std::size_t size) {
  if (failing_call >= 0 && calls++ == failing_call) return nullptr;
  return __real_hb_zeroed_alloc(n, size);
}

namespace {

// The number of allocations f makes when none fails.
template <class F>
long allocations_of(F f) {
  failing_call = -1;
  calls = 0;
  const long before = calls;
  failing_call = 1L << 40;  // count, never fail
  f();
  const long n = calls - before;
  failing_call = -1;
  return n;
}

template <class F>
void fail_each(long count, F f) {
  for (long k = 0; k < count; ++k) {
    calls = 0;
    failing_call = k;
    f(k);
    failing_call = -1;
  }
}

RsaPrivateKeyRecord vector_record(const VectorKey &key) {
  RsaPrivateKeyRecord r{};
  const ByteString block = key_block_of(key, 1);
  rsa_record_from_block(&r, static_cast<std::uint32_t>(key.bits), block.data());
  return r;
}

TEST(RsaAllocationFailure, RawOperations) {
  std::vector<VectorKey> keys;
  ASSERT_TRUE(load_signature_vectors(&keys));
  const VectorKey &key = keys.at(0);
  const RsaPrivateKeyRecord priv = vector_record(key);
  RsaPublicKeyRecord pub{};
  const ByteString block = key_block_of(key, 1);
  rsa_record_from_block(&pub, 1024, block.data());
  const ByteString &s = key.signatures[0];
  ByteString em(128), back(128);
  ASSERT_EQ(rsa_public_op(em.data(), s.data(), &pub), 0);

  const long pub_count = allocations_of([&] { (void)rsa_public_op(back.data(), s.data(), &pub); });
  ASSERT_GT(pub_count, 0);
  fail_each(pub_count, [&](long k) {
    ByteString out(128, 0xEE);
    EXPECT_EQ(rsa_public_op(out.data(), s.data(), &pub), -1) << "allocation " << k;
    EXPECT_EQ(out, ByteString(128, 0xEE));
  });
  const long priv_count =
      allocations_of([&] { (void)rsa_private_op(back.data(), em.data(), &priv); });
  ASSERT_GT(priv_count, 0);
  fail_each(priv_count, [&](long k) {
    ByteString out(128, 0xEE);
    EXPECT_EQ(rsa_private_op(out.data(), em.data(), &priv), -1) << "allocation " << k;
    EXPECT_EQ(out, ByteString(128, 0xEE));
  });
  // and with nothing failing, the signature again
  ASSERT_EQ(rsa_private_op(back.data(), em.data(), &priv), 0);
  EXPECT_EQ(back, s);
}

TEST(RsaAllocationFailure, NumberLayerReportsMinusSixteen) {
  RsaNumber a, above, e, n, x;
  ReleaseOnExit<rsa_num_free> ga{a}, gabove{above}, ge{e}, gn{n}, gx{x};
  const std::uint8_t nb[] = {0xC3, 0x5A, 0x11, 0x07, 0x99, 0x31, 0x00, 0x01, 0xFF, 0x13};
  const std::uint8_t ab[] = {0x42, 0x10, 0x01, 0x02, 0x03};
  // above N, so that the base is reduced by the general remainder first
  const std::uint8_t above_b[] = {0xFE, 0x01, 0x10, 0x07, 0x99, 0x31, 0x00, 0x01, 0xFF, 0x13, 0x77};
  const std::uint8_t eb[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  ASSERT_EQ(rsa_num_read_bytes(&n, nb, sizeof nb), 0);
  ASSERT_EQ(rsa_num_read_bytes(&a, ab, sizeof ab), 0);
  ASSERT_EQ(rsa_num_read_bytes(&above, above_b, sizeof above_b), 0);
  ASSERT_EQ(rsa_num_read_bytes(&e, eb, sizeof eb), 0);
  // The scratch block and the result at the least; the reduction of a base
  // above N has allocations of its own.
  const struct {
    const RsaNumber *base;
    long at_least;
  } cases[] = {{&a, 2}, {&above, 4}};
  for (const auto &c : cases) {
    const long count = allocations_of([&] {
      RsaNumber t;
      ReleaseOnExit<rsa_num_free> gt{t};
      (void)rsa_num_exp_mod(&t, c.base, &e, &n);
    });
    ASSERT_GE(count, c.at_least);
    fail_each(count, [&](long k) {
      RsaNumber t;
      ReleaseOnExit<rsa_num_free> gt{t};
      EXPECT_EQ(rsa_num_exp_mod(&t, c.base, &e, &n), rsa_num_no_memory) << "allocation " << k;
    });
  }
}

TEST(RsaAllocationFailure, KeyGenerationAndTheDigitLayer) {
  // A generation makes thousands of allocations, a different number each
  // time: refuse early ones one by one, then later ones spread out.
  std::vector<long> points;
  for (long k = 0; k < 60; ++k) points.push_back(k);
  for (long k = 60; k < 200000; k = k * 3 / 2) points.push_back(k);
  int failed = 0;
  for (long k : points) {
    RsaPublicKeyRecord pub{};
    RsaPrivateKeyRecord priv{};
    calls = 0;
    failing_call = k;
    const int rc = rsa_new_key_pair(512, &pub, &priv);
    const bool reached = calls > k;
    failing_call = -1;
    if (reached) {
      EXPECT_EQ(rc, -1) << "allocation " << k;
      ++failed;
    } else {
      EXPECT_EQ(rc, 0) << "allocation " << k;
    }
  }
  EXPECT_GT(failed, 60);

  const DigDigit b[2] = {2, 0}, c[2] = {0xFFFFFFFBu, 0};
  const long count = allocations_of([&] {
    DigDigit *t = dig_exp_mod(b, c, 2, c, 2);
    dig_release(t, 2);
  });
  fail_each(count, [&](long k) {
    DigDigit *t = dig_exp_mod(b, c, 2, c, 2);
    EXPECT_EQ(t, nullptr) << "allocation " << k;
    dig_release(t, 2);
  });
}

}  // namespace
