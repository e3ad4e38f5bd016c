// The sample host's speed command, for the form of what it prints only
// (speed itself is measured by the benchmarks, never asserted in a test):
// the byte-rate table with its columns, the operations table, the selection
// by family and by row, and the refusals. Each run times one size and few
// rows, briefly: the form is the same for every row and size.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/cli_run.h"

namespace {

CliRun run_hbcli(const std::string &args) { return run_hbcli_at(HB_TEST_HBCLI, args); }

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A row: its name, then `cells` positive decimal figures.
void expect_row(const std::string &line, const std::string &name, std::size_t cells) {
  const std::vector<std::string> w = words_of(line);
  ASSERT_EQ(w.size(), cells + 1) << line;
  EXPECT_EQ(w[0], name) << line;
  for (std::size_t i = 1; i < w.size(); ++i) {
    char *end = nullptr;
    const double v = std::strtod(w[i].c_str(), &end);
    EXPECT_TRUE(*end == 0 && v > 0) << "cell " << i << " of: " << line;
  }
}

}  // namespace

// One byte row at one size and one operations row: the two tables, the
// blank line between them, one column for --size.
TEST(HbcliSpeed, ByteRatesAndOperationsInPlainTables) {
  const CliRun r = run_hbcli("speed --seconds 0.02 --size 1024 des-cbc-dec sm2-verify");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(words_of(lines[0]), (std::vector<std::string>{"MB/s", "1", "KiB"}));
  expect_row(lines[1], "des-cbc-dec", 1);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "ops/s");
  expect_row(lines[4], "sm2-verify", 1);
}

// A family stands for its rows, in the table's order; a size that is not a
// whole KiB is labelled in bytes.
TEST(HbcliSpeed, FamiliesStandForTheirRows) {
  const CliRun r = run_hbcli("speed --seconds 0.01 --size 48 des");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(words_of(lines[0]), (std::vector<std::string>{"MB/s", "48", "B"}));
  expect_row(lines[1], "des-ecb-enc", 1);
  expect_row(lines[2], "des-ecb-dec", 1);
  expect_row(lines[3], "des-cbc-enc", 1);
  expect_row(lines[4], "des-cbc-dec", 1);
}

TEST(HbcliSpeed, OperationsAloneHaveNoByteTable) {
  const CliRun r = run_hbcli("speed --seconds 0.02 sm2-sign");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "ops/s");
  expect_row(lines[1], "sm2-sign", 1);
}

TEST(HbcliSpeed, UnknownNamesAndBadTimesAreUsageErrors) {
  for (const char *args :
       {"speed nosuch", "speed aes-128-xts-enc", "speed --seconds 0 aes", "speed --seconds x aes",
        "speed --seconds -1 sm4", "speed --seconds", "speed --size 8 aes", "speed --size 100 aes",
        "speed --size 131072 aes", "speed --size x aes"}) {
    const CliRun r = run_hbcli(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
  }
}
