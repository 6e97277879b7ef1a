// The single-session guard over process listings of the test's own, put in place of
// the root's ps.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

#include "capture.h"
#include "shell.h"
#include "shell_fixture.h"

namespace {

using namespace tarnel;
using namespace tarnel_test;

// What fn wrote to the standard error output.
std::string captureStderr(const std::function<void()>& fn) { return kit::captured(STDERR_FILENO, fn); }

void psListing(const kit::Root& root, const std::string& rows, int exitStatus = 0) {
  replaceProgram(root, "/bin/ps",
                 "cat <<'EOF'\nZEL process status\n  pid tty stat       time command\n" + rows + "EOF\nexit " +
                     std::to_string(exitStatus) + "\n");
}

TEST(Guard, CountsOtherShellsInTheListing) {
  kit::Root root;
  // A row whose 256th character starts what, read in pieces, would be a row of the shell.
  std::string wrapped = "  106 co  S       0:00.00 /bin/sh -c ";
  wrapped += std::string(255 - wrapped.size(), 'x') + " 107 co S 0:00.00 /bin/tarnel\n";
  ASSERT_EQ(wrapped.find(" 107"), 255u);
  struct Case {
    const char* what;
    std::string rows;
    int count;
  } cases[] = {
      {"empty list", "", -1},
      {"this shell by its full path", "  101 co  S       0:00.01 /bin/tarnel\n", 0},
      {"a second one, bare and by another path",
       "  101 co  S       0:00.01 tarnel\n  102 p1  S       0:00.00 /usr/local/bin/tarnel\n", 1},
      {"names that only contain the shell's",
       "  103 co  S 0:00.00 /bin/mytarnel\n  104 co  S 0:00.00 /bin/tarnel2\n  105 co  S 0:00.00 tarnel.sh\n", -1},
      {"the shell as an argument", "  104 co  S 0:00.00 /bin/sh /bin/tarnel\n", -1},
      {"fewer than five fields", "  104 co  S /bin/tarnel\n\n", -1},
      {"tabs and leading white space", "\t 105\tco\tS\t0:00.00\t/bin/tarnel\n", 0},
      {"a long row is judged whole", wrapped, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    psListing(root, c.rows);
    EXPECT_EQ(count_shell_sessions(), c.count);
  }
}

TEST(Guard, AFailingListStillCounts) {
  kit::Root root;
  psListing(root, "  101 co  S 0:00.01 /bin/tarnel\n  102 co  S 0:00.01 /bin/tarnel\n", 3);
  int count = -2;
  EXPECT_EQ(captureStderr([&] { count = count_shell_sessions(); }), "Error pclose\n");
  EXPECT_EQ(count, 1);
}

}  // namespace
