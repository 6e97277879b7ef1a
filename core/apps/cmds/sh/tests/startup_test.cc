// Start-up, options, login and rc files, the input loop and its limits, signals.
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "kit.h"
#include "pty_driver.h"
#include "sh_support.h"

namespace {

using shtest::phoneOpts;
using shtest::runScript;

TEST(Startup, CommandOptionRunsOneLineAndEndsWithItsStatus) {
  kit::Root root;
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"-c", "echo $1", "a", "b"}, "b\n", "", 0},
      {{"-c", "echo $0"}, "\n", "", 0},
      {{"-c", "echo x &"}, "x &\n", "", 0},
      {{"-c", "sh-host -c \"exit 3\""}, "", "", 3},
      {{"-c", "nosuch"}, "", "nosuch: No such file or directory\n", 1},
      {{"-c", "exit 7"}, "", "", 7},
      {{"-c", std::string(256, 'x')}, "", "Line too long\n", 1},
      {{"-z"}, "", "sh: illegal option -- z\nusage: sh [-l] [-filnvxVX] [-c command]\n", 1},
      {{"-c"}, "", "sh: option requires an argument -- c\nusage: sh [-l] [-filnvxVX] [-c command]\n", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"sh"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    kit::Result r = root.run(argv, phoneOpts());
    EXPECT_EQ(r.out, c.out) << argv[1];
    EXPECT_EQ(r.err, c.err) << argv[1];
    EXPECT_EQ(r.status, c.status) << argv[1];
  }
}

TEST(Startup, LoginAndRcFilesInOrder) {
  kit::Root root;
  root.write("/etc/sh.login", "echo etc-login\n");
  root.write("/ubin/.login", "echo ubin-login\n");
  root.write("/etc/sh.shrc", "echo etc-shrc\n");
  root.write("/ubin/.shrc", "echo ubin-shrc\n");
  // -l alone: a login shell; the home's .login is missing, so /ubin's is read.
  kit::Result r = root.run({"sh", "-l"}, phoneOpts("echo $?loginsh\n"));
  EXPECT_EQ(r.out, "etc-login\nubin-login\netc-shrc\nubin-shrc\n1\n");
  root.write("/.login", "echo home-login\n");
  root.write("/.shrc", "echo home-shrc\nset history = 3\n");
  r = root.run({"sh", "-l"}, phoneOpts("echo $?loginsh\n"));
  EXPECT_EQ(r.out, "etc-login\nhome-login\netc-shrc\nhome-shrc\n1\n");
  // -l with an operand is no login shell; -f skips the rc files.
  root.write("/script", "echo script $0 $?loginsh\n");
  r = root.run({"sh", "-l", "script"}, phoneOpts());
  EXPECT_EQ(r.out, "etc-shrc\nhome-shrc\nscript script 0\n");
  r = root.run({"sh", "-f", "script", "x"}, phoneOpts());
  EXPECT_EQ(r.out, "script script 0\n");
  // Started under the name "-sh", the way login starts it.
  r = root.run({"sh-host", "-c", "exec python3 -c 'import os; os.execv(\"" + root.host("/bin/sh") + "\", [\"-sh\"])'"},
               phoneOpts("echo $?loginsh\n"));
  EXPECT_EQ(r.out, "etc-login\nhome-login\netc-shrc\nhome-shrc\n1\n");
  // -X and -V set their variables before the rc files, -x and -v after.
  root.write("/.shrc", "echo $?echo $?verbose\n");
  root.remove("/etc/sh.shrc");
  r = root.run({"sh", "-X"}, phoneOpts("echo $?echo $?verbose\n"));
  EXPECT_EQ(r.out, "1 0\n1 0\n");
  r = root.run({"sh", "-x", "-v"}, phoneOpts("echo $?echo $?verbose\n"));
  EXPECT_EQ(r.out, "0 0\n1 1\n");
}

TEST(Startup, ScriptLinesAndSources) {
  kit::Root root;
  // A line over 255 characters is refused whole: its tail never runs as a command.
  std::string longLine = "echo " + std::string(300, 'a') + " tail\n";
  kit::Result r = runScript(root, "echo before\n" + longLine + "echo after\n");
  EXPECT_EQ(r.out, "before\nafter\n");
  EXPECT_EQ(r.err, "Line too long\n");
  // Comments, blank lines, trailing blanks and carriage returns.
  r = runScript(root, "  # nothing\n\n   \necho a \t\r\necho b#c\n");
  EXPECT_EQ(r.out, "a\nb#c\n");
  // A sourced file keeps what it changes; one that sources itself stops at ten streams.
  root.write("/self", "echo in\nsource /self\n");
  r = runScript(root, "source /self\necho done\n");
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "in\n";
  EXPECT_EQ(r.out, nine + "done\n");
  EXPECT_EQ(r.err, "Too many source files\n");
  root.write("/vars", "set from = file\n");
  r = runScript(root, ". /vars\necho $from\nsource /missing\n");
  EXPECT_EQ(r.out, "file\n");
  EXPECT_EQ(r.err, "/missing: No such file or directory\n");
  // An interrupt typed at the terminal reaches the foreground program, not the shell:
  // a sourced file stops after that line all the same.
  root.write("/interrupted", "echo s1\nsh-host -c \"kill -INT $$\"\necho s2\n");
  r = runScript(root, "source /interrupted\necho back\n");
  EXPECT_EQ(r.out, "s1\n\nInterrupt\nback\n");
  // A script that cannot be read fails the run.
  root.write("/folder/.keep", "");
  r = runScript(root, "", {"-f", "/missing"});
  EXPECT_EQ(r.err, "/missing: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
  r = runScript(root, "", {"-f", "/folder"});
  EXPECT_EQ(r.err, "shell, Reading command line: Is a directory\n");
  EXPECT_EQ(r.status, 1);
  r = runScript(root, "exit 3\necho not\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  r = runScript(root, "sh-host -c \"exit 4\"\nexit\n");
  EXPECT_EQ(r.status, 4);
  r = runScript(root, "exit 2x\n");
  EXPECT_EQ(r.status, 2);
  r = runScript(root, "exit x2\n");
  EXPECT_EQ(r.status, 0);
  r = runScript(root, "logout 3\nquit\n");
  EXPECT_EQ(r.err, "usage: logout \n");
  EXPECT_EQ(r.status, 0);
}

TEST(Startup, ScriptEndsOnInterruptAndOnAChildKilled) {
  kit::Root root;
  // A foreground child killed by a signal ends a script with 1, after the signal's text.
  root.write("/killed", "sh-host -c \"kill -TERM $$\"\necho not\n");
  kit::Result r = runScript(root, "", {"-f", "/killed"});
  EXPECT_EQ(r.out, "\nTerminated\n");
  EXPECT_EQ(r.status, 1);
  // Interactive: the status becomes 128 plus the phone's signal number (23).
  kit::Pty p(root, {"sh", "-f"}, phoneOpts({}, {"prompt=> "}));
  ASSERT_TRUE(p.expect("> "));
  p.line("sh-host -c \"kill -TERM $$\"");
  ASSERT_TRUE(p.expect("Terminated\r\n> "));
  p.line("echo $?");
  EXPECT_TRUE(p.expect("151\r\n> "));
  // An interrupt at the prompt: a new line and the shell goes on.
  p.kill(SIGINT);
  EXPECT_TRUE(p.expect("\r\n"));
  p.line("echo still");
  EXPECT_TRUE(p.expect("still\r\n"));
  p.kill(SIGTERM);
  EXPECT_EQ(p.wait(), 0);
  // A script on an interrupt ends with 0, even while its command runs.
  root.write("/waits", "echo up\nsh-host -c \"sleep 5\"\necho not\n");
  auto s = root.spawn({"sh", "-f", "/waits"}, phoneOpts());
  ASSERT_EQ(s->line(), "up");
  s->kill(SIGINT);
  EXPECT_EQ(s->wait(), 0);
}

TEST(Startup, TerminalSession) {
  kit::Root root;
  root.write("/tmp/.keep", "");
  kit::Pty p(root, {"sh", "-f"}, phoneOpts({}, {"prompt=%/ %! %%> "}));
  ASSERT_TRUE(p.expect("sh 3.0 (1.5)\r\n/ 0 %> ")) << p.output();
  p.line("set a");
  ASSERT_TRUE(p.expect("/ 1 %> "));
  p.line("set x = 1");
  ASSERT_TRUE(p.expect("/ 2 %> "));
  p.line("set prompt = \"%c!$x \\!%q> \"");
  ASSERT_TRUE(p.expect("/31 !> ")) << p.output();
  p.line("set prompt = \"%B%b[%n@%l]\"");
  ASSERT_TRUE(p.expect("\x1b[1m\x1b[0m[default@/dev/pts/")) << p.output();
  p.line("set prompt = \"\"");
  p.line("set ignoreeof");
  p.send("\x04");
  ASSERT_TRUE(p.expect("\r\nUse \"exit\" to logout\r\n"));
  // An over-long terminal line runs nothing.
  p.line("echo " + std::string(300, 'z') + " tail");
  ASSERT_TRUE(p.expect("Line too long\r\n"));
  p.line("echo ok");
  ASSERT_TRUE(p.expect("ok\r\n"));
  // Only the terminal's echo shows the line; neither it nor its tail ran.
  std::string t = p.text();
  EXPECT_EQ(t.find(" tail\n", t.find(" tail\n") + 1), std::string::npos) << t;
  p.line("unset ignoreeof");
  p.send("\x04");
  EXPECT_EQ(p.wait(), 0);
}

TEST(Startup, AHungUpTerminalEndsTheShell) {
  kit::Root root;
  // Its parent leads the session and ignores the hang-up, so no signal reaches the
  // shell: it must see for itself that the terminal is gone, ignoreeof or not.
  kit::Pty p(root, {"sh-host", "-c", "trap '' HUP; \"$ZEL_ROOT/bin/sh\" -f; exit 7"}, phoneOpts({}, {"prompt=> "}));
  ASSERT_TRUE(p.expect("> "));
  p.line("set ignoreeof");
  p.line("echo pid $$");
  ASSERT_TRUE(p.expect("pid $$\r\n"));
  ASSERT_TRUE(p.expect("pid "));
  // The whole number, up to its line end: a part of it would name another process.
  const size_t from = p.mark();
  ASSERT_TRUE(p.expect("\r\n"));
  pid_t shell = std::atoi(p.output().substr(from).c_str());
  ASSERT_GT(shell, 0);
  // The terminal hangs up when its last master descriptor closes.
  int quiet[2];
  ASSERT_EQ(::pipe(quiet), 0);
  ::dup2(quiet[0], p.fd());
  ::close(quiet[0]);
  const int status = p.wait(10000);
  EXPECT_EQ(status, 7);
  if (status != 7) ::kill(shell, SIGKILL);  // still ours only while it has not ended
  ::close(quiet[1]);
}

TEST(Startup, AlarmLogsOut) {
  kit::Root root;
  kit::Pty p(root, {"sh", "-f"}, phoneOpts({}, {"prompt=> "}));
  ASSERT_TRUE(p.expect("> "));
  p.line("set autologout = 5");
  ASSERT_TRUE(p.expect("> "));
  p.kill(SIGALRM);
  EXPECT_TRUE(p.expect("\r\n\rLogging out...\r\n\r"));
  EXPECT_EQ(p.wait(), 0);
}

}  // namespace
