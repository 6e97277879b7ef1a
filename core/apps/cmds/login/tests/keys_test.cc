// The keys file: what it must hold, and who may own and read it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "keys.h"
#include "loginfix.h"

namespace {

using namespace logintest;

// Checks the keys file in two stages: parseKeys on text alone, then loadKeys on real files in a
// test root. Both answer with an empty string or a reason, and the tests compare the exact wording
// because login prints it to the user. The parser tests need no rights, while the file tests must
// run as root to set owners.
TEST(Keys, AWellFormedFileFillsEverySetting) {
  login::Keys k;
  ASSERT_EQ(login::parseKeys(keysFile(), k), "");
  EXPECT_EQ(std::string(k.rows[0], 52), kRow0);
  EXPECT_EQ(std::string(k.rows[1], 52), kRow1);
  EXPECT_EQ(std::string(k.rows[2], 52), kRow2);
  EXPECT_EQ(k.pivot, 'M');
  EXPECT_EQ(std::string(k.base, 16), kBase);
  // Comments, blank lines, tabs and DOS line ends are fine; the order is free.
  std::string crlf = std::string("  # x\r\nbase ") + kBase + "\r\npivot\tM \r\nrow2 " + kRow2 + "\r\nrow1 " +
                     kRow1 + "\r\n\r\nrow0 " + kRow0;
  ASSERT_EQ(login::parseKeys(crlf, k), "");
  EXPECT_EQ(std::string(k.base, 16), kBase);
}

TEST(Keys, MalformedFilesSayWhy) {
  std::string rows = std::string("row0 ") + kRow0 + "\nrow1 " + kRow1 + "\nrow2 " + kRow2 + "\n";
  std::string tail = std::string("pivot M\nbase ") + kBase + "\n";
  struct Case {
    std::string text, why;
  } cases[] = {
      {rows + "pivot M\n", "base missing"},
      {"", "row0 missing"},
      {rows + tail + "pivot N\n", "line 6: pivot given twice"},
      {rows + "pivot MN\nbase " + kBase + "\n", "line 4: pivot needs 1 upper-case letter"},
      {rows + "pivot m\nbase " + kBase + "\n", "line 4: pivot needs 1 upper-case letter"},
      {rows + "pivot\nbase " + kBase + "\n", "line 4: pivot needs 1 upper-case letter"},
      {rows + "pivot M\nbase ABC\n", "line 5: base needs 16 upper-case letters"},
      {rows + "pivot M\nbase " + kBase + " extra\n", "line 5: base needs 16 upper-case letters"},
      {std::string("row0 ") + std::string(51, 'A') + "\n", "line 1: row0 needs 52 upper-case letters"},
      {std::string("row0 ") + std::string(51, 'A') + "a\n", "line 1: row0 needs 52 upper-case letters"},
      {rows + tail + "salt ABC\n", "line 6: unknown keyword"},
      {rows + tail + "Row0 " + kRow0 + "\n", "line 6: unknown keyword"},
  };
  for (const Case& c : cases) {
    login::Keys k;
    EXPECT_EQ(login::parseKeys(c.text, k), c.why) << c.text;
  }
}

TEST(Keys, OnlyARootOwnedFileClosedToOthersIsUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the file";
  kit::Root root;
  // The four refused modes each open a single permission, read or write for group or for others,
  // so a check that forgets one of them fails here. Mode 0400 passes, as the owner need not be
  // able to write.
  struct Case {
    int mode;
    uid_t owner;
    std::string why;
  } cases[] = {
      {0600, 0, ""},
      {0400, 0, ""},
      {0640, 0, "group or others may read or write it"},
      {0604, 0, "group or others may read or write it"},
      {0620, 0, "group or others may read or write it"},
      {0602, 0, "group or others may read or write it"},
      {0600, 100, "not owned by root"},
  };
  for (const Case& c : cases) {
    root.write("/etc/login.keys", keysFile(), c.mode);
    ASSERT_EQ(::chown(root.host("/etc/login.keys").c_str(), c.owner, 0), 0);
    login::Keys k;
    EXPECT_EQ(login::loadKeys("/etc/login.keys", k), c.why) << std::oct << c.mode << " " << c.owner;
  }
  root.remove("/etc/login.keys");
  login::Keys k;
  EXPECT_EQ(login::loadKeys("/etc/login.keys", k), "No such file or directory");
  // A link to a file is not the file: someone could point it at keys of their own.
  root.write("/etc/other.keys", keysFile(), 0600);
  // The target is well formed, owned by root and closed to others, so the link itself is the one
  // thing left to refuse.
  ASSERT_EQ(::symlink("other.keys", root.host("/etc/login.keys").c_str()), 0);
  EXPECT_NE(login::loadKeys("/etc/login.keys", k), "");
  root.remove("/etc/login.keys");
  // Mode 0700 satisfies the owner and permission rules, which leaves the file type as the reason.
  ASSERT_EQ(::mkdir(root.host("/etc/login.keys").c_str(), 0700), 0);
  EXPECT_EQ(login::loadKeys("/etc/login.keys", k), "not a regular file");
  ::rmdir(root.host("/etc/login.keys").c_str());
  // The extra 5000 letters sit in a comment, so the text would parse; its size alone must stop it.
  root.write("/etc/login.keys", keysFile() + "# " + std::string(5000, 'x') + "\n", 0600);
  EXPECT_EQ(login::loadKeys("/etc/login.keys", k), "too large");
}

}  // namespace
