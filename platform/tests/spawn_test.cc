#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "kit.h"
#include "plat/signals.h"
#include "plat/spawn.h"

namespace {

char* const* args(std::initializer_list<const char*> words) {
  static std::vector<char*> v;
  v.clear();
  for (const char* w : words) v.push_back(const_cast<char*>(w));
  v.push_back(nullptr);
  return v.data();
}

pid_t start(const kit::Root& root, std::initializer_list<const char*> words, uint32_t blocked = 0) {
  std::string sh = root.dir() + "/bin/sh-host";
  if (::access(sh.c_str(), X_OK) != 0) ::symlink("/bin/sh", sh.c_str());
  plat::SpawnRequest s;
  s.path = "/bin/sh-host";
  s.argv = args(words);
  s.blocked = blocked;
  return plat::spawn(s);
}

TEST(Spawn, WaitsForItsOwnChildOnly) {
  kit::Root root;
  root.activate();
  // The other child is already a zombie when the wait starts: a wait for any child
  // would take it first.
  pid_t other = start(root, {"sh", "-c", "exit 3"});
  ASSERT_GT(other, 0);
  siginfo_t si{};
  ASSERT_EQ(::waitid(P_PID, other, &si, WEXITED | WNOWAIT), 0);
  pid_t mine = start(root, {"sh", "-c", "exit 5"});
  int st = -1;
  ASSERT_EQ(plat::waitChild(mine, &st), mine);
  EXPECT_EQ(WEXITSTATUS(st), 5);
  ASSERT_EQ(plat::waitChild(other, &st, -1, 1000), other);
  EXPECT_EQ(WEXITSTATUS(st), 3);
}

TEST(Spawn, WaitWakesOnTheSignalPipeAndOnTimeout) {
  kit::Root root;
  root.activate();
  pid_t pid = start(root, {"sh", "-c", "sleep 30"});
  ASSERT_GT(pid, 0);
  int st = -1;
  EXPECT_EQ(plat::waitChild(pid, &st, -1, 50), 0);  // still running
  int fd = plat::sigpipeFd();
  plat::sigpipeNote(plat::ZSIGTERM);
  EXPECT_EQ(plat::waitChild(pid, &st, fd), 0);
  EXPECT_EQ(plat::sigpipeRead(), plat::ZSIGTERM);
  ::kill(pid, SIGKILL);
  EXPECT_EQ(plat::waitChild(pid, &st, fd), pid);
  EXPECT_TRUE(WIFSIGNALED(st));
}

TEST(Spawn, ChildGetsTheAskedMaskAndMissingProgramsFail) {
  kit::Root root;
  root.activate();
  // The parent blocks the trace signal; the child must not inherit that, only what
  // it is given.
  plat::blockSignal(plat::ZSIGUSR2, true);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // grep itself reads the mask: a shell in between may reset its own.
  std::string grep = root.dir() + "/bin/grep-host";
  ::symlink("/bin/grep", grep.c_str());
  plat::SpawnRequest s;
  s.path = "/bin/grep-host";
  s.argv = args({"grep", "SigBlk", "/proc/self/status"});
  s.blocked = plat::sigbit(plat::ZSIGTERM);
  s.stdoutFd = fds[1];
  pid_t pid = plat::spawn(s);
  ::close(fds[1]);
  plat::blockSignal(plat::ZSIGUSR2, false);
  ASSERT_GT(pid, 0);
  char buf[128] = {};
  ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
  ::close(fds[0]);
  int st;
  plat::waitChild(pid, &st);
  ASSERT_GT(n, 0);
  unsigned long long mask = std::stoull(std::string(buf).substr(7), nullptr, 16);
  EXPECT_EQ(mask, 1ull << (SIGTERM - 1));

  s.path = "/bin/no-such-program";
  s.stdoutFd = -1;
  errno = 0;
  EXPECT_EQ(plat::spawn(s), -1);
  EXPECT_EQ(errno, ENOENT);
}

// For a helper process: spawns, waits, and gives the child's exit status (3: it did not
// start or end).
int spawnAndWait(const plat::SpawnRequest& s) {
  pid_t pid = plat::spawn(s);
  int st = 0;
  return pid > 0 && plat::waitChild(pid, &st) == pid && WIFEXITED(st) ? WEXITSTATUS(st) : 3;
}

std::string readAll(int fd) {
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// The mask of a line of /proc/self/status.
unsigned long long statusMask(const std::string& line) {
  return std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
}

TEST(Spawn, IgnoredSignalsStayIgnoredUnlessAskedAndAStandardDescriptorCanBeKept) {
  kit::Root root;
  root.activate();
  std::string grep = root.dir() + "/bin/grep-host";
  if (::access(grep.c_str(), X_OK) != 0) ::symlink("/bin/grep", grep.c_str());
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // In a process of its own: its signals and its descriptor 1 are changed for the case.
  pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    // Hang-up and interrupt ignored (nohup), and interrupt asked back to its default. Descriptor 1 is the pipe, closed on exec unless the child is
    // given it as it is.
    plat::sigaction(plat::ZSIGHUP, plat::ZSIG_IGN, 0);
    plat::sigaction(plat::ZSIGINT, plat::ZSIG_IGN, 0);
    if (::dup3(out[1], 1, O_CLOEXEC) != 1) ::_exit(2);
    plat::SpawnRequest s;
    s.path = "/bin/grep-host";
    s.argv = args({"grep", "^SigIgn:", "/proc/self/status"});
    s.defaults = plat::sigbit(plat::ZSIGINT);
    s.stdoutFd = 1;
    ::_exit(spawnAndWait(s));
  }
  ::close(out[1]);
  std::string text = readAll(out[0]);
  int st;
  ASSERT_EQ(::waitpid(helper, &st, 0), helper);
  EXPECT_EQ(WEXITSTATUS(st), 0) << "the child could not write to the descriptor it was given";
  ASSERT_TRUE(text.starts_with("SigIgn:")) << text;
  // Only these two are the case's: what the test runner itself was started with ignored
  // stays so too.
  unsigned long long ignored = statusMask(text);
  EXPECT_TRUE(ignored & (1ull << (SIGHUP - 1))) << text;
  EXPECT_FALSE(ignored & (1ull << (SIGINT - 1))) << text;
}

TEST(Spawn, ChildCanOwnTheTerminal) {
  kit::Root root;
  root.activate();
  int master, slave;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // A session of its own whose controlling terminal is the pty, as a shell's is.
  pid_t session = ::fork();
  ASSERT_GE(session, 0);
  if (session == 0) {
    ::setsid();
    if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(2);
    std::string sh = root.dir() + "/bin/sh-host";
    if (::access(sh.c_str(), X_OK) != 0) ::symlink("/bin/sh", sh.c_str());
    plat::SpawnRequest s;
    s.path = "/bin/sh-host";
    s.argv = args({"sh", "-c", "cat /proc/$$/stat"});
    s.newGroup = true;
    s.foregroundTty = slave;
    s.stdoutFd = out[1];
    ::_exit(spawnAndWait(s));
  }
  ::close(out[1]);
  std::string stat = readAll(out[0]);
  int st;
  ASSERT_EQ(::waitpid(session, &st, 0), session);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  ::close(master);
  ::close(slave);
  // pid (comm) state ppid pgrp session tty tpgid: the child leads its group, and that
  // group is the terminal's foreground group.
  std::istringstream f(stat.substr(stat.rfind(')') + 2));
  std::string state;
  long ppid, pgrp, sid, tty, tpgid;
  f >> state >> ppid >> pgrp >> sid >> tty >> tpgid;
  long pid = std::stol(stat);
  EXPECT_EQ(pgrp, pid) << stat;
  EXPECT_EQ(tpgid, pid) << stat;
}

}  // namespace
