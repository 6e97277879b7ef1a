// The line editor and history at a real terminal, byte for byte (TERM=xterm, whose
// termcap gives LE "\E[%dD", RI "\E[%dC" and ce "\E[K" and pads nothing), and what a
// terminal then shows.
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "kit.h"
#include "pty_driver.h"
#include "sh_support.h"

namespace {

// ESC at the prompt: the terminal echoes it as "^[", and the editor erases that echo.
const std::string kEscShown = "^[\b \b\b \b";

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
  // The editor takes over; k shows the newest line with the cursor on its last
  // character.
  EXPECT_EQ(keys("\x1b"), kEscShown);
  EXPECT_EQ(keys("k"), "echo two\b");
  EXPECT_EQ(keys("k"), "\x1b[7D\x1b[Kecho one\b");
  EXPECT_EQ(keys("k"), "");  // no older one
  EXPECT_EQ(keys("j"), "\x1b[7D\x1b[Kecho two\b");
  EXPECT_EQ(keys("j"), "\x1b[7D\x1b[K");  // past the newest: an empty line
  EXPECT_EQ(keys("\r"), "\r\n> ");           // nothing runs
  EXPECT_EQ(keys("\x1b"), kEscShown);
  EXPECT_EQ(keys("k\r"), "echo two\b\r\ntwo\r\n> ");
}

TEST_F(Editor, ArrowKeysActAsTheirLetters) {
  // Typed straight at the prompt, the Up arrow recalls (it is not ESC and an "A"
  // appended). Its bytes arrive before the editor takes the terminal raw, so the
  // terminal echoes them ("^[[A"), and the editor erases that echo.
  EXPECT_EQ(keys("\x1b[A"), "^[[A\b \b\b \b\b \b\b \becho two\b");
  EXPECT_EQ(keys("\x1b[A"), "\x1b[7D\x1b[Kecho one\b");
  EXPECT_EQ(keys("\x1b[D\x1b[D"), "\x1b[1D\x1b[1D");
  EXPECT_EQ(keys("\x1b[C"), "\x1b[1C");
  EXPECT_EQ(keys("\x1b[B"), "\x1b[6D\x1b[Kecho two\b");
  EXPECT_EQ(keys("\r"), "\r\ntwo\r\n> ");
}

TEST_F(Editor, InsertsBeforeTheCursorAndTheEntryStays) {
  EXPECT_EQ(keys("\x1b"), kEscShown);
  EXPECT_EQ(keys("k"), "echo two\b");
  EXPECT_EQ(keys("i"), "");
  EXPECT_EQ(keys("x"), "\x1b[1Co\b\bx");
  EXPECT_EQ(keys("y"), "\x1b[1Co\b\by");
  EXPECT_EQ(keys("\x1b"), "\b");
  EXPECT_EQ(keys("\r"), "\r\ntwxyo\r\n> ");
  // The edited line is a new entry; the recalled one is unchanged behind it.
  EXPECT_EQ(keys("\x1b"), kEscShown);
  EXPECT_EQ(keys("k"), "echo twxyo\b");
  EXPECT_EQ(keys("k"), "\x1b[9D\x1b[Kecho two\b");
  // a appends after the cursor; Enter in insert mode accepts.
  EXPECT_EQ(keys("a!"), "\x1b[1C!");
  EXPECT_EQ(keys("\r"), "\r\ntwo!\r\n> ");
}

TEST_F(Editor, DeletesUnderTheCursor) {
  EXPECT_EQ(keys("\x1b"), kEscShown);
  EXPECT_EQ(keys("k"), "echo two\b");
  // Deleting the last character leaves the cursor on the new last one.
  EXPECT_EQ(keys("x"), " \b\b");
  EXPECT_EQ(keys("h"), "\x1b[1D");
  // In the middle: the rest moves left, a blank clears the freed column.
  EXPECT_EQ(keys("x"), "w \b\b");
  EXPECT_EQ(keys("\r"), "\r\nw\r\n> ");
  // Backspace in insert mode takes the character before the cursor.
  EXPECT_EQ(keys("\x1b"), kEscShown);
  EXPECT_EQ(keys("kk"), "echo w\b\x1b[5D\x1b[Kecho two\b");
  EXPECT_EQ(keys("i\b"), "\bo \b\b");
  EXPECT_EQ(keys("\x1b\r"), "\b\r\nto\r\n> ");
}

TEST_F(Editor, TypedTextBeforeEscIsDropped) {
  EXPECT_EQ(keys("abc\x1b"), "abc^[\b \b\b \b\b \b\b \b\b \b");
  EXPECT_EQ(keys("\r"), "\r\n> ");
  // Keys that do not apply change nothing: left and delete on an empty line.
  EXPECT_EQ(keys("\x1b"), kEscShown);
  EXPECT_EQ(keys("hxlj\r"), "\r\n> ");
  // With every character deleted, a inserts where the cursor is, and what it takes runs.
  EXPECT_EQ(keys("\x1b"), kEscShown);
  EXPECT_EQ(keys("k"), "echo two\b");
  std::string deletes;
  for (int i = 0; i < 7; ++i) deletes += " \b\b";
  EXPECT_EQ(keys("xxxxxxxxaQ"), deletes + " \bQ");
  EXPECT_EQ(keys("\r"), "\r\nQ: No such file or directory\r\n> ");
}

// What a terminal shows for the keys: the shell in a tmux window, read back with
// capture-pane. The bytes alone do not tell what the terminal makes of its own echo of
// ESC and of an arrow key typed at the prompt.
class Screen {
 public:
  explicit Screen(const kit::Root& root) : root_(root), socket_(root.dir() + "/tmux.sock") {
    tmux({"new-session", "-d", "-x", "80", "-y", "24",
          "env -i ZEL_ROOT=" + root.dir() + " PATH=/bin:/sbin TERM=xterm HOME=/usr/local 'prompt=> ' " +
              root.host("/bin/sh") + " -f"});
  }
  ~Screen() { tmux({"kill-server"}); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // tmux key names (Escape, Enter, Up) or, with literal, text as typed.
  void keys(const std::string& k, bool literal = false) {
    std::vector<std::string> a = {"send-keys"};
    if (literal) a.push_back("-l");
    a.push_back(k);
    tmux(a);
  }
  // Waits until the window's rows from the top are these (blanks at their ends do not
  // show), the rest empty; false with what it showed last in `seen`.
  bool shows(const std::vector<std::string>& rows, std::string* seen) {
    std::string want;
    for (std::string r : rows) {
      while (r.ends_with(' ')) r.pop_back();
      want += r + "\n";
    }
    for (int i = 0; i < 100; ++i) {
      *seen = tmux({"capture-pane", "-p"});
      while (seen->ends_with("\n\n")) seen->pop_back();
      if (*seen == want) return true;
      ::usleep(30000);
    }
    return false;
  }

 private:
  std::string tmux(std::vector<std::string> args) {
    std::vector<std::string> argv = {"sh-host", "-c", "exec tmux -f /dev/null -S \"$0\" \"$@\"", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return root_.run(argv).out;
  }
  const kit::Root& root_;
  std::string socket_;
};

TEST(EditorScreen, RecalledLinesShowWhole) {
  kit::Root root;
  Screen s(root);
  std::string seen;
  ASSERT_TRUE(s.shows({"sh 3.0 (1.5)", "> "}, &seen)) << seen;
  s.keys("echo two", true);
  s.keys("Enter");
  ASSERT_TRUE(s.shows({"sh 3.0 (1.5)", "> echo two", "two", "> "}, &seen)) << seen;
  // Typed text and ESC: the text goes; k then shows the newest line on the prompt's line.
  s.keys("abc", true);
  s.keys("Escape");
  EXPECT_TRUE(s.shows({"sh 3.0 (1.5)", "> echo two", "two", "> "}, &seen)) << seen;
  s.keys("k");
  EXPECT_TRUE(s.shows({"sh 3.0 (1.5)", "> echo two", "two", "> echo two"}, &seen)) << seen;
  // The program's output starts a line of its own.
  s.keys("Enter");
  EXPECT_TRUE(s.shows({"sh 3.0 (1.5)", "> echo two", "two", "> echo two", "two", "> "}, &seen)) << seen;
  // The Up arrow at the prompt recalls there and leaves the lines above as they were.
  s.keys("Up");
  EXPECT_TRUE(s.shows({"sh 3.0 (1.5)", "> echo two", "two", "> echo two", "two", "> echo two"}, &seen)) << seen;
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
  EXPECT_EQ(p.take(150), kEscShown);
  p.send("kkk\r");
  // Only the two newest are kept.
  EXPECT_EQ(p.take(150), "echo c\b\x1b[5D\x1b[Kset history = 10\b\r\n> ");
}

}  // namespace
