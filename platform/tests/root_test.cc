#include <cerrno>
#include <gtest/gtest.h>
#include <string>

#include "kit.h"
#include "plat/root.h"

namespace {

TEST(Root, AppendLineMakesItsFoldersAndFailsWhereNoFileCanBe) {
  kit::Root root;
  const std::string log = plat::statePath("deep/er/x.log");
  EXPECT_EQ(plat::appendLine(log, "one\n"), 0);
  EXPECT_EQ(plat::appendLine(log, "two 2\n"), 0);
  EXPECT_EQ(root.read("/host/deep/er/x.log"), "one\ntwo 2\n");
  // A folder where the file should be: a failure, never a success.
  root.write("/host/dir/keep", "");
  errno = 0;
  EXPECT_EQ(plat::appendLine(plat::statePath("dir"), "x\n"), -1);
  EXPECT_EQ(errno, EISDIR);
}

}  // namespace
