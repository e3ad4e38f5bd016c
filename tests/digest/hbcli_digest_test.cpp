// The sample host's digest command as a user runs it: files and standard
// input, lines in the sha*sum layout, files longer than one read chunk, and
// a missing file among others.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "digest_family.h"
#include "support/cavp.h"
#include "support/cli_run.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

CliRun run_hbcli(const std::string &args) { return run_hbcli_at(HB_TEST_HBCLI, args); }

// A file in the test's working folder, removed again at the end.
struct TempFile {
  std::string name;
  TempFile(const std::string &n, const Bytes &content) : name(n) {
    std::FILE *f = std::fopen(name.c_str(), "wb");
    if (f != nullptr) {
      if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
  }
  ~TempFile() { std::remove(name.c_str()); }
};

std::string file_prefix() {
#if defined(_WIN32)
  return "hbcli_digest_test_";
#else
  return "hbcli_digest_test_" + std::to_string(getpid()) + "_";
#endif
}

Bytes pattern(std::size_t n) {
  Bytes b(n);
  std::uint32_t x = 12345;
  for (auto &c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

}  // namespace

TEST(HbcliDigest, FilesAndStandardInputInTheSumLayout) {
  const std::string p = file_prefix();
  const Bytes abc = {'a', 'b', 'c'};
  const Bytes big = pattern(200001);  // a few read chunks and a ragged end
  const TempFile empty(p + "empty", {}), small(p + "abc", abc), large(p + "large", big);
  for (const DigestFamily &f : digest_families()) {
    const CliRun r = run_hbcli(std::string("digest ") + f.name + " " + empty.name + " " +
                               small.name + " " + large.name);
    EXPECT_EQ(r.status, 0) << f.name;
    const std::string want = to_hex(digest_whole(f, {})) + "  " + empty.name + "\n" +
                             to_hex(digest_whole(f, abc)) + "  " + small.name + "\n" +
                             to_hex(digest_whole(f, big)) + "  " + large.name + "\n";
    EXPECT_EQ(r.out, want) << f.name;

    const CliRun in =
        run_hbcli_at(HB_TEST_HBCLI, std::string("digest ") + f.name, large.name.c_str());
    EXPECT_EQ(in.status, 0) << f.name;
    EXPECT_EQ(in.out, to_hex(digest_whole(f, big)) + "  -\n") << f.name << " from standard input";
  }
}

TEST(HbcliDigest, BackslashesInNames) {
  const std::string p = file_prefix();
  const Bytes abc = {'a', 'b', 'c'};
  const std::string hex = "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0";
#if defined(_WIN32)
  // A folder separator, printed as it is.
  const TempFile f(p + "sep", abc);
  const std::string arg = ".\\" + f.name;
  const std::string want = hex + "  .\\" + f.name + "\n";
#else
  // A backslash in a file name is escaped, and the line marked with one.
  const TempFile f(p + "back\\slash", abc);
  const std::string arg = "'" + f.name + "'";
  const std::string want = "\\" + hex + "  " + p + "back\\\\slash\n";
#endif
  const CliRun r = run_hbcli("digest sm3 " + arg);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, want);
}

TEST(HbcliDigest, MissingFileFailsButTheOthersArePrinted) {
  const std::string p = file_prefix();
  const TempFile small(p + "abc2", {'a', 'b', 'c'});
  const CliRun r = run_hbcli("digest sm3 " + p + "missing " + small.name);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0  " +
                       small.name + "\n");
  EXPECT_EQ(run_hbcli("digest sha3 " + small.name).status, 2)
      << "an unknown digest is a usage error";
}
