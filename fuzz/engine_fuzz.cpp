// The engines against the portable paths: AES (table code against the AES
// instructions, ECB and CBC both ways, in place and apart), the block
// functions of MD5, SHA-1, SHA-256, SHA-512 and SM3 (portable against the
// BMI2 build, the SHA instructions and the SHA-512 lanes), and the RSA
// Montgomery row loops (the portable loop against the AVX2 one) through a
// modular power. An engine this processor lacks is skipped.
#include <cstdint>
#include <vector>

#include "cipher/aes.h"
#include "cipher/aes_engine.h"
#include "digest/bmi2.h"
#include "digest/md5.h"
#include "digest/sha2.h"
#include "digest/sha_engine.h"
#include "digest/sm3.h"
#include "frame/scratch.h"
#include "fuzz_input.h"
#include "rsa/num.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void aes(FuzzInput &in) {
  static constexpr int lengths[] = {16, 24, 32};
  std::uint8_t key[32], iv[16];
  const std::uint8_t pick = in.byte();
  in.take(key, 32);
  in.take(iv, 16);
  AesKeySchedule s;
  FUZZ_CHECK(aes_expand_key(key, lengths[pick % 3], &s) == 0);
  const std::size_t blocks = in.size / 16;
  Bytes data(in.data, in.data + blocks * 16);
  if (blocks == 0 || !aes_ni_supported()) {
    return;
  }
  const bool in_place = pick & 8;
  const int what = (pick >> 4) % 3;  // ECB, CBC encrypt, CBC decrypt
  const bool encrypt = pick & 64;
  Bytes soft(data), ni(data);
  Bytes soft_out(in_place ? 0 : data.size()), ni_out(in_place ? 0 : data.size());
  std::uint8_t *so = in_place ? soft.data() : soft_out.data();
  std::uint8_t *no = in_place ? ni.data() : ni_out.data();
  if (what == 0) {
    aes_soft_ecb(&s, so, soft.data(), blocks, encrypt);
    aes_ni_ecb(&s, no, ni.data(), blocks, encrypt);
  } else if (what == 1) {
    aes_soft_cbc_encrypt(&s, so, soft.data(), blocks, iv);
    aes_ni_cbc_encrypt(&s, no, ni.data(), blocks, iv);
  } else {
    aes_soft_cbc_decrypt(&s, so, soft.data(), blocks, iv);
    aes_ni_cbc_decrypt(&s, no, ni.data(), blocks, iv);
  }
  FUZZ_CHECK(std::memcmp(so, no, data.size()) == 0);
}

template <class Word, std::size_t N>
void same_state(void (*a)(Word *, const std::uint8_t *, std::size_t),
                void (*b)(Word *, const std::uint8_t *, std::size_t), const Word (&start)[N],
                const std::uint8_t *blocks, std::size_t count) {
  Word x[N], y[N];
  std::memcpy(x, start, sizeof x);
  std::memcpy(y, start, sizeof y);
  a(x, blocks, count);
  b(y, blocks, count);
  FUZZ_CHECK(std::memcmp(x, y, sizeof x) == 0);
}

void digests(FuzzInput &in) {
  const std::uint8_t pick = in.byte() % 5;
  // Any chaining value, not only the initial one.
  std::uint32_t s32[8];
  std::uint64_t s64[8];
  in.take(reinterpret_cast<std::uint8_t *>(s32), sizeof s32);
  in.take(reinterpret_cast<std::uint8_t *>(s64), sizeof s64);
  const bool bmi2 = digest_has_bmi2(), ni = sha_ni_supported();
  if (pick == 3) {
    const std::size_t count = in.size / 128;
    if (bmi2) same_state(sha512_soft_blocks, sha512_bmi2_blocks, s64, in.data, count);
    same_state(sha512_soft_blocks, sha512_lanes_blocks, s64, in.data, count);
    if (cpu_facts().avx2) {
      if (bmi2) same_state(sha512_soft_blocks, sha512_avx2_bmi2_blocks, s64, in.data, count);
      same_state(sha512_soft_blocks, sha512_avx2_pairs_blocks, s64, in.data, count);
    }
    return;
  }
  const std::size_t count = in.size / 64;
  std::uint32_t s4[4], s5[5];
  std::memcpy(s4, s32, sizeof s4);
  std::memcpy(s5, s32, sizeof s5);
  switch (pick) {
    case 0:
      if (bmi2) same_state(md5_soft_blocks, md5_bmi2_blocks, s4, in.data, count);
      break;
    case 1:
      if (bmi2) same_state(sha1_soft_blocks, sha1_soft_bmi2_blocks, s5, in.data, count);
      if (ni) same_state(sha1_soft_blocks, sha1_ni_blocks, s5, in.data, count);
      break;
    case 2:
      if (bmi2) same_state(sha256_soft_blocks, sha256_soft_bmi2_blocks, s32, in.data, count);
      if (ni) same_state(sha256_soft_blocks, sha256_ni_blocks, s32, in.data, count);
      break;
    default:
      if (bmi2) same_state(sm3_soft_blocks, sm3_bmi2_blocks, s32, in.data, count);
      break;
  }
}

void rows(FuzzInput &in) {
  if (!rsa_engine_available(RsaEngine::avx2)) return;
  // An odd modulus of 1 to 80 digits, a base below it and a short exponent.
  const std::size_t n_len = 4 + (in.byte() % 80) * 4 - (in.byte() % 4);
  Bytes nb(n_len), ab(n_len), eb(1 + in.byte() % 8);
  in.take(nb.data(), nb.size());
  in.take(ab.data(), ab.size());
  in.take(eb.data(), eb.size());
  nb.back() |= 1;
  nb.front() |= 0x80;
  ab.front() &= 0x7F;
  RsaNumber n, a, e, x, y;
  ReleaseOnExit<rsa_num_free> gn{n}, ga{a}, ge{e}, gx{x}, gy{y};
  FUZZ_CHECK(rsa_num_read_bytes(&n, nb.data(), nb.size()) == 0);
  FUZZ_CHECK(rsa_num_read_bytes(&a, ab.data(), ab.size()) == 0);
  FUZZ_CHECK(rsa_num_read_bytes(&e, eb.data(), eb.size()) == 0);
  FUZZ_CHECK(rsa_num_exp_mod_engine(&x, &a, &e, &n, RsaEngine::portable) == 0);
  FUZZ_CHECK(rsa_num_exp_mod_engine(&y, &a, &e, &n, RsaEngine::avx2) == 0);
  FUZZ_CHECK(rsa_num_cmp(&x, &y) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzInput in{data, size};
  switch (in.byte() % 3) {
    case 0:
      aes(in);
      break;
    case 1:
      digests(in);
      break;
    default:
      rows(in);
      break;
  }
  return 0;
}
