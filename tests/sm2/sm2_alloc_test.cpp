// Memory running out at every allocation an SM2 operation makes, one after
// the other: each operation reports -1 and leaks nothing (LeakSanitizer
// checks at exit); and an operation makes only a few (its context's one
// block, the working buffer of encryption and decryption), so threads meet
// no heap lock per step. The test binary is linked with --wrap=hb_zeroed_alloc,
// the one function through which the library takes all its memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "sm2/sm2.h"

namespace {
// Allocations left before the one that fails; 0: none fails.
int allocations_until_failure = 0;
}  // namespace

extern "C" void *__real_hb_zeroed_alloc(std::size_t n, std::size_t size);
extern "C" void *__wrap_hb_zeroed_alloc(std::size_t n, std::size_t size) {
  if (allocations_until_failure > 0 && --allocations_until_failure == 0) return nullptr;
  return __real_hb_zeroed_alloc(n, size);
}

TEST(Sm2OutOfMemory, EveryAllocationFailureGivesMinusOne) {
  std::vector<std::uint8_t> keys(96), sig(64), e(32, 0x42), msg(40, 0x17), c0(136), c1(136);
  ASSERT_EQ(sm2_generate_keys(keys.data()), 0);
  const std::uint8_t *pub = keys.data(), *priv = keys.data() + 64;
  ASSERT_EQ(sm2_sign(e.data(), 32, priv, sig.data()), 0);
  ASSERT_EQ(sm2_public_encrypt(msg.data(), 40, pub, 0, c0.data()), 136);
  ASSERT_EQ(sm2_public_encrypt(msg.data(), 40, pub, 1, c1.data()), 136);
  std::vector<std::uint8_t> out(136);
  const struct {
    const char *what;
    int success;
    std::function<int()> run;
    // A layout-1 ciphertext is decrypted by the second try: memory failing in
    // the first one (which would fail anyway) does not stop it.
    bool second_try = false;
    // Key pairs, public keys and verification work on eight-word numbers
    // alone: they take no memory, so none can fail.
    bool allocates = true;
  } ops[] = {
      {"GenerateKeys", 0, [&] { return sm2_generate_keys(out.data()); }, false, false},
      {"CalcPublicKey", 0, [&] { return sm2_calc_public_key(out.data(), priv); }, false, false},
      {"Sign", 0, [&] { return sm2_sign(e.data(), 32, priv, out.data()); }},
      {"Verify", 0, [&] { return sm2_verify(e.data(), 32, sig.data(), pub); }, false, false},
      {"Verify, general route", 0,
       [&] { return sm2_verify_general(e.data(), 32, sig.data(), pub); }},
      {"PublicEncrypt", 136,
       [&] { return sm2_public_encrypt(msg.data(), 40, pub, 1, out.data()); }},
      {"PrivateDecrypt layout 0", 0,
       [&] {
         std::vector<std::uint8_t> c = c0;
         return sm2_private_decrypt(c.data(), 136, priv, out.data());
       }},
      {"PrivateDecrypt layout 1", 40,
       [&] {
         std::vector<std::uint8_t> c = c1;
         return sm2_private_decrypt(c.data(), 136, priv, out.data());
       },
       true},
  };
  for (const auto &op : ops) {
    int failures = 0;
    for (int fail_at = 1;; ++fail_at) {
      allocations_until_failure = fail_at;
      const int rc = op.run();
      const bool reached = allocations_until_failure == 0;
      allocations_until_failure = 0;
      if (!reached) {
        EXPECT_EQ(rc, op.success) << op.what << ": no allocation failed";
        break;
      }
      ++failures;
      if (op.second_try && rc == op.success) {
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 40), msg) << op.what;
        continue;
      }
      EXPECT_EQ(rc, -1) << op.what << ", allocation " << fail_at << " failed";
    }
    if (op.allocates) {
      EXPECT_GE(failures, 1) << op.what;
      EXPECT_LE(failures, op.second_try ? 4 : 2) << op.what;
    } else {
      EXPECT_EQ(failures, 0) << op.what;
    }
  }
}
