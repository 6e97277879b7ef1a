// The tarnel program at a real pseudo-terminal, with plug-in commands from files in its
// phone root.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "kit.h"
#include "pty_driver.h"

namespace {

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    root.write("/usr/local/tarnel_apps", "# plug-ins\n/etc/widget.cmds|/usr/tmp/widgetsock\n");
    root.write("/etc/widget.cmds",
               " |widget|spin|Spin the widget|Syntax: widget spin [fast]\n"
               " |widget|stop|Stop the widget\n"
               "gear|zoom|in|Zoom the gear in\n");
  }
  kit::Root root;
};

TEST_F(Session, PromptCommandsHistoryAndEndOfInput) {
  kit::Pty tty(root, {"tarnel"});
  // An empty line, then the prompt on a line of its own.
  ASSERT_TRUE(tty.expect("\r\n\r\nDEBUG> ")) << tty.output();

  // The handler is not running: its connection, made at start-up, stays unconnected.
  tty.line("wid sp fast");
  EXPECT_TRUE(tty.expect("Unable to establish IPC connection to handler\r\n"
                         "command execution failed (cause = unknown)\r\n"));
  ASSERT_TRUE(tty.expect("DEBUG> "));

  tty.line("wid s");
  EXPECT_TRUE(tty.expect("Ambiguous command:\r\n"));
  std::string shown = tty.take();
  EXPECT_NE(shown.find("  spin\r\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("  stop\r\n"), std::string::npos) << shown;

  tty.line("widget");
  EXPECT_TRUE(tty.expect("The following subcommands are available under 'widget':\r\n"));
  EXPECT_TRUE(tty.expect("  widget stop\r\n      Stop the widget"));
  ASSERT_TRUE(tty.expect("DEBUG> "));

  tty.line("zo gear in ?");
  EXPECT_TRUE(tty.expect("  zoom gear in\r\n      Zoom the gear in"));
  ASSERT_TRUE(tty.expect("DEBUG> "));

  tty.line("frobnicate");
  EXPECT_TRUE(tty.expect("Command not found.\r\n"));
  ASSERT_TRUE(tty.expect("DEBUG> "));

  // The history holds "wid sp fast" and "widget"; "!!" recalls the newest.
  tty.line("!!");
  EXPECT_TRUE(tty.expect("The following subcommands are available under 'widget':"));
  ASSERT_TRUE(tty.expect("DEBUG> "));
  tty.line("1");
  EXPECT_TRUE(tty.expect("Unable to establish IPC connection to handler"));
  ASSERT_TRUE(tty.expect("DEBUG> "));

  // An over-long line is refused; the shell goes on.
  tty.line(std::string(950, 'q'));
  EXPECT_TRUE(tty.expect("Line too long (at most 887 characters); ignored.\r\n")) << tty.take();
  ASSERT_TRUE(tty.expect("DEBUG> "));

  // End of input ends the shell instead of spinning at the prompt.
  tty.send("\x04");
  EXPECT_EQ(tty.wait(5000), 0);
}

TEST_F(Session, PromptFromTheEnvironment) {
  kit::RunOpts opts;
  opts.env = {"mymacaddr=0123456789abcdefghijklmnopqrstuvwxyzABCD"};
  kit::Pty tty(root, {"tarnel"}, opts);
  EXPECT_TRUE(tty.expect("\r\n\r\n0123456789abcdefghijklmnopqrst> ")) << tty.output();
  tty.send("\x04");
  EXPECT_EQ(tty.wait(5000), 0);
}

TEST_F(Session, StartUpFailureEndsTheProgram) {
  root.write("/etc/widget.cmds", " |widget|spin|" + std::string(60, 'd') + "\n");
  kit::Pty tty(root, {"tarnel"});
  EXPECT_TRUE(tty.expect("command initialization error (cause = description is too long or too short)\r\n"))
      << tty.output();
  EXPECT_NE(tty.wait(5000), 0);
  EXPECT_EQ(tty.text().find("DEBUG>"), std::string::npos);
}

TEST_F(Session, ClosedTerminalEndsTheProgram) {
  // Input from a pipe that closes at once: the shell ends rather than spins.
  kit::RunOpts opts;
  opts.input = "widget stop\n";
  opts.timeoutMs = 5000;
  kit::Result r = root.run({"tarnel"}, opts);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("DEBUG> Unable to establish IPC connection to handler\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
