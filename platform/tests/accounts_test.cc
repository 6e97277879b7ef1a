// The account look-ups over the root's "/etc/passwd" and "/etc/group", never the host's.
#include <gtest/gtest.h>

#include "kit.h"
#include "plat/accounts.h"

namespace {

// Two names and one uid are repeated on purpose: "dup" has uids 7 and 8, and uid 0 belongs to both
// root and toor, so each look-up has a later rival that must lose. The ids of "big" are 2^32-1 and
// 2^32-2, which a signed 32-bit parse could not hold.
const char* const kPasswd =
    "root:*:0:0:Charlie &:/root:/bin/sh\n"
    "broken:x:12:\n"                       // too few fields: passed over
    "dup:x:7:7::/:/bin/sh\n"
    "toor:*:0:0:second root:/root:/bin/csh\n"
    "alice:ABCD:100:100:Alice:/home/alice:/bin/sh\n"
    "bad:x:1x:100::/:/bin/sh\n"            // a uid that is no number
    "dup:y:8:8::/:/bin/sh\n"
    "big:x:4294967295:4294967294::/:\n";

// The order of the lines matters, because the membership lists expected below follow the file and
// not the numbers: 0, 29, 44, then 20.
const char* const kGroup =
    "wheel:*:0:root,alice\n"
    "staff:*:100:\n"
    "audio:*:29:bob,alice\n"
    "video:*:44:,alice,\n"                 // empty members are no names
    "ops:*:x:alice\n"                      // malformed: passed over
    "staff2:*:100:alice\n"                 // alice's own group again
    "dialout:*:20:alice\n";

TEST(Accounts, LookUpByNameAndIdTakesTheFirstWellFormedEntry) {
  kit::Root root;
  root.write("/etc/passwd", kPasswd);
  root.write("/etc/group", kGroup);

  auto pw = plat::getpwuid(0);
  ASSERT_TRUE(pw);
  EXPECT_EQ(pw->name, "root");
  EXPECT_EQ(pw->gecos, "Charlie &");
  pw = plat::getpwnam("dup");
  ASSERT_TRUE(pw);
  EXPECT_EQ(pw->uid, 7u);
  // The second "dup" line is hidden from a look-up by name but must still be found by its own uid.
  pw = plat::getpwuid(8);
  ASSERT_TRUE(pw);
  EXPECT_EQ(pw->passwd, "y");
  pw = plat::getpwuid(4294967295u);
  ASSERT_TRUE(pw);
  EXPECT_EQ(pw->name, "big");
  EXPECT_EQ(pw->gid, 4294967294u);
  EXPECT_FALSE(plat::getpwuid(12));
  EXPECT_FALSE(plat::getpwnam("bad"));
  // No entry has uid 1, but "1x" would give 1 if parsing stopped at the first letter.
  EXPECT_FALSE(plat::getpwuid(1));

  auto gr = plat::getgrgid(100);
  ASSERT_TRUE(gr);
  EXPECT_EQ(gr->name, "staff");
  gr = plat::getgrgid(44);
  ASSERT_TRUE(gr);
  EXPECT_EQ(gr->members, std::vector<std::string>{"alice"});
  EXPECT_FALSE(plat::getgrgid(5));

  root.remove("/etc/group");
  // Gid 0 was in the file until now, so a missing file must yield no entry.
  EXPECT_FALSE(plat::getgrgid(0));
}

TEST(Accounts, GroupListHoldsTheBaseGroupTwiceThenMembershipsWhileThereIsRoom) {
  kit::Root root;
  root.write("/etc/group", kGroup);
  struct Case {
    const char* name;
    gid_t base;
    size_t room;
    std::vector<gid_t> want;
    // False means that some group did not fit. With room 4, alice's list takes 100, 100, 0 and 29,
    // and the 44 from "video" finds no place.
    bool complete;
  } cases[] = {
      {"alice", 100, 2, {100, 100}, false},           // the phone's programs' room
      {"alice", 100, 1, {100}, false},
      {"alice", 100, 16, {100, 100, 0, 29, 44, 20}, true},  // staff2 repeats 100: not again
      {"alice", 100, 4, {100, 100, 0, 29}, false},
      {"bob", 100, 2, {100, 100}, false},
      {"bob", 100, 16, {100, 100, 29}, true},
      {"carol", 5, 16, {5, 5}, true},
      {"", 5, 16, {5, 5}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " room " + std::to_string(c.room));
    std::vector<gid_t> got;
    EXPECT_EQ(plat::getgrouplist(c.name, c.base, c.room, got), c.complete);
    EXPECT_EQ(got, c.want);
  }
  // The list starts filled to show that old contents are cleared even when the room is 0 and not
  // even the base group fits.
  std::vector<gid_t> got = {1, 2, 3};
  EXPECT_FALSE(plat::getgrouplist("alice", 1, 0, got));
  EXPECT_TRUE(got.empty());
}

}  // namespace
