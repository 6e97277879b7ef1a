// size and ver over images laid out by python's struct module.
#include <gtest/gtest.h>
#include <string>

#include "fixture.h"
#include "kit.h"
#include "sh_support.h"

namespace {

using shtest::runScript;

// A header (magic, version text, count) and the given section records.
std::string image(const std::string& version, const std::string& records, int count, unsigned magic = 0xDEADBEEF) {
  // The version and records strings are Python expressions pasted in as they stand, so callers
  // pass literals such as b"x". The big-endian header takes 4 + 56 + 4 = 64 bytes, and 56s fills a
  // shorter version with zero bytes.
  return kit::py("struct.pack(\">I56sI\", " + std::to_string(magic) + ", " + version + ", " + std::to_string(count) +
                 ") + " + records);
}

TEST(Image, SizeSumsTheSectionsByType) {
  kit::Root root;
  // Each record is three words: type, a word the sums ignore, and size. Types 1, 2 and 3 give 1000
  // + 200 + 300 = 1500, or 5dc in hex; the 50 of type 7 is left out.
  root.write("/a", image("b\"3.0 (1.5)\"", "struct.pack(\">6I\", 1, 0, 1000, 2, 9, 200) + struct.pack(\">6I\", 3, 0, 300, 7, 0, 50)", 4));
  // The header promises three records but one follows, and size still reports the 7 it found.
  root.write("/short", image("b\"x\"", "struct.pack(\">3I\", 1, 0, 7)", 3));
  root.write("/notexec", kit::py("b\"\\x7fELF\" + bytes(60)"));
  root.write("/tiny", kit::py("struct.pack(\">I\", 0xDEADBEEF)"));
  kit::Result r = runScript(root, "size /a\nsize /a /short /notexec /tiny /missing\n");
  EXPECT_EQ(r.out,
            "text\tdata\tbss\tdec\thex\n1000\t200\t300\t1500\t5dc\n"
            "text\tdata\tbss\tdec\thex\n1000\t200\t300\t1500\t5dc\t/a\n7\t0\t0\t7\t7\t/short\n"
            "/notexec: Not ZEL executable file format\n/tiny: Not ZEL executable file format\n");
  EXPECT_EQ(r.err, "/missing: No such file or directory\n");
}

TEST(Image, VerShowsTheVersionText) {
  kit::Root root;
  root.write("/a", image("b\"3.0 (1.5)\"", "b\"\"", 0));
  root.write("/nl", image("b\"2.1 build\\n\"", "b\"\"", 0));
  // The text fills all 56 bytes with no terminating zero, and ver prints just 47 of them.
  root.write("/long", image("b\"v\" * 56", "b\"\"", 0));
  root.write("/bad", image("b\"3.0\"", "b\"\"", 0, 0xDEADBEEE));
  kit::Result r = runScript(root, "ver /a /missing /nl /long /bad\n");
  EXPECT_EQ(r.out, "/a: 3.0 (1.5)\n/nl: 2.1 build\n\n/long: " + std::string(47, 'v') +
                       "\n/bad: Not ZEL executable file format\n");
  EXPECT_EQ(r.err, "/missing: No such file or directory\n");
}

}  // namespace
