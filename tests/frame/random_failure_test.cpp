// The system generator failing under every caller of the random source. The
// test binary is linked with --wrap=getrandom, so the platform layer's draws
// in the statically linked core come here: a draw chosen by the test fails
// as the kernel reports it (-1, ENOSYS), draws may come back short or be
// interrupted, and all others go to the system. Each caller must return -1,
// leave the caller's buffers as they were and release what it took
// (LeakSanitizer checks at exit).
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "frame/random.h"
#include "rsa/keygen.h"
#include "sm2/sm2.h"

extern "C" ssize_t __real_getrandom(void *buffer, std::size_t n, unsigned int flags);

namespace {

// How the coming draws go; draws are counted from 0 at each reset.
struct Draws {
  long failing = -1;       // this draw fails; -1: none does
  std::size_t most = 0;    // a draw gives at most this many bytes; 0: all asked for
  int interrupts = 0;      // draws that fail with EINTR before any other happens
  bool pattern = false;    // give 0, 1, 2, ... (mod 256) across draws instead of system bytes
  long count = 0;          // draws made
  unsigned char next = 0;  // the next byte of the pattern
};
Draws draws;

void reset(const Draws &d) { draws = d; }

}  // namespace

extern "C" ssize_t __wrap_getrandom(void *buffer, std::size_t n, unsigned int flags) {
  const long k = draws.count++;
  if (draws.interrupts > 0) {
    --draws.interrupts;
    errno = EINTR;
    return -1;
  }
  if (k == draws.failing) {
    errno = ENOSYS;
    return -1;
  }
  if (draws.most != 0 && n > draws.most) n = draws.most;
  if (!draws.pattern) return __real_getrandom(buffer, n, flags);
  auto *p = static_cast<unsigned char *>(buffer);
  for (std::size_t i = 0; i < n; ++i) p[i] = draws.next++;
  return static_cast<ssize_t>(n);
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// One caller of the random source: it runs on `out` (the caller's buffers,
// each byte `fill` beforehand) and returns its result code.
struct Caller {
  const char *name;
  std::size_t out_size;
  std::uint8_t fill;
  std::function<int(std::uint8_t *out)> call;
};

void PrintTo(const Caller &c, std::ostream *os) { *os << c.name; }

// A key pair made while the generator works, for the callers that need one.
const Bytes &sm2_keys() {
  static const Bytes keys = [] {
    Bytes k(96);
    reset({});
    EXPECT_EQ(sm2_generate_keys(k.data()), 0);
    return k;
  }();
  return keys;
}

const Bytes message(40, 0x17), digest(32, 0x42);

// The RSA records are the caller's: public then private side by side in
// out, zero-filled as the operation asks of its caller.
int rsa_keys(std::uint8_t *out) {
  RsaPublicKeyRecord pub{};
  RsaPrivateKeyRecord priv{};
  std::memcpy(&pub, out, sizeof pub);
  std::memcpy(&priv, out + sizeof pub, sizeof priv);
  const int rc = rsa_new_key_pair(512, &pub, &priv);
  std::memcpy(out, &pub, sizeof pub);
  std::memcpy(out + sizeof pub, &priv, sizeof priv);
  return rc;
}

const Caller callers[] = {
    {"RsaKeyGeneration", sizeof(RsaPublicKeyRecord) + sizeof(RsaPrivateKeyRecord), 0, rsa_keys},
    {"Sm2KeyGeneration", 96, 0xA5, [](std::uint8_t *out) { return sm2_generate_keys(out); }},
    {"Sm2Signature", 64, 0xA5,
     [](std::uint8_t *out) { return sm2_sign(digest.data(), 32, sm2_keys().data() + 64, out); }},
    {"Sm2EncryptionC1C2C3", 40 + 96, 0xA5,
     [](std::uint8_t *out) {
       return sm2_public_encrypt(message.data(), 40, sm2_keys().data(), 0, out);
     }},
    {"Sm2EncryptionC1C3C2", 40 + 96, 0xA5,
     [](std::uint8_t *out) {
       return sm2_public_encrypt(message.data(), 40, sm2_keys().data(), 1, out);
     }},
};

class RandomSourceFailure : public ::testing::TestWithParam<Caller> {};

}  // namespace

// The first, second or third draw fails (RSA draws at least once for each
// prime), or a draw fails after a short or interrupted one, with part of the
// operation's own scratch filled. A run that needs fewer draws than the
// failing one must simply succeed.
TEST_P(RandomSourceFailure, ReturnsMinusOneAndWritesNothing) {
  const Caller &c = GetParam();
  (void)sm2_keys();
  struct Plan {
    const char *what;
    Draws draws;
  } plans[] = {
      {"the first draw fails", {.failing = 0}},
      {"the second draw fails", {.failing = 1}},
      {"the third draw fails", {.failing = 2}},
      {"a short draw, then a failure", {.failing = 1, .most = 5}},
      {"interrupted, then a failure", {.failing = 2, .interrupts = 2}},
  };
  int failed = 0;
  for (const Plan &plan : plans) {
    const Bytes given(c.out_size, c.fill);
    Bytes out = given;
    reset(plan.draws);
    const int rc = c.call(out.data());
    const bool reached = draws.count > plan.draws.failing;
    reset({});
    if (reached) {
      ++failed;
      EXPECT_EQ(rc, -1) << plan.what;
      EXPECT_EQ(out, given) << plan.what << ": the caller's buffer was written";
    } else {
      EXPECT_GE(rc, 0) << plan.what << " was not reached, the call should succeed";
    }
  }
  EXPECT_GE(failed, 3)
      << "the first draw, and one after a short or interrupted one, are always met";
}

INSTANTIATE_TEST_SUITE_P(Callers, RandomSourceFailure, ::testing::ValuesIn(callers),
                         [](const auto &info) { return std::string(info.param.name); });

// Short and interrupted draws are not failures: the platform layer keeps
// drawing until every byte is filled, in order, each byte once.
TEST(RandomSource, ShortAndInterruptedDrawsFillEveryByteOnce) {
  for (std::size_t most : {std::size_t{1}, std::size_t{7}, std::size_t{256}}) {
    Bytes buf(1000, 0);
    reset({.most = most, .interrupts = 3, .pattern = true});
    ASSERT_EQ(fill_random(buf.data(), 1000), 0) << most;
    const long made = draws.count;
    reset({});
    for (std::size_t i = 0; i < buf.size(); ++i)
      ASSERT_EQ(buf[i], static_cast<std::uint8_t>(i)) << "byte " << i << ", draws of " << most;
    EXPECT_EQ(made, 3 + static_cast<long>((1000 + most - 1) / most));
  }
}

TEST(RandomSource, AFailedDrawIsMinusOne) {
  Bytes buf(64, 0);
  reset({.failing = 0});
  EXPECT_EQ(fill_random(buf.data(), 64), -1);
  reset({.failing = 1, .most = 16});
  EXPECT_EQ(fill_random(buf.data(), 64), -1) << "after a short draw";
  reset({});
  EXPECT_EQ(fill_random(buf.data(), 64), 0);
}
