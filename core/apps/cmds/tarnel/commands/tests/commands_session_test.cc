// The tarnel program at a real pseudo-terminal with its built-in commands: debug
// commands that the real movrik carries out, the same lines seen by a recorder, bad
// input, the ways the shell ends, and the single-session guard.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "kit.h"
#include "plat/msgq.h"
#include "pty_driver.h"
#include "shell_fixture.h"

namespace {

using tarnel_test::recordRuns;
using tarnel_test::takeRuns;

// The trailing blank is part of the prompt, so a match ends exactly where the shell waits for
// typing.
constexpr char kPrompt[] = "DEBUG> ";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text with every run of blanks made one blank: column widths follow the pids.
std::string squeezed(const std::string& text) {
  std::string out;
  // A blank is dropped only when the last character kept is a blank too, so "PID   PPID" becomes
  // "PID PPID". A single leading blank and the line ends survive, which the header " pid tid stat
  // command\n" relies on.
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

// Types a line and waits for the prompt after it; what the shell printed in between.
std::string type(kit::Pty& tty, const std::string& line) {
  // Remembering the length first keeps earlier prompts, and earlier copies of the same line, out
  // of the search below.
  size_t before = tty.text().size();
  tty.line(line);
  // The terminal echoes the line with "\r\n". Waiting for that echo before the prompt keeps the
  // answer from being cut off early; the search in text() further down looks for "\n" alone.
  EXPECT_TRUE(tty.expect(line + "\r\n")) << tty.output();
  EXPECT_TRUE(tty.expect(kPrompt)) << tty.output();
  std::string got = tty.text().substr(before);
  // The answer lies between the echoed line and the last prompt. For "exit\nabc\nDEBUG> " and the
  // line "exit", start is 0 and end is 9, so the cut begins at 5 and is 9 - 0 - 4 - 1 = 4 long:
  // "abc\n".
  size_t start = got.find(line + "\n");
  size_t end = got.rfind(kPrompt);
  // Without both marks in order the length would wrap round, as it is unsigned. Returning
  // everything also lets a failing comparison show what was printed.
  if (start == std::string::npos || end == std::string::npos || end < start) return got;
  return got.substr(start + line.size() + 1, end - start - line.size() - 1);
}

// The steps build on each other: each command changes the mask left by the one before, and the
// trace file is read after it to see the sum.
TEST(CommandsSession, DebugCommandsDriveTheRealMovrik) {
  kit::Root root;
  // The zeltraced test program runs under the name dhcp, so that movrik finds a live process to
  // notify. Its "ready " line is awaited first, because a reload sent earlier could be missed.
  root.install("zeltraced", "dhcp");
  auto dhcp = root.spawn({"dhcp"});
  ASSERT_EQ(dhcp->line().rfind("ready ", 0), 0u);

  kit::Pty tty(root, {"tarnel"});
  ASSERT_TRUE(tty.expect(kPrompt)) << tty.output();

  // "packet msgs" is bit 4 of the dhcp trace, hence the mask 0x10.
  type(tty, "debug dhcp packet msgs");
  std::string file = root.read("/usr/local/trace/dhcp.trc");
  EXPECT_TRUE(has(file, "tracemask 0x00000010\n")) << file;
  EXPECT_TRUE(has(file, "baseseverity LOG_DEBUG\n")) << file;
  // movrik told the running process, which reloaded the values.
  EXPECT_EQ(dhcp->line().rfind("reload 1 ", 0), 0u);

  // Each word may be shortened: this is "debug dhcp info". Its bit 0x02 joins the 0x10 already set
  // and gives 0x12.
  type(tty, "deb dh i");
  EXPECT_TRUE(has(root.read("/usr/local/trace/dhcp.trc"), "tracemask 0x00000012\n"));
  // Taking 0x10 out of 0x12 leaves 0x02, so the file stays, with a smaller mask.
  type(tty, "no debug dhcp packet msgs");
  file = root.read("/usr/local/trace/dhcp.trc");
  EXPECT_TRUE(has(file, "tracemask 0x00000002\n")) << file;
  EXPECT_TRUE(has(file, "baseseverity LOG_DEBUG\n")) << file;  // "-t" alone keeps the severity
  // This clears the last bit. With an empty mask the trace file is removed instead of being
  // written with zero.
  type(tty, "undebug dhcp info");
  EXPECT_FALSE(root.exists("/usr/local/trace/dhcp.trc"));  // back to the master defaults

  // The file is named after the trace, not after the word typed: kestrom.zel for jvm, and gelmarn
  // for process below.
  type(tty, "jvm logging level w");
  EXPECT_TRUE(has(root.read("/usr/local/trace/kestrom.zel.trc"), "baseseverity LOG_WARNING\n"));
  type(tty, "debug process message detail");
  EXPECT_TRUE(has(root.read("/usr/local/trace/gelmarn.trc"), "tracemask 0x00000080\n"));
  type(tty, "debug dsp ringer");
  EXPECT_TRUE(has(root.read("/usr/local/trace/dsp.trc"), "tracemask 0x00000020\n"));

  // One command has to undo all three traces set just above, each of which has its own file.
  type(tty, "no debug all");
  for (const char* name : {"kestrom.zel", "gelmarn", "dsp"})
    EXPECT_FALSE(root.exists(std::string("/usr/local/trace/") + name + ".trc")) << name;

  // Sent with line() and not type(), since no prompt follows an exit and type() would wait for
  // one.
  tty.line("exit");
  EXPECT_EQ(tty.wait(), 0);
}

// With a recorder in place of movrik, the test sees the exact arguments and their order, and no
// trace file is changed.
TEST(CommandsSession, CommandLinesSeenByARecorder) {
  kit::Root root;
  recordRuns(root, "/bin/movrik");
  kit::Pty tty(root, {"tarnel"});
  ASSERT_TRUE(tty.expect(kPrompt)) << tty.output();
  for (const char* line : {"debug dulmarn packet ip", "debug dulmarn tcp states", "no debug dulmarn p i",
                           "debug vorsel", "jvm logging level none", "debug pcd", "no debug all",
                           "debug dulmarn errors"})
    type(tty, line);
  // The masks add up within the session: 0x400 and then 0x008 make 0x408, and the negated line
  // leaves 0x008 and sends no severity. "no debug all" sends a bare "-r" but keeps the shell's own
  // mask, so "errors" (0x004) goes out as 0x00c.
  EXPECT_EQ(takeRuns(root), (std::vector<std::string>{
                                "/bin/movrik -p dulmarn -t 0x00000400 -b LOG_DEBUG",
                                "/bin/movrik -p dulmarn -t 0x00000408 -b LOG_DEBUG",
                                "/bin/movrik -p dulmarn -t 0x00000008",
                                "/bin/movrik -p vorseld -t 0x00000001 -b LOG_DEBUG",
                                "/bin/movrik -p kestrom.zel -b LOG_NONE",
                                "/bin/movrik -p pcd -t 0x00000001 -b LOG_DEBUG",
                                "/bin/movrik -r",
                                "/bin/movrik -p dulmarn -t 0x0000000c -b LOG_DEBUG",
                            }));
  tty.line("quit");
  EXPECT_EQ(tty.wait(), 0);
}

TEST(CommandsSession, BadInputIsAnsweredAndTheShellGoesOn) {
  kit::Root root;
  // The ntp commands read this master file before they act, so its absence makes them fail with an
  // internal error.
  root.remove("/etc/trace/ntp.master.trc");
  // 40 bytes is less than the 104 that the inventory needs, so the record is refused as too short.
  root.write("/zel/fabxinfo", std::string(40, 'K'));
  kit::Pty tty(root, {"tarnel"});
  ASSERT_TRUE(tty.expect(kPrompt)) << tty.output();

  EXPECT_EQ(type(tty, "frobnicate"), "Command not found.\n\n");
  // The first "d" can only be "debug", but the second fits dhcp, dulmarn, dns and dsp. The answer
  // lists the candidates, and two of them are checked.
  std::string ambiguous = type(tty, "d d");
  EXPECT_EQ(ambiguous.rfind("\nAmbiguous command:\n", 0), 0u) << ambiguous;
  EXPECT_TRUE(has(ambiguous, "  dhcp\n") && has(ambiguous, "  dsp\n")) << ambiguous;
  EXPECT_EQ(type(tty, "debug ntp references"), "command execution failed (cause = internal error)\n\n");
  EXPECT_EQ(type(tty, "show inventory"), "command execution failed (cause = internal error)\n\n");
  // A missing record must give the same answer as a short one.
  root.remove("/zel/fabxinfo");
  EXPECT_EQ(type(tty, "show inventory"), "command execution failed (cause = internal error)\n\n");
  EXPECT_EQ(type(tty, "help nothing here"),
            "\nCommand 'nothing here' not found.\n\nEnter 'help commands' for a list of available commands.\n\n\n");
  // "exit" takes no further words. The extra one makes it fail, and the session stays open for the
  // history check that follows.
  EXPECT_EQ(type(tty, "exit now"), "Unknown configuration value.\ncommand execution failed (cause = bad arguments)\n\n");
  // Only the lines that named a command were remembered.
  EXPECT_EQ(type(tty, "history"),
            "\n    1  debug ntp references\n    2  show inventory\n    3  show inventory\n    4  help nothing here\n"
            "    5  exit now\n    6  history\n\n\n");
  tty.line("exit");
  EXPECT_EQ(tty.wait(), 0);
}

// Whatever ends the shell, its exit status is 0; the cases differ in the parting text. The alarm
// prints the logout line without "Exiting shell...", and the other four signals print nothing.
TEST(CommandsSession, WaysTheShellEnds) {
  struct Case {
    const char* what;
    const char* line;  // typed, or null to send the signal
    int hostSignal;
    std::string after;  // what the shell prints after the prompt
  } cases[] = {
      {"exit", "exit", 0, "exit\nExiting shell...\n\n\rLogging out...\n\r"},
      {"quit", "quit", 0, "quit\nExiting shell...\n\n\rLogging out...\n\r"},
      {"the alarm from outside", nullptr, SIGALRM, "\n\rLogging out...\n\r"},
      {"terminate", nullptr, SIGTERM, ""},
      {"interrupt", nullptr, SIGINT, ""},
      {"hangup", nullptr, SIGHUP, ""},
      {"quit signal", nullptr, SIGQUIT, ""},
  };
  // Every case gets its own root and shell, because the one before has ended its session.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::Root root;
    kit::Pty tty(root, {"tarnel"});
    ASSERT_TRUE(tty.expect(kPrompt)) << tty.output();
    if (c.line != nullptr)
      tty.line(c.line);
    else
      tty.kill(c.hostSignal);
    // A shell killed by the signal's default action would not give 0 here, so the check also shows
    // that the signal is handled.
    EXPECT_EQ(tty.wait(), 0);
    std::string all = tty.text();
    // sizeof counts the closing null, so one is taken off: the prompt has 7 characters and sizeof
    // gives 8. What remains is the text after the last prompt, including the terminal's echo of a
    // typed line.
    EXPECT_EQ(all.substr(all.rfind(kPrompt) + sizeof kPrompt - 1), c.after);
  }
}

TEST(CommandsSession, ASignalEndsTheShellWhileItsProgramRuns) {
  // "show version" runs /bin/uname; here it never ends. The signal must not wait for it,
  // and the program must not outlive the shell, even one that ignores every polite request.
  struct Case {
    const char* what;
    int hostSignal;
    bool deaf;          // the program ignores the terminate signals (and the terminal's hangup)
    std::string after;  // what the shell prints after the command line
  } cases[] = {
      {"terminate, a program that ignores it", SIGTERM, true, ""},
      {"terminate", SIGTERM, false, ""},
      {"hangup", SIGHUP, false, ""},
      {"interrupt", SIGINT, true, ""},
      {"quit signal", SIGQUIT, false, ""},
      {"the idle alarm", SIGALRM, true, "\n\rLogging out...\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::Root root;
    root.write("/bin/uname",
               std::string("#!/bin/sh\n") + (c.deaf ? "trap '' TERM HUP INT QUIT\n" : "") +
                   "echo $$ > \"$ZEL_ROOT/tmp/uname.pid\"\nexec sleep 600\n",
               0755);
    kit::Pty tty(root, {"tarnel"});
    ASSERT_TRUE(tty.expect(kPrompt)) << tty.output();
    tty.line("show version");
    ASSERT_TRUE(tty.expect("show version\r\n"));
    for (int i = 0; i < 500 && root.read("/tmp/uname.pid").empty(); ++i) ::usleep(10000);
    ASSERT_FALSE(root.read("/tmp/uname.pid").empty()) << "the program did not start";
    tty.kill(c.hostSignal);
    EXPECT_EQ(tty.wait(5000), 0);
    EXPECT_EQ(tty.text().substr(tty.text().rfind("show version\n") + 13), c.after);
    EXPECT_EQ(root.processes(), std::vector<pid_t>{}) << "the program outlived the shell";
  }
}

// Output to a pipe is usually buffered, so the farewell would be lost if the shell ended without
// flushing. There is no terminal to echo the input, which is why "Exiting shell..." follows the
// prompt directly.
TEST(CommandsSession, LastLinesReachAPipe) {
  kit::Root root;
  kit::RunOpts opts;
  opts.input = "history\nexit\n";
  kit::Result r = root.run({"tarnel"}, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("DEBUG> Exiting shell...\n\n\rLogging out...\n\r")) << r.out;
}

TEST(CommandsSession, ShowCommandsRunTheRootsPrograms) {
  kit::Root root;
  // Gives the disk usage listing a directory with something in it.
  root.write("/flash0/cfg/phone.cfg", std::string(3000, 'c'));
  // The named queue must exist before the shell runs, as "show ipc stat m" is expected to list it.
  ASSERT_GE(plat::msgget("show_test_que", plat::ZIPC_CREAT), 0);
  // A process of the root that holds a listening local socket.
  auto holder = root.spawn({"sh-host", "-c",
                            "exec python3 -c 'import os,socket,sys,time; s=socket.socket(socket.AF_UNIX); "
                            "s.bind(os.environ[\"ZEL_ROOT\"]+\"/usr/tmp/testsock\"); s.listen(1); "
                            "print(\"up\", flush=True); time.sleep(60)'"});
  // "up" is printed only after listen(), so from here on the socket is sure to appear in the
  // listing. The holder then sleeps to keep it open.
  ASSERT_EQ(holder->line(), "up");
  kit::RunOpts opts;
  // All commands go through one session, so their output arrives as a single text and the checks
  // below only ask whether each part occurs somewhere in it.
  opts.input =
      "show driver details details\nshow ipc stat m\nshow socket local stream\nshow diskspace\n"
      "show diskspace usage\nshow process\nshow process thread\nshow process memory\nshow dhcp\nshow pcd\n"
      "show inetd\nshow load history\nshow version\nexit\n";
  kit::Result r = root.run({"tarnel"}, opts);
  EXPECT_EQ(r.status, 0);
  // Nothing may reach the error stream, so a program that cannot be run or rejects its options is
  // noticed here.
  EXPECT_EQ(r.err, "");
  for (const char* shown :
       {"Id Refs Address    Size     Name\n 1    6 0x80000000", "\tContains modules:\n", "show_test_que",
        "FAM   TYPE   STATE  PID", "/usr/tmp/testsock", "Filesystem", "\t/flash0/cfg\n", "\t/flash0\n",
        "/bin/tarnel", "lease_time", "power          negotiate lldp", "service dhcp", "KD-LOAD-1.5.1 installed"})
    EXPECT_TRUE(has(r.out, shown)) << shown << "\n" << r.out;
  // These headers are compared with blanks squeezed, since the width of their columns varies from
  // run to run.
  for (const char* header : {"PID PPID PRI %MEM %CPU STATE", " pid tid stat command\n", "PID VSZ RSS STATE"})
    EXPECT_TRUE(has(squeezed(r.out), header)) << header << "\n" << r.out;
}

TEST(CommandsSession, OneSessionAtATime) {
  kit::Root root;
  kit::Pty first(root, {"tarnel"});
  ASSERT_TRUE(first.expect(kPrompt)) << first.output();

  // A steady clock is used so that a change of the system time cannot falsify the measured wait.
  auto start = std::chrono::steady_clock::now();
  kit::Result second = root.run({"tarnel"}, {});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(second.status, 0);
  // Being turned away is not reported as an error: the message goes to standard output and the
  // status is 0.
  EXPECT_EQ(second.out, "\nAnother tarnel session active. Exiting...\n");
  // The refused shell lingers for about two seconds before it ends. The bound lies a little lower,
  // at 1900 ms, to allow for timing differences.
  EXPECT_GE(took, std::chrono::milliseconds(1900));

  // The first one was left alone; once it is gone, a new one starts.
  EXPECT_TRUE(has(type(first, "history"), "    1  history\n"));
  first.line("exit");
  EXPECT_EQ(first.wait(), 0);
  kit::RunOpts opts;
  opts.input = "exit\n";
  // The third start shows that the guard is released when its owner exits and does not lock out
  // later sessions.
  kit::Result third = root.run({"tarnel"}, opts);
  EXPECT_EQ(third.status, 0);
  EXPECT_TRUE(has(third.out, "Exiting shell...")) << third.out;
}

}  // namespace
