// The pieces of memq's reports that a table shows best: amounts with thousands,
// EntryLo and PageMask texts, and the naming of callers from a map.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "kdata.h"
#include "ram.h"

namespace {

TEST(FormatThousands, GroupsOfThreeUnsigned) {
  struct Case {
    uint32_t v;
    const char* text;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1,000"},
               {1234567, "1,234,567"},
               {1000000000, "1,000,000,000"},
               {12000005, "12,000,005"},
               {0x80000000u, "2,147,483,648"},
               {0xFFFFFFFFu, "4,294,967,295"}};
  for (const Case& c : cases) EXPECT_STREQ(memq::formatThousands(c.v), c.text) << c.v;
}

TEST(EntryLo, AccessAndPageSize) {
  struct Access {
    uint32_t lo;
    const char* text;
  } access[] = {{0x10 | 4 | 1, "UWG"}, {0x18, "CR"}, {0x10, "UR"}, {0x38 | 4, "CW"}, {0x08 | 1, "CRG"}};
  for (const Access& a : access) EXPECT_EQ(memq::accessText(a.lo), a.text) << a.lo;
  struct Mask {
    uint32_t mask, kb;
  } masks[] = {{0x6000, 16}, {0x1E000, 64}, {0x7E000, 256}, {0x1FE000, 1024}, {0x7FE000, 4096},
               {0x2000, 4}, {0, 4}, {0x1FFE000, 4}};
  for (const Mask& m : masks) EXPECT_EQ(memq::pageSizeKb(m.mask), m.kb) << m.mask;
  EXPECT_EQ(memq::physPage(0x48DE), 0x80123000u);
  EXPECT_EQ(memq::physPage(0x48DC), 0u);
}

std::vector<std::string> names(const std::string& map, const std::vector<uint32_t>& addrs, bool* ok = nullptr) {
  std::vector<memq::t_heapCaller> callers;
  for (uint32_t a : addrs) callers.push_back({a, 1, 1});
  FILE* f = ::fmemopen(const_cast<char*>(map.data()), map.size(), "r");
  std::vector<std::string> out;
  bool read = memq::nameCallers(f, callers, &out);
  if (ok) *ok = read;
  std::fclose(f);
  return out;
}

TEST(NameCallers, BetweenConsecutiveSymbols) {
  const std::string map =
      "# kernel\n"
      ".text 0x80061000 0x300 obj/k.o\n"
      "  f 80061000\n"
      "  g 80061200\n"
      ".data 0x80090000\n"
      "  d 80090000\n"
      ".text.more 0x80061280\n"
      "  h 80061280   # two words and a comment\n"
      "lonely\n"
      "  " + std::string(64, 'n') + " 80061290\n"
      ".rdata 0x80061300\n"
      "  r 80061400\n";
  EXPECT_EQ(names(map, {0x80061010, 0x80061200, 0x80061300, 0x80060FFF, 0x80061201, 0x80061285, 0x800612A0}),
            (std::vector<std::string>{"f", "notFound", "notFound", "notFound", "g", "h", "notFound"}));
  // The name is cut to its slot.
  EXPECT_EQ(names(map, {0x80061289}), std::vector<std::string>{"h"});
  const std::string longName = ".text 0\n  " + std::string(70, 'x') + " 80061000\n  y 80062000\n";
  EXPECT_EQ(names(longName, {0x80061001}), std::vector<std::string>{std::string(63, 'x')});
}

// A line longer than the reader's buffer is passed over whole: its tail is never read
// as a line of its own.
TEST(NameCallers, LongLineDroppedWhole) {
  std::string tail = " h 80061100\n";
  std::string longLine = "  " + std::string(126 - 2 - tail.size() + 2, 'z') + tail;
  const std::string map = ".text 0x80061000\n  f 80061000\n" + longLine + "  g 80061200\n";
  EXPECT_GT(longLine.size() - 1, 126u);
  EXPECT_EQ(names(map, {0x80061150}), std::vector<std::string>{"f"});
  // At 126 characters the line is read.
  std::string fits = "  " + std::string(126 - 2 - (tail.size() - 1), 'z') + tail;
  EXPECT_EQ(fits.size() - 1, 126u);
  EXPECT_EQ(names(".text 0\n  f 80061000\n" + fits + "  g 80061200\n", {0x80061150}),
            std::vector<std::string>{"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"});
}

}  // namespace
