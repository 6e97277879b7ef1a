/*
 * Checks reading the master trace file, saving and reloading the user trace file, looking up
 * account ids and naming severities. Files are written and read by their phone paths inside a
 * kit::Root, and root.host gives the host path where a system call needs one. The tests that save
 * share a fixture with a pinned clock, because the saved file begins with the time. Definitions
 * filled by readMasterTrc are released with freeTrcDefs before the same record is read into again.
 */
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit.h"
#include "zel/trcfile.h"

namespace {

using namespace zel;

// A name the phone root ships no trace files for.
constexpr char kName[] = "tracedproc";
constexpr char kMaster[] = "/etc/trace/tracedproc.master.trc";
constexpr char kUser[] = "/usr/local/trace/tracedproc.trc";

struct Bit {
  std::string name, description;
  bool operator==(const Bit&) const = default;
};

// A slot counts as defined when its name is set, so a freed record gives an empty map. The
// "(null)" text keeps a missing description apart from an empty one, which "9 BARE" must produce.
std::map<int, Bit> bitsOf(const t_trcMaster& m) {
  std::map<int, Bit> out;
  for (int i = 0; i < kTrcBits; ++i)
    if (m.defs[i].name) out[i] = {m.defs[i].name, m.defs[i].description ? m.defs[i].description : "(null)"};
  return out;
}

TEST(MasterReader, BitLinesAndFaults) {
  constexpr int ok = 0;
  // status is the OR of the faults met. In the accumulating case "3x" and the lone "5" set
  // TRC_BAD_LINE and the second 4 sets TRC_DUP_BIT, yet bit 6 is still read. Numbers follow C
  // prefixes: 0x1b is 27 and kept, 0x1C is 28 and ignored without a fault, 010 is 8. In the
  // long-line case "5 LONG " and 248 letters make exactly 255 characters, so a reader working in
  // such pieces would start its second one at "7 PHANTOM".
  struct Case {
    const char* what;
    std::string file;
    int status;
    std::map<int, Bit> bits;
  } cases[] = {
      {"comments, keywords and blanks only",
       "# categories\n\ntracemask 0x3\nbaseseverity LOG_INFO\n  4 INDENTED skipped\n\t5 TAB skipped\n", ok, {}},
      {"blank, tab and comma end fields; the description is not split",
       "3 FLAG the third bit\n6\tTAB\tdesc\twith tab\n7,COMMA,text, with comma\n", ok,
       {{3, {"FLAG", "the third bit"}}, {6, {"TAB", "desc\twith tab"}}, {7, {"COMMA", "text, with comma"}}}},
      {"blanks after the delimiter belong to the description; none gives an empty one",
       "2 NAME   spaced\n9 BARE\n10 LAST no line end", ok,
       {{2, {"NAME", "  spaced"}}, {9, {"BARE", ""}}, {10, {"LAST", "no line end"}}}},
      {"bit numbers in any base; 28 and beyond are ignored",
       "0x1b TOP top\n28 OVER x\n0x1C OVER2 x\n99999999999 HUGE x\n010 OCT eight\n", ok,
       {{27, {"TOP", "top"}}, {8, {"OCT", "eight"}}}},
      {"a number with a tail", "3x BAD b\n", TRC_BAD_LINE, {}},
      {"a number alone", "5\n", TRC_BAD_LINE, {}},
      {"a number and a blank", "5 \n", TRC_BAD_LINE, {}},
      {"a bit defined twice keeps the first", "4 FIRST one\n4 SECOND two\n", TRC_DUP_BIT,
       {{4, {"FIRST", "one"}}}},
      {"faults accumulate and never stop the reading", "3x a b\n4 A a\n4 B b\n5\n6 C c\n",
       TRC_BAD_LINE | TRC_DUP_BIT, {{4, {"A", "a"}}, {6, {"C", "c"}}}},
      {"the loader's status starts the result", "tracemask zz\n1 A a\n", 22, {{1, {"A", "a"}}}},
      // Read in 255-character pieces, the tail "7 PHANTOM x" would define bit 7.
      {"a long line is one line", "5 LONG " + std::string(248, 'd') + "7 PHANTOM x\n6 NEXT n\n", ok,
       {{5, {"LONG", std::string(248, 'd') + "7 PHANTOM x"}}, {6, {"NEXT", "n"}}}},
      {"an absurdly long line is passed over whole",
       "5 HUGE " + std::string(5000, 'd') + " 7 PHANTOM x\n6 NEXT n\n", ok, {{6, {"NEXT", "n"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::Root root;
    root.write(kMaster, c.file);
    t_trcMaster m;
    int status = readMasterTrc(&m, kName);
    EXPECT_EQ(status, c.status) << std::hex << status;
    EXPECT_EQ(bitsOf(m), c.bits);
    freeTrcDefs(&m);
    EXPECT_TRUE(bitsOf(m).empty());
  }
}

TEST(MasterReader, ValuesAndMissingThings) {
  kit::Root root;
  t_trcMaster m;
  root.write(kMaster, "tracemask 0x5\nbaseseverity LOG_INFO\n1 A a\n");
  ASSERT_EQ(readMasterTrc(&m, kName), 0);
  EXPECT_EQ(m.values.tracemask, 5u);
  EXPECT_EQ(m.values.baseseverity, LOG_INFO);
  freeTrcDefs(&m);

  // The current values are the user file's; the bits stay the master file's.
  root.write(kUser, "tracemask 0x30\npersistentlevel LOG_CRIT\nbaseseverity LOG_DEBUG\n");
  // Both files set tracemask and baseseverity, so 0x30 instead of 5 shows which one wins.
  ASSERT_EQ(readMasterTrc(&m, kName), 0);
  EXPECT_EQ(m.values.tracemask, 0x30u);
  EXPECT_EQ(m.values.persistentlevel, LOG_CRIT);
  EXPECT_EQ(bitsOf(m), (std::map<int, Bit>{{1, {"A", "a"}}}));
  freeTrcDefs(&m);

  // Without a master file: 2, and the values still filled from the user file.
  root.remove(kMaster);
  EXPECT_EQ(readMasterTrc(&m, kName), 2);
  EXPECT_EQ(m.values.tracemask, 0x30u);
  EXPECT_TRUE(bitsOf(m).empty());

  EXPECT_EQ(readMasterTrc(nullptr, kName), 22);
  EXPECT_EQ(readMasterTrc(&m, nullptr), 22);
  // A name is never a path: nothing outside the trace directory is read.
  root.write("/etc/x.master.trc", "1 A a\n");
  // From /etc/trace, "../x" would lead to the file just written, so following it would find a
  // valid master file instead of giving 22.
  for (const char* bad : {"", "../x", "a/b"}) EXPECT_EQ(readMasterTrc(&m, bad), 22) << bad;
  freeTrcDefs(nullptr);
}

class UserFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // ctime gives local time, and the phone's clock is UTC.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // kGolden's first line spells out this second, so the two must change together.
    root.pinClock(1700000000);
  }
  // Names every entry in the trace directory, each followed by a blank, so that a temporary file
  // left by a save shows up. readdir promises no order, so compare against one name at most. A
  // directory that can't be opened also gives an empty string.
  std::string leftovers() const {
    std::string names;
    if (DIR* d = ::opendir(root.host("/usr/local/trace").c_str())) {
      while (struct dirent* e = ::readdir(d))
        if (e->d_name[0] != '.' || (e->d_name[1] != '\0' && e->d_name[1] != '.')) names += e->d_name + std::string(" ");
      ::closedir(d);
    }
    return names;
  }
  kit::Root root;
};

// LOG_NONE is a named level and is saved by name. 0x20000001 lies one above LOG_INFO, has no name
// and is saved as eight hex digits.
constexpr char kGolden[] =
    "# saved Tue Nov 14 22:13:20 2023\n"
    "\n"
    "# This file created and modified by movrik\n"
    "# Modify manually at your own risk...\n"
    "\n"
    "tracemask 0x00000005\n"
    "persistentlevel LOG_NONE\n"
    "baseseverity 0x20000001\n";

TEST_F(UserFile, GoldenOwnerAndReadBack) {
  t_trcValues v{5, LOG_NONE, 0x20000001};
  ASSERT_EQ(savetrc(kName, &v), 0);
  EXPECT_EQ(root.read(kUser), kGolden);
  struct stat st;
  // lstat doesn't follow links, so a link left in place would fail the regular-file check.
  ASSERT_EQ(::lstat(root.host(kUser).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_uid, 100u);  // "default" of the phone's /etc/passwd
    EXPECT_EQ(st.st_gid, 100u);  // "usr" of its /etc/group
  }

  // The trace runtime reads back what was written, a level outside the names included.
  t_trcValues back{};
  ASSERT_EQ(loadtrc(&back, kName), 0);
  EXPECT_EQ(back.tracemask, 5u);
  EXPECT_EQ(back.persistentlevel, LOG_NONE);
  EXPECT_EQ(back.baseseverity, 0x20000001u);
  EXPECT_EQ(leftovers(), "tracedproc.trc ");
}

TEST_F(UserFile, OwnerIdsFromThePhonesAccounts) {
  // An unusable entry is passed over, not taken as the answer: "abc" is no number and
  // "default:*:7" lacks fields, so 300 wins over the later 301. For the group, the empty id is
  // skipped and 301 wins over 302. 256 is the result when nothing matches, and the save still
  // succeeds with it.
  struct Case {
    const char* what;
    const char* passwd;
    const char* group;
    unsigned uid, gid;
  } cases[] = {
      {"both present", "root:*:0:0::/:/bin/sh\ndefault:*:100:100:u:/:/bin/sh\n", "usr:*:100:default\n", 100, 100},
      {"first well-formed entry wins",
       "default:*:abc:1:u:/:/bin/sh\ndefault:*:7\ndefault:*:300:1:u:/:/bin/sh\ndefault:*:301:1:u:/:/bin/sh\n",
       "usr:*:\nusr:*:301:\nusr:*:302:\n", 300, 301},
      {"user missing", "root:*:0:0::/:/bin/sh\n", "usr:*:100:\n", 256, 100},
      {"group missing", "default:*:100:100:u:/:/bin/sh\n", "wheel:*:0:root\n", 100, 256},
      {"no account files", nullptr, nullptr, 256, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root.remove("/etc/passwd");
    root.remove("/etc/group");
    if (c.passwd) root.write("/etc/passwd", c.passwd);
    if (c.group) root.write("/etc/group", c.group);
    EXPECT_EQ(uidOfUser("default"), c.uid);
    EXPECT_EQ(gidOfGroup("usr"), c.gid);
    t_trcValues v{1, LOG_NONE, LOG_ERR};
    ASSERT_EQ(savetrc(kName, &v), 0);
    // The lookups and the save above are checked for any user; just the ownership needs root.
    if (::geteuid() != 0) continue;  // only root can give a file away
    struct stat st;
    ASSERT_EQ(::stat(root.host(kUser).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
  }
  EXPECT_EQ(uidOfUser(""), 256u);
  EXPECT_EQ(gidOfGroup(""), 256u);
  EXPECT_EQ(uidOfUser(nullptr), 256u);
}

TEST_F(UserFile, ReplacesALinkInsteadOfWritingThroughIt) {
  root.write("/tmp/victim", "precious\n");
  // The user file's own path is the link, so a save that opened it for writing would overwrite the
  // victim.
  ASSERT_EQ(::symlink(root.host("/tmp/victim").c_str(), root.host(kUser).c_str()), 0);
  t_trcValues v{5, LOG_NONE, 0x20000001};
  ASSERT_EQ(savetrc(kName, &v), 0);
  EXPECT_EQ(root.read("/tmp/victim"), "precious\n");
  struct stat st;
  ASSERT_EQ(::lstat(root.host(kUser).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(root.read(kUser), kGolden);
}

TEST_F(UserFile, AFailedWriteKeepsTheOldFileWhole) {
  root.write(kUser, "tracemask 0x7\n");
  // A file-size limit makes the writes fail part-way, as a full flash would.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The limit and the ignored signal stay in the child. With SIGXFSZ ignored, a write past the
  // limit returns an error instead of killing the process, and savetrc's status becomes the exit
  // status.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Twenty bytes are fewer than the 33 of the saved file's first line, so the new content can't
    // be completed.
    struct rlimit lim = {20, 20};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    t_trcValues v{5, LOG_NONE, LOG_ERR};
    ::_exit(savetrc(kName, &v));
  }
  int st;
  ASSERT_EQ(::waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 2);
  EXPECT_EQ(root.read(kUser), "tracemask 0x7\n");
  // The partial new file must be gone too, not just kept away from the old name.
  EXPECT_EQ(leftovers(), "tracedproc.trc ");
}

TEST_F(UserFile, RefusedWrites) {
  t_trcValues v{1, LOG_NONE, LOG_ERR};
  EXPECT_EQ(savetrc(kName, nullptr), 22);
  for (const char* bad : {"", "../../etc/tracedproc", "a/b"}) EXPECT_EQ(savetrc(bad, &v), 22) << bad;
  EXPECT_EQ(savetrc(nullptr, &v), 22);
  // A path that would be cut names no file of its own.
  EXPECT_EQ(savetrc(std::string(240, 'n').c_str(), &v), 2);
  EXPECT_EQ(leftovers(), "");
  // rmdir succeeds on an empty directory alone, so this also confirms that the refused saves left
  // nothing behind.
  ASSERT_EQ(::rmdir(root.host("/usr/local/trace").c_str()), 0);
  EXPECT_EQ(savetrc(kName, &v), 2);
}

TEST(SeverityName, NamesNumbersAndBounds) {
  // Named levels lie 0x20000000 apart, with LOG_NONE at 0xF0000000 outside that step. Just an
  // exact match gets a name: 0x10000000 falls between LOG_DEBUG and LOG_INFO and comes out as hex.
  struct Case {
    uint32_t value;
    const char* name;
  } cases[] = {
      {0x00000000, "LOG_DEBUG"}, {0x20000000, "LOG_INFO"},  {0x40000000, "LOG_NOTICE"},
      {0x60000000, "LOG_WARNING"}, {0x80000000, "LOG_ERR"}, {0xA0000000, "LOG_CRIT"},
      {0xC0000000, "LOG_ALERT"}, {0xE0000000, "LOG_EMERG"}, {0xF0000000, "LOG_NONE"},
      {0x20000001, "0x20000001"}, {0x10000000, "0x10000000"}, {0xFFFFFFFF, "0xFFFFFFFF"},
  };
  for (const Case& c : cases) {
    char buf[32];
    severityName(buf, sizeof buf, c.value);
    EXPECT_STREQ(buf, c.name);
  }
  char small[5] = "xxxx";
  // Five bytes hold four characters and the terminator.
  severityName(small, sizeof small, LOG_WARNING);
  EXPECT_STREQ(small, "LOG_");
  // Size 0 must write nothing, not even a terminator, so the text from the call before remains.
  severityName(small, 0, LOG_WARNING);
  EXPECT_STREQ(small, "LOG_");
}

}  // namespace
