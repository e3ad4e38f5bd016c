// Every digest export against OpenSSL's EVP: each family through every pair
// of its names (the aliases included), the message cut into random pieces
// with zero-length updates among them. Final writes exactly the family's
// length and nothing after it.
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "hostbridge.h"

namespace {

struct Family {
  const char *inits[2];
  const char *updates[2];
  const char *finals[2];
  const EVP_MD *(*md[2])();  // the digest of each Init name
  int out_len[2];            // bytes each Final name writes
};

const Family families[] = {
    {{"MD5_Init", "MD5_Init"},
     {"MD5_Update", "MD5_Update"},
     {"MD5_Final", "MD5_Final"},
     {EVP_md5, EVP_md5},
     {16, 16}},
    {{"SHA1_Init", "SHA1_Init"},
     {"SHA1_Update", "SHA1_Update"},
     {"SHA1_Final", "SHA1_Final"},
     {EVP_sha1, EVP_sha1},
     {20, 20}},
    // One context type: the context knows its length, so either Final
    // writes it.
    {{"SHA224_Init", "_SHA256_Init"},
     {"SHA224_Update", "SHA256_Update"},
     {"SHA224_Final", "SHA256_Final"},
     {EVP_sha224, EVP_sha256},
     {0, 0}},
    // Here the Final name decides the length: 48 or 64 bytes of the state.
    {{"SHA384_Init", "SHA512_Init"},
     {"SHA384_Update", "SHA512_Update"},
     {"SHA384_Final", "SHA512_Final"},
     {EVP_sha384, EVP_sha512},
     {48, 64}},
    {{"SM3_Init", "SM3_Init"},
     {"SM3_Update", "SM3_Update"},
     {"SM3_Final", "SM3_Final"},
     {EVP_sm3, EVP_sm3},
     {32, 32}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzInput in{data, size};
  const Family &f = families[in.byte() % (sizeof families / sizeof families[0])];
  const std::uint8_t names = in.byte();
  const int init = names & 1, final_name = (names >> 2) & 1;
  const auto init_fn = fuzz_export<intptr_t (*)()>(f.inits[init]);
  const auto final_fn = fuzz_export<int (*)(intptr_t, unsigned char *)>(f.finals[final_name]);

  const intptr_t h = init_fn();
  FUZZ_CHECK(h != 0);
  EVP_MD_CTX *peer = EVP_MD_CTX_new();
  FUZZ_CHECK(peer != nullptr && EVP_DigestInit_ex(peer, f.md[init](), nullptr) == 1);
  // Pieces: a length byte each (0 is a zero-length update), the update name
  // picked by one bit of the piece's byte, until the input runs out.
  while (in.size > 0) {
    const std::uint8_t cut = in.byte();
    std::size_t n = cut >> 1;
    if (n > in.size) n = in.size;
    const auto update_fn =
        fuzz_export<int (*)(intptr_t, const unsigned char *, unsigned int)>(f.updates[cut & 1]);
    // A zero-length update may come with no data pointer at all.
    const unsigned char *piece = n == 0 && (cut & 1) ? nullptr : in.data;
    // A NULL data pointer is refused (-2, context unchanged), but by SHA1_Update.
    const int expected = piece == nullptr && &f != &families[1] ? -2 : 0;
    FUZZ_CHECK(update_fn(h, piece, static_cast<unsigned int>(n)) == expected);
    FUZZ_CHECK(EVP_DigestUpdate(peer, in.data, n) == 1);
    in.data += n;
    in.size -= n;
  }
  unsigned char expected[EVP_MAX_MD_SIZE];
  unsigned int expected_len = 0;
  FUZZ_CHECK(EVP_DigestFinal_ex(peer, expected, &expected_len) == 1);
  EVP_MD_CTX_free(peer);

  unsigned char out[80];
  std::memset(out, 0xA5, sizeof out);
  FUZZ_CHECK(final_fn(h, out) == 0);
  const int written =
      f.out_len[final_name] ? f.out_len[final_name] : static_cast<int>(expected_len);
  // SHA512_Final on a SHA-384 context writes 64 bytes of its state, of which
  // the first 48 are the SHA-384 digest.
  const std::size_t compared =
      static_cast<std::size_t>(written) < expected_len ? written : expected_len;
  FUZZ_CHECK(std::memcmp(out, expected, compared) == 0);
  for (std::size_t i = static_cast<std::size_t>(written); i < sizeof out; ++i)
    FUZZ_CHECK(out[i] == 0xA5);
  return 0;
}
