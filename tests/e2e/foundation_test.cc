// The foundation as a user meets it: programs in a phone root, the process list,
// trace reload by signal, and no program that could set the host's clock.
#include <cstdio>
#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "fixture.h"
#include "kit.h"
#include "plat/signals.h"
#include "plat/trace.h"

namespace {

// What a host command prints; a file without symbols makes nm fail, which only means
// there is nothing to find.
std::string capture(const std::string& cmd) {
  int status;
  return kit::hostOutput(cmd, &status);
}

// Scans each entry of the build directory whose name does not start with a dot, and compares its
// symbol names one by one with the banned calls.
TEST(Build, NoProgramImportsAClockSettingCall) {
  const std::set<std::string> banned = {"settimeofday", "clock_settime", "adjtime", "adjtimex",
                                        "ntp_adjtime", "clock_adjtime", "stime"};
  DIR* d = ::opendir(kit::buildBin().c_str());
  ASSERT_NE(d, nullptr);
  int scanned = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string file = kit::buildBin() + "/" + e->d_name;
    // Dynamic imports and the static symbol table both: a call linked in statically counts too.
    std::string syms = capture("nm -D " + file + " 2>/dev/null; nm " + file + " 2>/dev/null");
    std::istringstream lines(syms);
    std::string line;
    while (std::getline(lines, line)) {
      // An nm line ends in the symbol name, perhaps with a version: "U settimeofday@GLIBC" is cut
      // after the last space and then at the '@', leaving "settimeofday". With neither character
      // the whole line is kept, because npos + 1 wraps to 0.
      std::string name = line.substr(line.rfind(' ') + 1);
      name = name.substr(0, name.find('@'));
      EXPECT_FALSE(banned.count(name)) << e->d_name << " uses " << name;
    }
    ++scanned;
  }
  ::closedir(d);
  // An empty or wrong directory would pass the loop without a single check, so at least four
  // entries must have been scanned.
  EXPECT_GT(scanned, 3);
}

TEST(ProcessList, ShowsThisRootOnlyInThePhoneLayout) {
  kit::Root root;
  kit::Root other;
  root.install("zeltraced", "dhcp");
  // Both processes must have printed their ready line before ps runs; otherwise the absence of the
  // other root's process would prove nothing.
  auto mine = root.spawn({"/bin/dhcp", "-x"});
  ASSERT_TRUE(mine->line().starts_with("ready"));
  auto theirs = other.spawn({"zeltraced"});
  ASSERT_TRUE(theirs->line().starts_with("ready"));

  kit::Result r = root.run({"sh-host", "-c", "ps -ax"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string title, header, line;
  std::getline(lines, title);
  std::getline(lines, header);
  EXPECT_FALSE(title.empty());
  EXPECT_EQ(header.substr(header.find_first_not_of(' '), 3), "pid");
  bool sawMine = false;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string pid, tty, stat, time, command;
    // The command field takes only the first word after the time, so the argument is looked for in
    // the whole line below.
    f >> pid >> tty >> stat >> time >> command;
    EXPECT_NE(std::stoi(pid), theirs->pid()) << "a process of another root is listed";
    if (std::stoi(pid) == mine->pid()) {
      sawMine = true;
      EXPECT_EQ(command, "/bin/dhcp");  // the phone path, not the host's
      EXPECT_NE(line.find("/bin/dhcp -x"), std::string::npos);
    }
  }
  EXPECT_TRUE(sawMine) << r.out;
}

TEST(TraceRuntime, SignalElevenReloadsARunningProcess) {
  kit::Root root;
  root.write("/etc/trace/dhcp.master.trc",
             "tracemask 0x0\nbaseseverity LOG_ERR\n"
             "0 TRDHCP_INFO General info messages\n1 TRDHCP_RCV Messages for packets received\n");
  root.install("zeltraced", "dhcp");
  auto dhcp = root.spawn({"dhcp"});
  ASSERT_EQ(dhcp->line(), "ready " + std::to_string(dhcp->pid()) + " 0");

  // The mask is still 0 here, so this message must not reach the log, though the program answers
  // "logged" all the same.
  dhcp->send("log 0x00000002 packet before\n");
  ASSERT_EQ(dhcp->line(), "logged");
  root.write("/usr/local/trace/dhcp.trc",
             "tracemask 0x00000002\npersistentlevel LOG_NONE\nbaseseverity LOG_DEBUG\n");
  ASSERT_EQ(plat::kill(dhcp->pid(), plat::ZSIGUSR2), 0);
  ASSERT_EQ(dhcp->line(), "reload 1 0");
  // Under the new mask 0x2 the first message has its bit set and the second, 0x1, does not. Both
  // are answered, so two lines must be read.
  dhcp->send("log 0x00000002 packet after\nlog 0x00000001 info after\n");
  ASSERT_EQ(dhcp->line(), "logged");
  ASSERT_EQ(dhcp->line(), "logged");

  // Comparing the whole file proves three things at once: the message before the reload and the
  // one with the unset bit are absent, and the wanted one came once.
  EXPECT_EQ(root.read("/var/log/trace.log"),
            std::to_string(dhcp->pid()) + " 0x00000002 dhcp: packet after\n");
}

TEST(PhoneRoot, EveryShippedMasterFileLoads) {
  kit::Root root;
  DIR* d = ::opendir(root.host("/etc/trace").c_str());
  ASSERT_NE(d, nullptr);
  int files = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string file = e->d_name;
    const std::string suffix = ".master.trc";
    // The size test leaves out a file called just ".master.trc", whose name would come out empty.
    // "dhcp.master.trc" has 15 characters, less 11 for the suffix, which gives "dhcp".
    if (file.size() <= suffix.size() || !file.ends_with(suffix)) continue;
    std::string name = file.substr(0, file.size() - suffix.size());
    zel::t_trcValues v;
    // This runs inside the test process and is given only a name, so it relies on the root that
    // the Root constructor made active.
    EXPECT_EQ(zel::loadtrc(&v, name.c_str()), 0) << name;
    EXPECT_EQ(v.baseseverity, zel::LOG_ERR) << name;
    ++files;
  }
  ::closedir(d);
  EXPECT_GE(files, 13);
}

TEST(PhoneRoot, NullDeviceDiscards) {
  kit::Root root;
  kit::Result r = root.run({"sh", "-c", "echo lost > /dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(::stat(root.host("/dev/null").c_str(), &st), 0);
  // Had the device been replaced by a regular file, the echo would still succeed; only the file
  // type shows the difference.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
