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

TEST(Root, PhonePathsNeverLeaveTheRoot) {
  kit::Root root;
  const std::string r = plat::root();
  struct Case {
    const char* phone;
    std::string host;
  } cases[] = {
      {"/etc/passwd", r + "/etc/passwd"},
      {"/", r + "/"},
      {"/..", r + "/"},
      {"/../../etc/passwd", r + "/etc/passwd"},
      {"/tmp/../../../etc/shadow", r + "/tmp/../etc/shadow"},
      {"/a/b/../../..", r + "/a/b/../.."},
      {"/./../x", r + "/./x"},
      {"//..//x/", r + "///x/"},
      {"/a/..b/..", r + "/a/..b/.."},
      {"rel/../../x", "rel/../../x"},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::path(c.phone), c.host) << c.phone;
}

}  // namespace
