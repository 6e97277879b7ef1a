/*
 * Reads a small in-memory file line by line with a limit of 10 characters, covering short,
 * over-long, exactly full and unterminated lines, then the end.
 */
#include <cstdio>
#include <gtest/gtest.h>

#include "plat/lines.h"

namespace {

TEST(Lines, OverLongLinesAreDroppedWhole) {
  std::string text = "short\n" + std::string(12, 'x') + "\n" + "exact10chr\nlast";
  FILE* f = ::fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(f, nullptr);
  std::string line;
  EXPECT_EQ(plat::readLine(f, line, 10), plat::Line::Ok);
  EXPECT_EQ(line, "short");
  EXPECT_EQ(plat::readLine(f, line, 10), plat::Line::TooLong);
  EXPECT_EQ(line, "");
  // The 12 x's were consumed up to their newline, so this read starts at the next line and not at
  // the two left over.
  EXPECT_EQ(plat::readLine(f, line, 10), plat::Line::Ok);
  EXPECT_EQ(line, "exact10chr");
  EXPECT_EQ(plat::readLine(f, line, 10), plat::Line::Ok);  // no newline at the end
  EXPECT_EQ(line, "last");
  EXPECT_EQ(plat::readLine(f, line, 10), plat::Line::End);
  std::fclose(f);
}

}  // namespace
