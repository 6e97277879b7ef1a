// The tarnel program at a pseudo-terminal with real handler processes: what a user
// sees of handlers that start late, talk while the prompt waits, register commands,
// ask for a reload, go away and come back, and of the twenty-handler limit.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

#include "ipc_support.h"
#include "kit.h"
#include "pty_driver.h"

namespace {

using ipc_test::eventually;
using ipc_test::Handler;

class IpcSession : public ::testing::Test {
 protected:
  void SetUp() override {
    root.write("/usr/local/tarnel_apps", "/etc/widget.cmds|/usr/tmp/widgetd\n");
    root.write("/etc/widget.cmds",
               " |widget|spin|Spin the widget\n"
               " |widget|reload|Reload the commands\n");
  }
  std::vector<std::string> shellSockets() const { return ipc_test::shellSockets(root); }
  // Ends the shell at the end of its input: a clean exit, and no sanitizer report.
  void finish(kit::Pty& tty) {
    tty.send("\x04");
    EXPECT_EQ(tty.wait(10000), 0);
    EXPECT_EQ(tty.text().find("ThreadSanitizer"), std::string::npos) << tty.text();
    EXPECT_EQ(shellSockets(), std::vector<std::string>{});
  }
  kit::Root root;
};

TEST_F(IpcSession, HandlerLifeAsTheUserSeesIt) {
  kit::Pty tty(root, {"tarnel"});
  ASSERT_TRUE(tty.expect("DEBUG> ")) << tty.output();

  // Not running yet: each command tries, and says so.
  tty.line("widget spin");
  EXPECT_TRUE(tty.expect("Unable to establish IPC connection to handler\r\n"
                         "command execution failed (cause = unknown)\r\n"))
      << tty.output();
  ASSERT_TRUE(tty.expect("DEBUG> "));

  // Started late, it is connected by the next command, and registers one of its own.
  Handler h(root, "/usr/tmp/widgetd", {"widget status|Show the widget's status|Syntax: widget status"});
  tty.line("wid sp fast");
  EXPECT_TRUE(h.expect("connected"));
  EXPECT_EQ(h.event(), "command widget spin fast|1|0|fast");
  EXPECT_TRUE(tty.expect("widgetd: widget spin fast\r\n")) << tty.output();
  EXPECT_EQ(shellSockets(), std::vector<std::string>{"tarnel2widgetd"});
  tty.line("widget status");
  EXPECT_TRUE(tty.expect("widgetd: widget status\r\n")) << tty.output();

  // Text it sends while the prompt waits shows at once.
  h.control("output Hello from the widget");
  EXPECT_TRUE(tty.expect("Hello from the widget\r\n")) << tty.output();

  // A command it registers for a while; then it asks for a reload (and registers its
  // own command again): the tree is rebuilt from the files, the temporary one is gone.
  h.control("register widget temp||||/usr/tmp/widgetd");
  h.control("output registered");
  ASSERT_TRUE(tty.expect("registered\r\n"));
  tty.line("widget temp");
  EXPECT_TRUE(tty.expect("widgetd: widget temp\r\n")) << tty.output();
  tty.line("no widget reload");
  EXPECT_TRUE(h.expect("command no widget reload|0|1"));
  EXPECT_TRUE(tty.expect("widgetd: no widget reload\r\n"));
  h.control("output reloaded");
  ASSERT_TRUE(tty.expect("reloaded\r\n"));
  tty.line("widget");
  EXPECT_TRUE(tty.expect("The following subcommands are available under 'widget':\r\n"));
  ASSERT_TRUE(tty.expect("DEBUG> "));
  std::string listed = tty.text();
  listed = listed.substr(listed.rfind("under 'widget':"));
  EXPECT_NE(listed.find("  widget status\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("  widget spin\n"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("  widget temp\n"), std::string::npos) << listed;

  // It goes away: its connection and the shell's socket file go with it; the next
  // command connects again.
  h.control("close");
  EXPECT_TRUE(eventually([&] { return shellSockets().empty(); }));
  tty.line("widget spin");
  EXPECT_TRUE(h.expect("connected"));
  EXPECT_TRUE(tty.expect("widgetd: widget spin\r\n")) << tty.output();

  finish(tty);
}

TEST_F(IpcSession, TwentyFirstHandlerIsRefused) {
  std::string master;
  for (int i = 1; i <= 21; ++i) {
    std::string n = std::to_string(i);
    master += "/etc/h" + n + ".cmds|/usr/tmp/h" + n + "\n";
    root.write("/etc/h" + n + ".cmds", " |h" + n + "|go|Go\n");
  }
  root.write("/usr/local/tarnel_apps", master);
  kit::Pty tty(root, {"tarnel"});
  EXPECT_TRUE(tty.expect("Load Limit exceeded\r\n")) << tty.output();
  ASSERT_TRUE(tty.expect("DEBUG> "));
  EXPECT_EQ(tty.text().find("Load Limit exceeded"), tty.text().rfind("Load Limit exceeded"));

  tty.line("h21 go");
  EXPECT_TRUE(tty.expect("Load Limit exceeded\r\n"
                         "command execution failed due to socket connection not established\r\n"))
      << tty.output();
  ASSERT_TRUE(tty.expect("DEBUG> "));

  finish(tty);
}

// A line that resolution makes longer than a command message holds is refused, not cut.
TEST_F(IpcSession, OverLongLineIsRefused) {
  // Words no built-in command begins with, so their first letters resolve alone.
  const std::string a(48, 'w'), b(48, 'v');
  root.write("/etc/widget.cmds", " |" + a + "|" + b + "|Long words\n");
  Handler h(root, "/usr/tmp/widgetd");
  kit::Pty tty(root, {"tarnel"});
  ASSERT_TRUE(h.expect("connected"));
  ASSERT_TRUE(tty.expect("DEBUG> ")) << tty.output();
  // 16 quoted arguments of 48 characters: typed 819, resolved 913 characters.
  std::string typed = "w v";
  for (int i = 0; i < 16; ++i) typed += " \"" + std::string(23, 'x') + " " + std::string(24, 'y') + "\"";
  tty.line(typed);
  EXPECT_TRUE(tty.expect("command execution failed (cause = bad arguments)\r\n")) << tty.output();
  tty.line("w v short");
  EXPECT_EQ(h.event(), "command " + a + " " + b + " short|1|0|short");
  finish(tty);
}

// Handlers that talk, reload and come and go while the user types. The ThreadSanitizer
// build (make tsan) runs this against a shell built with it.
TEST_F(IpcSession, HandlerChurn) {
  std::string master;
  std::vector<std::unique_ptr<Handler>> hs;
  for (int i = 0; i < 3; ++i) {
    std::string n = std::to_string(i);
    master += "/etc/h" + n + ".cmds|/usr/tmp/h" + n + "\n";
    root.write("/etc/h" + n + ".cmds", "h" + n + "|run|now|Run handler " + n + "\n");
    hs.push_back(std::make_unique<Handler>(root, "/usr/tmp/h" + n,
                                           std::vector<std::string>{"extra h" + n + "|Extra " + n + "|Help"}));
  }
  root.write("/usr/local/tarnel_apps", master);
  kit::Pty tty(root, {"tarnel"});
  ASSERT_TRUE(tty.expect("DEBUG> ")) << tty.output();

  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < 3; ++i) {
      std::string n = std::to_string(i);
      hs[i]->control("repeat 3 output churn " + n);
      if ((round + i) % 2 == 0) hs[i]->control("repeat 2 reload");
      tty.line("run h" + n + " now " + std::to_string(round));
      tty.line("extra h" + n);
      if ((round + i) % 3 == 1) {
        hs[i]->kill();
        hs[i] = std::make_unique<Handler>(root, "/usr/tmp/h" + n,
                                          std::vector<std::string>{"extra h" + n + "|Extra " + n + "|Help"});
      }
    }
    tty.take(20);
  }
  // Each handler still answers.
  for (int i = 0; i < 3; ++i) {
    std::string n = std::to_string(i);
    std::string want = "h" + n + ": run h" + n + " now last\r\n";
    EXPECT_TRUE(eventually([&] {
      tty.line("run h" + n + " now last");
      return tty.expect(want, 1000);
    }, 8000)) << n;
  }
  finish(tty);
}

}  // namespace
