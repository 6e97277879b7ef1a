// The build as a whole: no program that could set the host's clock. (The process
// list, the trace reload and the phone root's layout are tested beside their tools in
// sim/.)
#include <cstdio>
#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

#include "fixture.h"
#include "kit.h"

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

}  // namespace
