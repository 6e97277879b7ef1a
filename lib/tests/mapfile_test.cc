// The linker map reader on hand-written maps.
#include "zel/mapfile.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// end means something only when haveEnd is true.
struct Read {
  std::vector<std::string> syms;  // "module/name@addr"
  bool haveEnd;
  uint32_t end;
};

Read readMap(const std::string& text, size_t lineMax, int minWords) {
  // The stream reads straight from the string's buffer, so text must outlive it; mode "r" never
  // writes through the cast pointer.
  FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  zel::MapReader map(f, lineMax, minWords, "?");
  Read r;
  zel::t_mapSym s;
  char buf[300];
  while (map.next(&s)) {
    std::snprintf(buf, sizeof buf, "%s/%s@%x", s.module.c_str(), s.name.c_str(), s.addr);
    r.syms.push_back(buf);
  }
  // Asked only after the loop, because the end address is met while the symbols are being read.
  r.haveEnd = map.haveTextEnd();
  r.end = map.textEnd();
  EXPECT_FALSE(map.failed());
  std::fclose(f);
  return r;
}

// A .text line switches symbols on and .data switches them off. The .text.more line names no
// object, so helper stays under the worker module. The line with 300 x's is over the limit of 254
// and is dropped whole. .rdata ends the reading and its address becomes the text end, so
// after_rdata is not reported.
const std::string kMap =
    "# a map as the linker writes it\n"
    "lonely_before_text 0x1000\n"
    ".text 0x00200000 0x4000 C:\\build\\obj\\crt0.o\n"
    "  _start   00200000\n"
    "\n"
    "  main 0x00200040   # the program\n"
    "single\n"
    ".text 0x00200100 0x300 obj/sub/worker.o.tmp\n"
    "  worker 200100\n"
    ".data 0x00300000 0x100 obj/data.o\n"
    "  a_variable 00300000\n"
    ".text.more 0x00200400\n"
    "  helper 00200400 extra words here\n"
    "  " + std::string(300, 'x') + " 00200500\n"
    ".rdata 0x00200600 0x50\n"
    "  after_rdata 00200700\n";

TEST(MapFile, TextSymbolsModulesAndTheEnd) {
  Read r = readMap(kMap, 254, 1);
  EXPECT_EQ(r.syms, (std::vector<std::string>{"crt0.c/_start@200000", "crt0.c/main@200040",
                                               "worker.c.tmp/worker@200100",
                                               "worker.c.tmp/helper@200400"}));
  EXPECT_TRUE(r.haveEnd);
  EXPECT_EQ(r.end, 0x200600u);
}

TEST(MapFile, ShorterLinesAndTwoWordMinimum) {
  // A line limit of 126 still passes the 300-character line over whole; with two words
  // required, a lone ".text" does not start the symbols, nor a lone ".rdata" end them.
  std::string map =
      ".text\n"
      "  not_taken 00200000\n"
      ".text 0x00200100\n"
      "  f 80061000\n"
      "  " + std::string(130, 'y') + " 80061100\n"
      ".rdata\n"
      "  g 80061200\n"
      ".rdata 80061300\n";
  // The line of y's has 2 + 130 + 9 = 141 characters, too long here but within the 254 used below.
  // No .text line names an object, so the module stays at the "?" given to the reader.
  Read r = readMap(map, 126, 2);
  EXPECT_EQ(r.syms, (std::vector<std::string>{"?/f@80061000", "?/g@80061200"}));
  EXPECT_TRUE(r.haveEnd);
  EXPECT_EQ(r.end, 0x80061300u);

  // With one word enough, the lone .text already starts the symbols and the lone .rdata stops them
  // before g.
  Read viewer = readMap(map, 254, 1);
  EXPECT_EQ(viewer.syms, (std::vector<std::string>{"?/not_taken@200000", "?/f@80061000",
                                                    "?/" + std::string(130, 'y') + "@80061100"}));
  EXPECT_FALSE(viewer.haveEnd);  // ended by a ".rdata" without an address
}

// The path is cut after the last backslash if there is one, otherwise after the last slash. Then
// the first ".o" becomes ".c", even inside a longer suffix: x.obj.o gives x.cbj.o.
TEST(MapFile, ModuleNames) {
  EXPECT_EQ(zel::mapModuleName("C:\\src\\a/b.o"), "a/b.c");
  EXPECT_EQ(zel::mapModuleName("lib/libx.a(part.o)"), "libx.a(part.c)");
  EXPECT_EQ(zel::mapModuleName("plain"), "plain");
  EXPECT_EQ(zel::mapModuleName("x.obj.o"), "x.cbj.o");
}

}  // namespace
