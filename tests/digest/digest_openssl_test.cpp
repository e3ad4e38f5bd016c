// The digests against OpenSSL as an independent peer: random messages cut
// at random places, and message lengths past the 32-bit word of each
// length counter (both sides' contexts are set to a long message's state
// directly).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <vector>

#include "digest/md5.h"
#include "digest/sha1.h"
#include "digest/sha2.h"
#include "digest/sm3.h"
#include "support/random_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes openssl_digest(const EVP_MD *md, const Bytes &msg) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(msg.data(), msg.size(), out.data(), &n, md, nullptr), 1);
  out.resize(n);
  return out;
}

// One of ours, streamed through its internal operations in the given pieces.
template <class Ctx>
Bytes ours_in_pieces(void (*init)(Ctx *), int (*update)(Ctx *, const std::uint8_t *, std::uint32_t),
                     int (*final)(Ctx *, std::uint8_t *), std::size_t size, const Bytes &msg,
                     const std::vector<std::size_t> &pieces) {
  Ctx c;
  init(&c);
  std::size_t at = 0;
  for (std::size_t p : pieces) {
    EXPECT_EQ(update(&c, msg.data() + at, static_cast<std::uint32_t>(p)), 0);
    at += p;
  }
  Bytes out(size);
  EXPECT_EQ(final(&c, out.data()), 0);
  return out;
}

void sm3_start(Sm3Context *c) { (void)sm3_init(c); }
int sha384_finish(Sha512Context *c, std::uint8_t *out) { return sha512_final(c, out, 1); }
int sha512_finish(Sha512Context *c, std::uint8_t *out) { return sha512_final(c, out, 0); }

// OpenSSL keeps its SM3 context to itself. A copy of the legacy method table
// of EVP_sm3 runs OpenSSL's own SM3 code on a context of this layout, which
// sm3_peer_context checks before a test relies on it.
struct OpenSslSm3Context {
  std::uint32_t state[8];
  std::uint32_t bits_low, bits_high;
  std::uint32_t data[16];
  unsigned int used;
};

struct OpenSslSm3 {
  EVP_MD *md = EVP_MD_meth_dup(EVP_sm3());
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  ~OpenSslSm3() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_meth_free(md);
  }
};

// The context of a started SM3 digest on OpenSSL's side, or nullptr when its
// layout is not the one above.
OpenSslSm3Context *sm3_peer_context(OpenSslSm3 &peer) {
  if (peer.md == nullptr || peer.ctx == nullptr ||
      EVP_MD_meth_set_app_datasize(peer.md, sizeof(OpenSslSm3Context)) != 1 ||
      EVP_DigestInit_ex(peer.ctx, peer.md, nullptr) != 1)
    return nullptr;
  auto *c = static_cast<OpenSslSm3Context *>(EVP_MD_CTX_md_data(peer.ctx));
  if (c == nullptr || c->state[0] != 0x7380166f || c->state[7] != 0xb0fb0e4e || c->bits_low != 0)
    return nullptr;
  if (EVP_DigestUpdate(peer.ctx, "0123456789", 10) != 1 || c->bits_low != 80 || c->used != 10)
    return nullptr;
  if (EVP_DigestInit_ex(peer.ctx, peer.md, nullptr) != 1) return nullptr;
  return c;
}

struct Peer {
  const char *name;
  const EVP_MD *md;
  Bytes (*ours)(const Bytes &, const std::vector<std::size_t> &);
};

}  // namespace

TEST(DigestsAgainstOpenSsl, RandomMessagesAndCuts) {
  const Peer peers[] = {
      {"md5", EVP_md5(),
       [](const Bytes &m, const std::vector<std::size_t> &p) {
         return ours_in_pieces<Md5Context>(md5_init, md5_update, md5_final, 16, m, p);
       }},
      {"sha1", EVP_sha1(),
       [](const Bytes &m, const std::vector<std::size_t> &p) {
         return ours_in_pieces<Sha1Context>(sha1_init, sha1_update, sha1_final, 20, m, p);
       }},
      {"sha224", EVP_sha224(),
       [](const Bytes &m, const std::vector<std::size_t> &p) {
         return ours_in_pieces<Sha256Context>(sha224_init, sha256_update, sha256_final, 28, m, p);
       }},
      {"sha256", EVP_sha256(),
       [](const Bytes &m, const std::vector<std::size_t> &p) {
         return ours_in_pieces<Sha256Context>(sha256_init, sha256_update, sha256_final, 32, m, p);
       }},
      {"sha384", EVP_sha384(),
       [](const Bytes &m, const std::vector<std::size_t> &p) {
         return ours_in_pieces<Sha512Context>(sha384_init, sha512_update, sha384_finish, 48, m, p);
       }},
      {"sha512", EVP_sha512(),
       [](const Bytes &m, const std::vector<std::size_t> &p) {
         return ours_in_pieces<Sha512Context>(sha512_init, sha512_update, sha512_finish, 64, m, p);
       }},
      {"sm3", EVP_sm3(),
       [](const Bytes &m, const std::vector<std::size_t> &p) {
         return ours_in_pieces<Sm3Context>(sm3_start, sm3_update, sm3_final, 32, m, p);
       }},
  };
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    const std::size_t len = round < 260 ? rng() % 1100 : rng() % 300000;
    const Bytes msg = random_bytes(rng, len);
    std::vector<std::size_t> pieces;
    for (std::size_t left = len; left > 0;) {
      const std::size_t p = std::min<std::size_t>(left, rng() % 4 == 0 ? 0 : rng() % 300);
      pieces.push_back(p);
      left -= p;
    }
    for (const Peer &peer : peers)
      ASSERT_EQ(peer.ours(msg, pieces), openssl_digest(peer.md, msg))
          << peer.name << " len " << len << " in " << pieces.size() << " pieces";
  }
}

// Both sides start from the same chaining value and a count of many blocks
// absorbed, then take the same tail, which carries the count across a word
// of its counter.
TEST(DigestsAgainstOpenSsl, LengthCountersPastTheirLowWord) {
  std::mt19937 rng(4242);
  const Bytes tail = random_bytes(rng, 300);

  {  // MD5: a 64-bit bit count in two words.
    const std::uint64_t blocks = (std::uint64_t{1} << 23) - 1;  // 2^32 bits less one block
    Md5Context ours;
    md5_init(&ours);
    MD5_CTX peer;
    MD5_Init(&peer);
    for (int j = 0; j < 4; ++j) ours.state[j] = static_cast<std::uint32_t>(rng());
    peer.A = ours.state[0], peer.B = ours.state[1], peer.C = ours.state[2], peer.D = ours.state[3];
    const std::uint64_t bits = blocks * 512;
    ours.bit_count[0] = peer.Nl = static_cast<std::uint32_t>(bits);
    ours.bit_count[1] = peer.Nh = static_cast<std::uint32_t>(bits >> 32);
    ASSERT_EQ(md5_update(&ours, tail.data(), 300), 0);
    MD5_Update(&peer, tail.data(), 300);
    std::uint8_t a[16], b[16];
    ASSERT_EQ(md5_final(&ours, a), 0);
    MD5_Final(b, &peer);
    EXPECT_EQ(0, std::memcmp(a, b, 16)) << "MD5";
  }
  for (std::uint64_t blocks :
       {(std::uint64_t{1} << 23) - 1, (std::uint64_t{1} << 32) - 1, (std::uint64_t{1} << 40) + 3}) {
    // SHA-1: the block count passes 2^32 blocks (256 GiB) in the last case but one.
    Sha1Context ours;
    sha1_init(&ours);
    SHA_CTX peer;
    SHA1_Init(&peer);
    for (int j = 0; j < 5; ++j) ours.state[j] = static_cast<std::uint32_t>(rng());
    peer.h0 = ours.state[0], peer.h1 = ours.state[1], peer.h2 = ours.state[2];
    peer.h3 = ours.state[3], peer.h4 = ours.state[4];
    ours.block_count = blocks;
    const std::uint64_t bits = blocks * 512;
    peer.Nl = static_cast<std::uint32_t>(bits);
    peer.Nh = static_cast<std::uint32_t>(bits >> 32);
    ASSERT_EQ(sha1_update(&ours, tail.data(), 300), 0);
    SHA1_Update(&peer, tail.data(), 300);
    std::uint8_t a[20], b[20];
    ASSERT_EQ(sha1_final(&ours, a), 0);
    SHA1_Final(b, &peer);
    EXPECT_EQ(0, std::memcmp(a, b, 20)) << "SHA-1 after " << blocks << " blocks";
  }
  for (std::uint64_t bytes : {(std::uint64_t{1} << 32) - 64, (std::uint64_t{1} << 40) - 64}) {
    // SHA-256: a 64-bit byte count in two words.
    Sha256Context ours;
    sha256_init(&ours);
    SHA256_CTX peer;
    SHA256_Init(&peer);
    for (int j = 0; j < 8; ++j) peer.h[j] = ours.state[j] = static_cast<std::uint32_t>(rng());
    ours.byte_count[0] = static_cast<std::uint32_t>(bytes);
    ours.byte_count[1] = static_cast<std::uint32_t>(bytes >> 32);
    peer.Nl = static_cast<std::uint32_t>(bytes << 3);
    peer.Nh = static_cast<std::uint32_t>(bytes >> 29);
    ASSERT_EQ(sha256_update(&ours, tail.data(), 300), 0);
    SHA256_Update(&peer, tail.data(), 300);
    std::uint8_t a[32], b[32];
    ASSERT_EQ(sha256_final(&ours, a), 0);
    SHA256_Final(b, &peer);
    EXPECT_EQ(0, std::memcmp(a, b, 32)) << "SHA-256 after " << bytes << " bytes";
  }
  {  // SHA-512: a 128-bit bit count, the low half about to carry.
    Sha512Context ours;
    sha512_init(&ours);
    SHA512_CTX peer;
    SHA512_Init(&peer);
    for (int j = 0; j < 8; ++j) peer.h[j] = ours.state[j] = (std::uint64_t{rng()} << 32) | rng();
    const std::uint64_t low = ~std::uint64_t{0} - 1023;  // 128-byte blocks: a multiple of 1024 bits
    ours.bit_count[0] = 5;
    ours.bit_count[1] = low;
    peer.Nh = 5;
    peer.Nl = low;
    ASSERT_EQ(sha512_update(&ours, tail.data(), 300), 0);
    SHA512_Update(&peer, tail.data(), 300);
    std::uint8_t a[64], b[64];
    ASSERT_EQ(sha512_final(&ours, a, 0), 0);
    SHA512_Final(b, &peer);
    EXPECT_EQ(0, std::memcmp(a, b, 64)) << "SHA-512";
  }
  for (std::uint64_t bytes : {(std::uint64_t{1} << 29) - 64, (std::uint64_t{1} << 32) - 64,
                              (std::uint64_t{1} << 40) - 64}) {
    // SM3: a 64-bit byte count in two words; the bit count of the padding
    // passes 2^32 in the first case, the byte count itself in the others.
    Sm3Context ours;
    ASSERT_EQ(sm3_init(&ours), 0);
    OpenSslSm3 peer;
    OpenSslSm3Context *theirs = sm3_peer_context(peer);
    ASSERT_NE(theirs, nullptr) << "OpenSSL's SM3 context is not laid out as this test expects";
    for (int j = 0; j < 8; ++j)
      theirs->state[j] = ours.state[j] = static_cast<std::uint32_t>(rng());
    ours.byte_count[0] = static_cast<std::uint32_t>(bytes);
    ours.byte_count[1] = static_cast<std::uint32_t>(bytes >> 32);
    theirs->bits_low = static_cast<std::uint32_t>(bytes << 3);
    theirs->bits_high = static_cast<std::uint32_t>(bytes >> 29);
    ASSERT_EQ(sm3_update(&ours, tail.data(), 300), 0);
    ASSERT_EQ(EVP_DigestUpdate(peer.ctx, tail.data(), 300), 1);
    std::uint8_t a[32], b[32];
    unsigned int n = 0;
    ASSERT_EQ(sm3_final(&ours, a), 0);
    ASSERT_EQ(EVP_DigestFinal_ex(peer.ctx, b, &n), 1);
    ASSERT_EQ(n, 32u);
    EXPECT_EQ(0, std::memcmp(a, b, 32)) << "SM3 after " << bytes << " bytes";
  }
}
