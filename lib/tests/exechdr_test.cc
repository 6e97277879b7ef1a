// The image header reader against images that python's struct lays out by hand.
#include "zel/exechdr.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "fixture.h"
#include "kit.h"

namespace {

// An image: header with the version field's 56 bytes, then the records, then bytes.
std::string image(const std::string& version56, const std::string& nsections,
                  const std::string& records, const std::string& rest = "b\"\"") {
  // The arguments are python expressions, not values, so an empty part must be passed as b"" and
  // not as an empty string. The header is big-endian and takes 4 + 56 + 4 = 64 bytes, which puts
  // the first record at offset 64. struct pads a short version with zero bytes and cuts a longer
  // one at 56.
  return kit::py("struct.pack(\">I56sI\", 0xDEADBEEF, " + version56 + ", " + nsections + ") + " +
                 records + " + " + rest);
}

// Keeps the root that holds the file together with the open descriptor, which the destructor
// closes, so a test must not close fd() itself.
class Image {
 public:
  explicit Image(const std::string& bytes) {
    root_.write("/tmp/img", bytes);
    fd_ = ::open(root_.host("/tmp/img").c_str(), O_RDONLY);
  }
  ~Image() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  kit::Root root_;
  int fd_ = -1;
};

TEST(ExecHdr, HeaderFieldsAndVersionText) {
  // The version text ends at a zero byte, just after a newline, or at 47 characters, whichever
  // comes first. So 46 x's and a newline fit whole, while 47 x's use up the limit and the newline
  // is dropped.
  struct Case {
    const char* version56;
    const char* want;
  } cases[] = {
      {"b\"3.0 (1.5)\\x00tail bytes no reader reads\"", "3.0 (1.5)"},
      {"b\"2.1\\nnext line\"", "2.1\n"},                         // the newline stays
      {"b\"V\" * 56", "VVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVV"},  // 47 characters
      {"b\"x\" * 46 + b\"\\n\"", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"},
      {"b\"x\" * 47 + b\"\\n\"", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      {"b\"\"", ""},
  };
  for (const Case& c : cases) {
    Image img(image(c.version56, "0x01020304", "b\"\""));
    zel::t_execHdr h;
    ASSERT_EQ(zel::readExecHdr(img.fd(), &h), zel::ExecRead::Ok) << c.version56;
    EXPECT_EQ(h.magic, 0xDEADBEEFu);
    // Four different bytes, so a count read in the wrong byte order cannot pass.
    EXPECT_EQ(h.nsections, 0x01020304u);
    EXPECT_STREQ(h.version, c.want) << c.version56;
    char ver[zel::kExecVersionMax + 1];
    // Uses the descriptor the header read has just moved, so the version reader must not depend on
    // the position it finds.
    ASSERT_EQ(zel::readExecVersion(img.fd(), ver), zel::ExecRead::Ok);
    EXPECT_STREQ(ver, c.want) << c.version56;
  }
}

TEST(ExecHdr, NotTheFormat) {
  {
    // Only the last bit of the magic differs; the rest is a full header, so nothing else can cause
    // the refusal.
    Image img(kit::py("struct.pack(\">I56sI\", 0xDEADBEEE, b\"1.0\", 1)"));
    zel::t_execHdr h;
    EXPECT_EQ(zel::readExecHdr(img.fd(), &h), zel::ExecRead::NotExec);
    char ver[zel::kExecVersionMax + 1];
    EXPECT_EQ(zel::readExecVersion(img.fd(), ver), zel::ExecRead::NotExec);
  }
  {
    // 4 + 3 + 57 bytes make a full 64, so the refusal comes from the byte order and not from the
    // length.
    Image img(kit::py("b\"\\xef\\xbe\\xad\\xde\" + b\"1.0\" + bytes(57)"));  // little-endian magic
    zel::t_execHdr h;
    EXPECT_EQ(zel::readExecHdr(img.fd(), &h), zel::ExecRead::NotExec);
  }
  {
    // The magic and a version, but no room for the count: ver reads it, size cannot.
    Image img(kit::py("struct.pack(\">I\", 0xDEADBEEF) + b\"4.2 (7.1)\""));
    zel::t_execHdr h;
    // The file holds 4 + 9 = 13 bytes, far short of the 64 a header needs. For the version alone,
    // the end of the file serves as the end of the text.
    EXPECT_EQ(zel::readExecHdr(img.fd(), &h), zel::ExecRead::NotExec);
    char ver[zel::kExecVersionMax + 1];
    ASSERT_EQ(zel::readExecVersion(img.fd(), ver), zel::ExecRead::Ok);
    EXPECT_STREQ(ver, "4.2 (7.1)");
  }
  {
    Image img(kit::py("b\"\\xde\\xad\""));
    char ver[zel::kExecVersionMax + 1];
    EXPECT_EQ(zel::readExecVersion(img.fd(), ver), zel::ExecRead::NotExec);
  }
  {
    kit::Root root;  // a directory opens but cannot be read
    int fd = ::open(root.dir().c_str(), O_RDONLY);
    zel::t_execHdr h;
    // Cleared first, so that the EISDIR below must come from this read.
    errno = 0;
    EXPECT_EQ(zel::readExecHdr(fd, &h), zel::ExecRead::Error);
    EXPECT_EQ(errno, EISDIR);
    ::close(fd);
  }
}

TEST(ExecHdr, SectionSizesByType) {
  // A record is three words: type, a word the totals ignore, and size. Types 1, 2 and 3 add to
  // text, data and bss; other types are skipped. A record cut short adds nothing: the third one in
  // the case that ends early has only 8 of its 12 bytes. The sums are 32 bits wide, so 0xFFFFFFFF
  // + 2 gives 1.
  struct Case {
    const char* what;
    const char* nsections;
    const char* records;
    uint32_t text, data, bss;
  } cases[] = {
      {"one of each and an unknown type", "4",
       "struct.pack(\">9I\", 1, 0xAA, 1000, 2, 0xBB, 200, 3, 0xCC, 300) + "
       "struct.pack(\">3I\", 7, 0xDD, 50)",
       1000, 200, 300},
      {"two texts add up", "3", "struct.pack(\">9I\", 1, 0, 0x10, 1, 0, 0x20, 0, 0, 99)", 0x30, 0, 0},
      {"the file ends before the count", "10",
       "struct.pack(\">6I\", 2, 0, 5, 3, 0, 6) + struct.pack(\">2I\", 1, 0)", 0, 5, 6},
      {"a count of 0 reads nothing", "0", "struct.pack(\">3I\", 1, 0, 77)", 0, 0, 0},
      {"a count far past the file", "0xFFFFFFFF", "struct.pack(\">3I\", 1, 0, 9)", 9, 0, 0},
      {"totals wrap at 32 bits", "2", "struct.pack(\">6I\", 1, 0, 0xFFFFFFFF, 1, 0, 2)", 1, 0, 0},
  };
  for (const Case& c : cases) {
    Image img(image("b\"v\"", c.nsections, c.records));
    zel::t_execHdr h;
    ASSERT_EQ(zel::readExecHdr(img.fd(), &h), zel::ExecRead::Ok) << c.what;
    zel::ExecSizes s;
    // A file with fewer records than its count still gives Ok, with the totals of the whole
    // records found.
    ASSERT_EQ(zel::readExecSizes(img.fd(), h, &s), zel::ExecRead::Ok) << c.what;
    EXPECT_EQ(s.text, c.text) << c.what;
    EXPECT_EQ(s.data, c.data) << c.what;
    EXPECT_EQ(s.bss, c.bss) << c.what;
  }
}

TEST(ExecHdr, FindsTheText) {
  // The expected offset is 64 + 12 * nsections, taken from the header's count and not from the
  // records present. Sizes of earlier sections do not move it: data of 200 and bss of 300 before
  // the text still give 64 + 36 = 100. Unlike the size totals, this search stops at an unknown
  // type, so a text record behind type 4 is not found.
  struct Case {
    const char* what;
    const char* nsections;
    const char* records;
    zel::ExecRead want;
    // Needs 64 bits: a count of 0xFFFFFFFF gives 51539607604, and the result is expected even
    // though the file is far shorter.
    uint64_t offset;
    uint32_t size;
  } cases[] = {
      {"text after data and bss", "3", "struct.pack(\">9I\", 2, 1, 200, 3, 1, 300, 1, 1, 0x1234)",
       zel::ExecRead::Ok, 64 + 36, 0x1234},
      {"the first text wins", "2", "struct.pack(\">6I\", 1, 0, 8, 1, 0, 16)", zel::ExecRead::Ok,
       64 + 24, 8},
      {"a text record past an unknown type", "2", "struct.pack(\">6I\", 4, 0, 8, 1, 0, 16)",
       zel::ExecRead::NotExec, 0, 0},
      {"no text record", "2", "struct.pack(\">6I\", 2, 0, 8, 0, 0, 16)", zel::ExecRead::NotExec, 0,
       0},
      {"no records", "0", "struct.pack(\">3I\", 1, 0, 8)", zel::ExecRead::NotExec, 0, 0},
      {"records cut by the end of the file", "5", "struct.pack(\">4I\", 2, 0, 8, 1)",
       zel::ExecRead::NotExec, 0, 0},
      {"a huge count, its text first", "0xFFFFFFFF", "struct.pack(\">3I\", 1, 0, 4)",
       zel::ExecRead::Ok, 64 + 12 * uint64_t{0xFFFFFFFF}, 4},
  };
  for (const Case& c : cases) {
    // The four extra bytes stand after the records. In the cut case they complete the second
    // record's middle word but not its size, so that record is still incomplete.
    Image img(image("b\"v\"", c.nsections, c.records, "b\"\\x03\\xe0\\x00\\x08\""));
    zel::t_execHdr h;
    ASSERT_EQ(zel::readExecHdr(img.fd(), &h), zel::ExecRead::Ok) << c.what;
    zel::ExecText t;
    EXPECT_EQ(zel::findExecText(img.fd(), h, &t), c.want) << c.what;
    if (c.want == zel::ExecRead::Ok) {
      EXPECT_EQ(t.offset, c.offset) << c.what;
      EXPECT_EQ(t.size, c.size) << c.what;
    }
  }
}

}  // namespace
