// The line editor and history at a real terminal, byte for byte (TERM=xterm, whose
// termcap gives LE "\E[%dD", RI "\E[%dC" and ce "\E[K" and pads nothing).
#include <gtest/gtest.h>
#include <string>

#include "kit.h"
#include "pty_driver.h"
#include "sh_support.h"

namespace {

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    p = std::make_unique<kit::Pty>(root, std::vector<std::string>{"sh", "-f"},
                                   shtest::phoneOpts({}, {"prompt=> "}));
    ASSERT_TRUE(p->expect("> "));
    run("echo one");
    run("echo two");
  }
  void run(const std::string& line) {
    p->line(line);
    ASSERT_TRUE(p->expect("> ")) << p->output();
  }
  // What the terminal shows for keys, once it is quiet.
  std::string keys(const std::string& k) {
    p->send(k);
    return p->take(150);
  }
  kit::Root root;
  std::unique_ptr<kit::Pty> p;
};

TEST_F(Editor, RecallsOlderAndNewer) {
  // ESC is echoed as it is, the editor takes over; k shows the newest line with the
  // cursor on its last character.
  EXPECT_EQ(keys("\x1b"), "\x1b");
  EXPECT_EQ(keys("k"), "echo two\b");
  EXPECT_EQ(keys("k"), "\x1b[7D\x1b[Kecho one\b");
  EXPECT_EQ(keys("k"), "");  // no older one
  EXPECT_EQ(keys("j"), "\x1b[7D\x1b[Kecho two\b");
  EXPECT_EQ(keys("j"), "\x1b[7D\x1b[K");  // past the newest: an empty line
  EXPECT_EQ(keys("\r"), "\n> ");           // nothing runs
  EXPECT_EQ(keys("\x1b"), "\x1b");
  EXPECT_EQ(keys("k\r"), "echo two\b\ntwo\r\n> ");
}

TEST_F(Editor, ArrowKeysActAsTheirLetters) {
  // Typed straight at the prompt, the Up arrow recalls (it is not ESC and an "A"
  // appended). Its bytes arrive before the editor takes the terminal raw, so the
  // terminal echoes them once.
  EXPECT_EQ(keys("\x1b[A"), "\x1b[Aecho two\b");
  EXPECT_EQ(keys("\x1b[A"), "\x1b[7D\x1b[Kecho one\b");
  EXPECT_EQ(keys("\x1b[D\x1b[D"), "\x1b[1D\x1b[1D");
  EXPECT_EQ(keys("\x1b[C"), "\x1b[1C");
  EXPECT_EQ(keys("\x1b[B"), "\x1b[6D\x1b[Kecho two\b");
  EXPECT_EQ(keys("\r"), "\ntwo\r\n> ");
}

TEST_F(Editor, InsertsBeforeTheCursorAndTheEntryStays) {
  EXPECT_EQ(keys("\x1b"), "\x1b");
  EXPECT_EQ(keys("k"), "echo two\b");
  EXPECT_EQ(keys("i"), "");
  EXPECT_EQ(keys("x"), "\x1b[1Co\b\bx");
  EXPECT_EQ(keys("y"), "\x1b[1Co\b\by");
  EXPECT_EQ(keys("\x1b"), "\b");
  EXPECT_EQ(keys("\r"), "\ntwxyo\r\n> ");
  // The edited line is a new entry; the recalled one is unchanged behind it.
  EXPECT_EQ(keys("\x1b"), "\x1b");
  EXPECT_EQ(keys("k"), "echo twxyo\b");
  EXPECT_EQ(keys("k"), "\x1b[9D\x1b[Kecho two\b");
  // a appends after the cursor; Enter in insert mode accepts.
  EXPECT_EQ(keys("a!"), "\x1b[1C!");
  EXPECT_EQ(keys("\r"), "\ntwo!\r\n> ");
}

TEST_F(Editor, DeletesUnderTheCursor) {
  EXPECT_EQ(keys("\x1b"), "\x1b");
  EXPECT_EQ(keys("k"), "echo two\b");
  // Deleting the last character leaves the cursor on the new last one.
  EXPECT_EQ(keys("x"), " \b\b");
  EXPECT_EQ(keys("h"), "\x1b[1D");
  // In the middle: the rest moves left, a blank clears the freed column.
  EXPECT_EQ(keys("x"), "w \b\b");
  EXPECT_EQ(keys("\r"), "\nw\r\n> ");
  // Backspace in insert mode takes the character before the cursor.
  EXPECT_EQ(keys("\x1b"), "\x1b");
  EXPECT_EQ(keys("kk"), "echo w\b\x1b[5D\x1b[Kecho two\b");
  EXPECT_EQ(keys("i\b"), "\bo \b\b");
  EXPECT_EQ(keys("\x1b\r"), "\b\nto\r\n> ");
}

TEST_F(Editor, TypedTextBeforeEscIsDropped) {
  EXPECT_EQ(keys("abc\x1b"), "abc\x1b\b \b\b \b\b \b");
  EXPECT_EQ(keys("\r"), "\n> ");
  // Keys that do not apply change nothing: left and delete on an empty line.
  EXPECT_EQ(keys("\x1b"), "\x1b");
  EXPECT_EQ(keys("hxlj\r"), "\n> ");
}

TEST(History, DuplicatesAndSize) {
  kit::Root root;
  // A size of 2 from the rc file; at the prompt, setting it changes nothing.
  root.write("/.shrc", "set history = 2\n");
  kit::Pty p(root, {"sh"}, shtest::phoneOpts({}, {"prompt=> "}));
  ASSERT_TRUE(p.expect("> "));
  for (const char* l : {"echo a", "echo b", "echo a", "set history = 10", "echo c"}) {
    p.line(l);
    ASSERT_TRUE(p.expect("> "));
  }
  p.take(50);
  p.send("\x1b");
  EXPECT_EQ(p.take(150), "\x1b");
  p.send("kkk\r");
  // Only the two newest are kept.
  EXPECT_EQ(p.take(150), "echo c\b\x1b[5D\x1b[Kset history = 10\b\n> ");
}

}  // namespace
