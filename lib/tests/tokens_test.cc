/*
 * Checks the two splitters that turn a line into a null-terminated argv. Both stop at a '#';
 * splitTokens takes its delimiters and limit from the caller, while splitWords has a fixed limit.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "zel/tokens.h"

namespace {

std::vector<std::string> words(char** argv, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.emplace_back(argv[i]);
  return out;
}

TEST(Tokens, SplitTokens) {
  struct Case {
    const char* line;
    const char* delims;
    int max;
    std::vector<std::string> want;
  } cases[] = {
      {"server 10.0.0.1 # the ntp peer", " \t\n\r", 15, {"server", "10.0.0.1"}},
      {"# all comment", " \t\n\r", 15, {}},
      {"a b c d e", " ", 3, {"a", "b", "c"}},
      {"  lead\ttab\r\n", " \t\n\r", 15, {"lead", "tab"}},
      {"x,,y", ",", 15, {"x", "y"}},
      {"", " ", 3, {}},
      {"PWR_NEG 1 2", " \t\n\r", 3, {"PWR_NEG", "1", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    // One slot beyond max holds the closing null. The non-null fill proves that splitTokens wrote
    // it.
    std::vector<char*> argv(static_cast<size_t>(c.max) + 1, reinterpret_cast<char*>(1));
    int n = zel::splitTokens(argv.data(), line.data(), c.delims, c.max);
    EXPECT_EQ(words(argv.data(), n), c.want);
    EXPECT_EQ(argv[static_cast<size_t>(n)], nullptr);
  }
}

TEST(Tokens, SplitWords) {
  std::string line;
  for (int i = 0; i < 200; ++i) line += "w" + std::to_string(i) + " ";
  // 200 words meet 130 slots: 129 are kept, w0 to w128, and the last slot takes the null.
  char* argv[130];
  EXPECT_EQ(zel::splitWords(argv, line.data()), 129);
  EXPECT_STREQ(argv[128], "w128");
  EXPECT_EQ(argv[129], nullptr);

  std::string two = "0x200010 _procEnter # entry";
  // Earlier results are overwritten so that the nulls in slots 2 and 3 must come from this call.
  for (char*& p : argv) p = reinterpret_cast<char*>(1);
  EXPECT_EQ(zel::splitWords(argv, two.data()), 2);
  EXPECT_EQ(argv[2], nullptr);
  EXPECT_EQ(argv[3], nullptr);

  std::string empty;
  EXPECT_EQ(zel::splitWords(argv, empty.data()), 0);
  // Slots 0 and 1 still held the two words from the call before, so an empty line has to clear
  // both.
  EXPECT_EQ(argv[0], nullptr);
  EXPECT_EQ(argv[1], nullptr);
}

}  // namespace
