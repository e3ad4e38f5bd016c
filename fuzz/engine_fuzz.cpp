// The engines against the portable paths: AES (table code against the AES
// instructions, ECB and CBC both ways, in place and apart), SM4 (every
// engine's key schedule, ECB and CBC both ways against the table code), the block
// functions of MD5, SHA-1, SHA-256, SHA-512 and SM3 (every engine against
// the portable one), and the RSA
// Montgomery row loops (the portable loop against the AVX2 one) through a
// modular power. An engine this processor lacks is skipped.
#include <cstdint>
#include <vector>

#include "cipher/aes.h"
#include "cipher/aes_engine.h"
#include "cipher/sm4.h"
#include "cipher/sm4_engine.h"
#include "digest/digest_engine.h"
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
  FUZZ_CHECK(aes_expand_key(AesEngine::portable, key, lengths[pick % 3], &s) == 0);
  const std::size_t blocks = in.size / 16;
  Bytes data(in.data, in.data + blocks * 16);
  if (blocks == 0 || !aes_engine_available(AesEngine::aesni)) {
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
    aes_ecb_blocks(AesEngine::portable, &s, so, soft.data(), blocks, encrypt);
    aes_ecb_blocks(AesEngine::aesni, &s, no, ni.data(), blocks, encrypt);
  } else if (what == 1) {
    aes_cbc_encrypt_blocks(AesEngine::portable, &s, so, soft.data(), blocks, iv);
    aes_cbc_encrypt_blocks(AesEngine::aesni, &s, no, ni.data(), blocks, iv);
  } else {
    aes_cbc_decrypt_blocks(AesEngine::portable, &s, so, soft.data(), blocks, iv);
    aes_cbc_decrypt_blocks(AesEngine::aesni, &s, no, ni.data(), blocks, iv);
  }
  FUZZ_CHECK(std::memcmp(so, no, data.size()) == 0);
}

// Every engine of a digest this processor has, from the same chaining
// value, against the portable one (engine 0).
void sm4(FuzzInput &in) {
  std::uint8_t key[16], iv[16];
  const std::uint8_t pick = in.byte();
  in.take(key, 16);
  in.take(iv, 16);
  const std::size_t blocks = in.size / 16;
  std::uint32_t want_keys[32];
  sm4_expand_key(Sm4Engine::portable, want_keys, key);
  if (pick & 1) sm4_reverse_keys(want_keys);
  const Bytes data(in.data, in.data + blocks * 16);
  const int what = (pick >> 1) % 3;  // ECB, CBC encrypt, CBC decrypt
  auto run = [&](Sm4Engine e, const std::uint32_t *rk, std::uint8_t *out, const std::uint8_t *src) {
    if (what == 0)
      sm4_ecb_blocks(e, rk, out, src, blocks);
    else if (what == 1)
      sm4_cbc_encrypt_blocks(e, rk, out, src, blocks, iv);
    else
      sm4_cbc_decrypt_blocks(e, rk, out, src, blocks, iv);
  };
  Bytes want(data);
  if (blocks != 0) run(Sm4Engine::portable, want_keys, want.data(), want.data());
  for (int i = 1; i < sm4_engine_count; ++i) {
    const auto e = static_cast<Sm4Engine>(i);
    if (!sm4_engine_available(e)) continue;
    std::uint32_t keys[32];
    sm4_expand_key(e, keys, key);
    if (pick & 1) sm4_reverse_keys(keys);
    FUZZ_CHECK(std::memcmp(keys, want_keys, sizeof keys) == 0);
    if (blocks == 0) continue;
    Bytes got(data);
    run(e, keys, got.data(), got.data());
    FUZZ_CHECK(got == want);
  }
}

template <class Engine, class Word, std::size_t N>
void same_state(int engines, bool (*available)(Engine),
                void (*blocks_fn)(Engine, Word *, const std::uint8_t *, std::size_t),
                const Word (&start)[N], const std::uint8_t *blocks, std::size_t count) {
  Word want[N];
  std::memcpy(want, start, sizeof want);
  blocks_fn(static_cast<Engine>(0), want, blocks, count);
  for (int e = 1; e < engines; ++e) {
    if (!available(static_cast<Engine>(e))) continue;
    Word got[N];
    std::memcpy(got, start, sizeof got);
    blocks_fn(static_cast<Engine>(e), got, blocks, count);
    FUZZ_CHECK(std::memcmp(got, want, sizeof got) == 0);
  }
}

void digests(FuzzInput &in) {
  const std::uint8_t pick = in.byte() % 5;
  // Any chaining value, not only the initial one.
  std::uint32_t s32[8];
  std::uint64_t s64[8];
  in.take(reinterpret_cast<std::uint8_t *>(s32), sizeof s32);
  in.take(reinterpret_cast<std::uint8_t *>(s64), sizeof s64);
  if (pick == 3) {
    same_state(sha512_engine_count, sha512_engine_available, sha512_blocks, s64, in.data,
               in.size / 128);
    return;
  }
  const std::size_t count = in.size / 64;
  std::uint32_t s4[4], s5[5];
  std::memcpy(s4, s32, sizeof s4);
  std::memcpy(s5, s32, sizeof s5);
  switch (pick) {
    case 0:
      same_state(md5_engine_count, md5_engine_available, md5_blocks, s4, in.data, count);
      break;
    case 1:
      same_state(sha_engine_count, sha_engine_available, sha1_blocks, s5, in.data, count);
      break;
    case 2:
      same_state(sha_engine_count, sha_engine_available, sha256_blocks, s32, in.data, count);
      break;
    default:
      same_state(sm3_engine_count, sm3_engine_available, sm3_blocks, s32, in.data, count);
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
  switch (in.byte() % 4) {
    case 0:
      aes(in);
      break;
    case 1:
      digests(in);
      break;
    case 2:
      rows(in);
      break;
    default:
      sm4(in);
      break;
  }
  return 0;
}
