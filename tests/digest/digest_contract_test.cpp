// The contract every digest export keeps: any split of a message gives one
// digest, the NULL rules, Final's release on every path and its exact
// output length, the shared SHA-2 entries and their names.
#include <gtest/gtest.h>

#include <cstring>

#include "digest_family.h"
#include "support/cavp.h"
#include "support/library.h"

namespace {

Bytes pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  std::uint32_t x = 0x9e3779b9u * (seed + 1);
  for (auto &c : b) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<std::uint8_t>(x >> 24);
  }
  return b;
}

// Lengths that put the end of the message, or a cut, at each side of the
// places where the padding changes shape.
constexpr std::size_t boundary_lengths[] = {0,   1,   55,  56,  57,  63,  64,  65,  111, 112,
                                            113, 119, 120, 127, 128, 129, 191, 192, 255, 256};

TEST(DigestSplits, EveryCutOfBoundaryLengthMessages) {
  for (const DigestFamily &f : digest_families()) {
    for (std::size_t len : boundary_lengths) {
      const Bytes msg = pattern(len, static_cast<unsigned>(len));
      const Bytes whole = digest_whole(f, msg);
      for (std::size_t cut = 0; cut <= len; ++cut)
        ASSERT_EQ(digest_in_pieces(f, msg, {cut}), whole)
            << f.name << " len " << len << " cut " << cut;
    }
  }
}

TEST(DigestSplits, TwoCutsAroundBlockBoundaries) {
  const std::size_t len = 300;
  const std::size_t offsets[] = {0,   1,   55,  56,  63,  64,  65,  111, 112,
                                 119, 127, 128, 129, 191, 192, 193, 255, 256};
  for (const DigestFamily &f : digest_families()) {
    const Bytes msg = pattern(len, 7);
    const Bytes whole = digest_whole(f, msg);
    for (std::size_t a : offsets)
      for (std::size_t b = a; b <= len; b += 1 + b % 13)
        ASSERT_EQ(digest_in_pieces(f, msg, {a, b - a}), whole)
            << f.name << " cuts at " << a << " and " << b;
  }
}

TEST(DigestSplits, ByteAtATimeAndMegabyteUpdates) {
  const Bytes big = pattern(5 << 20, 3);
  for (const DigestFamily &f : digest_families()) {
    const Bytes small = pattern(1000, 5);
    EXPECT_EQ(digest_in_pieces(f, small, std::vector<std::size_t>(small.size(), 1)),
              digest_whole(f, small))
        << f.name;
    // One 5 MiB Update against 64 KiB chunks and against an odd cut.
    const Bytes whole = digest_whole(f, big);
    EXPECT_EQ(digest_in_pieces(f, big, std::vector<std::size_t>(80, 65536)), whole) << f.name;
    EXPECT_EQ(digest_in_pieces(f, big, {3, (3 << 20) + 5}), whole) << f.name;
  }
}

TEST(DigestContexts, InterleavedHandlesAreIndependent) {
  const Bytes msg = pattern(777, 11);
  std::vector<intptr_t> handles;
  for (const DigestFamily &f : digest_families()) handles.push_back(f.init());
  for (std::size_t at = 0; at < msg.size(); at += 37) {
    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(37, msg.size() - at));
    for (std::size_t i = 0; i < handles.size(); ++i)
      ASSERT_EQ(digest_families()[i].update(handles[i], msg.data() + at, n), 0);
  }
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const DigestFamily &f = digest_families()[i];
    Bytes out(f.size);
    EXPECT_EQ(f.final(handles[i], out.data()), 0);
    EXPECT_EQ(out, digest_whole(f, msg)) << f.name;
  }
}

TEST(DigestContract, NullArguments) {
  const Bytes msg = pattern(100, 1);
  for (const DigestFamily &f : digest_families()) {
    const bool sha1 = std::string(f.name) == "sha1";
    EXPECT_EQ(f.update(0, msg.data(), 10), -2) << f.name;
    EXPECT_EQ(f.update(0, nullptr, 0), -2) << f.name;

    const intptr_t h = f.init();
    ASSERT_NE(h, 0);
    ASSERT_EQ(f.update(h, msg.data(), 40), 0);
    // MD5 and every other digest refuse a NULL data even with length 0;
    // SHA-1 alone takes it as nothing to absorb.
    EXPECT_EQ(f.update(h, nullptr, 0), sha1 ? 0 : -2) << f.name;
    EXPECT_EQ(f.update(h, nullptr, 25), sha1 ? 0 : -2) << f.name;
    ASSERT_EQ(f.update(h, msg.data() + 40, 60), 0);
    Bytes out(f.size);
    EXPECT_EQ(f.final(h, out.data()), 0);
    EXPECT_EQ(out, digest_whole(f, msg)) << f.name << ": the refused calls changed the context";

    // Final with no handle does nothing and still reports 0.
    EXPECT_EQ(f.final(0, out.data()), 0) << f.name;
  }
}

TEST(DigestContract, FinalWithoutOutputReleasesTheContext) {
  // Run under LeakSanitizer natively: a context that Final did not release
  // fails the test program at exit.
  const Bytes msg = pattern(300, 2);
  for (const DigestFamily &f : digest_families()) {
    for (int round = 0; round < 50; ++round) {
      const intptr_t h = f.init();
      ASSERT_NE(h, 0);
      ASSERT_EQ(f.update(h, msg.data(), static_cast<unsigned>(round * 5)), 0);
      EXPECT_EQ(f.final(h, nullptr), 0) << f.name;
    }
  }
}

TEST(DigestContract, FinalWritesExactlyTheDigestLength) {
  for (const DigestFamily &f : digest_families()) {
    for (std::size_t len : {0, 3, 119, 1000}) {
      Bytes msg = pattern(len + 1, 9);  // data() is never NULL, even for len 0
      const intptr_t h = f.init();
      ASSERT_EQ(f.update(h, msg.data(), static_cast<unsigned>(len)), 0);
      msg.resize(len);
      Bytes out(f.size + 32, 0xa5);
      ASSERT_EQ(f.final(h, out.data()), 0);
      for (std::size_t i = f.size; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xa5) << f.name << " wrote byte " << i;
      out.resize(f.size);
      EXPECT_EQ(out, digest_whole(f, msg)) << f.name;
    }
  }
}

TEST(DigestSha2Pairs, OutputLengthComesFromTheContext) {
  const Bytes msg = {'a', 'b', 'c'};
  const auto sha224_init = HB_EXPORT_FN(SHA224_Init);
  const auto sha256_init = HB_EXPORT_FN_AS(SHA256_Init, "_SHA256_Init");
  const auto sha224_update = HB_EXPORT_FN(SHA224_Update);
  const auto sha256_update = HB_EXPORT_FN(SHA256_Update);
  const auto sha224_final = HB_EXPORT_FN(SHA224_Final);
  const auto sha256_final = HB_EXPORT_FN(SHA256_Final);
  struct Case {
    decltype(sha224_init) init;
    decltype(sha224_update) update;
    decltype(sha224_final) final;
    std::size_t size;
    const char *want;
  } cases[] = {
      {sha224_init, sha256_update, sha256_final, 28,
       "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {sha256_init, sha224_update, sha224_final, 32,
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Case &c : cases) {
    const intptr_t h = c.init();
    ASSERT_EQ(c.update(h, msg.data(), 3), 0);
    Bytes out(40, 0xa5);
    ASSERT_EQ(c.final(h, out.data()), 0);
    EXPECT_EQ(to_hex(out.data(), c.size), c.want);
    for (std::size_t i = c.size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xa5) << i;
  }

  // A SHA-384 context absorbs through SHA512_Update as well.
  const auto sha384_init = HB_EXPORT_FN(SHA384_Init);
  const auto sha512_update = HB_EXPORT_FN(SHA512_Update);
  const auto sha384_final = HB_EXPORT_FN(SHA384_Final);
  const intptr_t h = sha384_init();
  ASSERT_EQ(sha512_update(h, msg.data(), 3), 0);
  Bytes out(48);
  ASSERT_EQ(sha384_final(h, out.data()), 0);
  EXPECT_EQ(to_hex(out),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358ba"
            "eca134c825a7");
}

TEST(DigestSha2Pairs, AliasNamesShareOneEntry) {
  const HbLibrary &lib = test_library();
  const std::pair<const char *, const char *> same[] = {
      {"SHA224_Update", "SHA256_Update"},
      {"SHA224_Final", "SHA256_Final"},
      {"SHA384_Update", "SHA512_Update"},
  };
  for (const auto &[a, b] : same) {
    void *pa = hb_library_symbol(&lib, a);
    ASSERT_NE(pa, nullptr) << a;
    EXPECT_EQ(pa, hb_library_symbol(&lib, b)) << a << " and " << b;
  }
  const std::pair<const char *, const char *> distinct[] = {
      {"SHA384_Final", "SHA512_Final"},
      {"SHA224_Init", "_SHA256_Init"},
      {"SHA384_Init", "SHA512_Init"},
  };
  for (const auto &[a, b] : distinct)
    EXPECT_NE(hb_library_symbol(&lib, a), hb_library_symbol(&lib, b)) << a << " and " << b;
  EXPECT_NE(hb_library_symbol(&lib, "_SHA256_Init"), nullptr);
  EXPECT_EQ(hb_library_symbol(&lib, "SHA256_Init"), nullptr);
}

}  // namespace
