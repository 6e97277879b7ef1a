// id, groups and whoami as a user runs them: the built program under each of its
// names, in a phone root, under the ids a test gives it (setpriv), over account files
// written here and over Debian's base-passwd master files.
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fixture.h"
#include "kit.h"

namespace {

namespace fs = std::filesystem;

const char* const kPasswd =
    "root:*:0:0:Charlie &:/root:/bin/sh\n"
    "daemon:*:1:1:The devil:/:/sbin/nologin\n"
    "alice:ABC:100:100:Alice:/home/alice:/bin/sh\n"
    "bob:x:101:200:Bob:/home/bob:/bin/sh\n"
    "101:x:300:100:named like a number:/:/bin/sh\n"
    "huge:*:4294967294:100::/:\n";
const char* const kGroup =
    "wheel:*:0:root,alice\n"
    "daemon:*:1:\n"
    "users:*:100:bob\n";

const std::string kIdUsage =
    "usage: id [user]\n       id -G [-n] [user]\n       id -P [user]\n"
    "       id -g [-nr] [user]\n       id -p [user]\n       id -u [-nr] [user]\n";

class Id : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the tests run id under other ids: they need root";
    ::chmod(root.dir().c_str(), 0755);  // other users run the root's programs too
    fs::create_symlink("/usr/bin/setpriv", root.host("/bin/setpriv"));
  }
  // Runs argv (a program of the root and its arguments) with the ids given as setpriv
  // options; no supplementary groups.
  kit::Result runAs(const std::vector<std::string>& ids, const std::vector<std::string>& argv) const {
    std::vector<std::string> full = {"setpriv"};
    full.insert(full.end(), ids.begin(), ids.end());
    full.push_back("--clear-groups");
    full.push_back("--");
    full.push_back(root.program(argv[0]));
    full.insert(full.end(), argv.begin() + 1, argv.end());
    return root.run(full);
  }
  kit::Root root;
};

struct Case {
  std::vector<std::string> ids;  // setpriv options
  std::vector<std::string> argv;
  std::string out, err;
  int status;
};

const std::vector<std::string> kRoot = {"--reuid=0", "--regid=0"};
const std::vector<std::string> kAlice = {"--reuid=100", "--regid=100"};
const std::vector<std::string> kNobody = {"--reuid=555", "--regid=555"};  // no account, no group
// Real alice, effective root; real group users, effective daemon.
const std::vector<std::string> kMixed = {"--ruid=100", "--euid=0", "--rgid=100", "--egid=1"};

TEST_F(Id, ReportsForNamedUsersAndForTheCaller) {
  root.write("/etc/passwd", kPasswd);
  root.write("/etc/group", kGroup);
  const std::vector<Case> cases = {
      // A named user: its entry, and a group list of its primary group alone.
      {kRoot, {"id", "alice"}, "uid=100(alice) gid=100(users) groups=100(users)\n", "", 0},
      {kRoot, {"id", "bob"}, "uid=101(bob) gid=200 groups=200\n", "", 0},
      {kRoot, {"id", "0"}, "uid=0(root) gid=0(wheel) groups=0(wheel)\n", "", 0},
      {kRoot, {"id", "101"}, "uid=300(101) gid=100(users) groups=100(users)\n", "", 0},  // a name first
      // The operand is read as the phone's 32-bit strtol reads it: -2 is 4294967294.
      {kRoot, {"id", "--", "-2"}, "uid=4294967294(huge) gid=100(users) groups=100(users)\n", "", 0},
      {kRoot, {"id", "alice", "bob"}, "uid=100(alice) gid=100(users) groups=100(users)\n", "", 0},
      {kRoot, {"id", "-G", "alice"}, "100\n", "", 0},
      {kRoot, {"id", "-Gn", "alice"}, "users\n", "", 0},
      {kRoot, {"groups", "alice"}, "users\n", "", 0},
      {kRoot, {"groups", "bob"}, "200\n", "", 0},
      {kRoot, {"groups", "root"}, "wheel\n", "", 0},  // listed twice, printed once
      {kRoot, {"id", "-g", "alice"}, "100\n", "", 0},
      {kRoot, {"id", "-gn", "alice"}, "users\n", "", 0},
      {kRoot, {"id", "-g", "-n", "-r", "bob"}, "200\n", "", 0},
      {kRoot, {"id", "-u", "alice"}, "100\n", "", 0},
      {kRoot, {"id", "-un", "alice"}, "alice\n", "", 0},
      {kRoot, {"id", "-P", "alice"}, "alice:ABC:100:100:Alice:/home/alice:/bin/sh\n", "", 0},
      {kRoot, {"id", "-P", "huge"}, "huge:*:-2:100::/:\n", "", 0},
      {kRoot, {"id", "-p", "alice"}, "uid\talice\ngroups\tusers\n", "", 0},
      {kRoot, {"id", "-p", "bob"}, "uid\tbob\ngroups\t200\n", "", 0},
      // The caller: real and effective ids, no groups part.
      {kAlice, {"id"}, "uid=100(alice) gid=100(users)\n", "", 0},
      {kAlice, {"id", "-g"}, "100\n", "", 0},
      {kAlice, {"id", "-gn"}, "users\n", "", 0},
      {kAlice, {"id", "-u", "-n"}, "alice\n", "", 0},
      {kAlice, {"whoami"}, "alice\n", "", 0},
      {kAlice, {"groups"}, "users\n", "", 0},
      {kAlice, {"id", "-G"}, "100\n", "", 0},
      {kAlice, {"id", "-P"}, "alice:ABC:100:100:Alice:/home/alice:/bin/sh\n", "", 0},
      {kAlice, {"id", "-p"}, "uid\talice\ngroups\tusers\n", "", 0},
      {kNobody, {"id"}, "uid=555 gid=555\n", "", 0},
      {kNobody, {"whoami"}, "555\n", "", 0},
      {kNobody, {"groups"}, "555\n", "", 0},
      {kNobody, {"id", "-un"}, "555\n", "", 0},
      {kNobody, {"id", "-p"}, "uid\t555\ngroups\t555\n", "", 0},
      {kNobody, {"id", "-P"}, "", "id: getpwuid: No such file or directory\n", 1},
      {kMixed, {"id"}, "uid=100(alice) euid=0(root) gid=100(users) egid=1(daemon)\n", "", 0},
      {kMixed, {"id", "-u"}, "0\n", "", 0},
      {kMixed, {"id", "-ur"}, "100\n", "", 0},
      {kMixed, {"id", "-g"}, "1\n", "", 0},
      {kMixed, {"id", "-gr"}, "100\n", "", 0},
      {kMixed, {"id", "-gnr"}, "users\n", "", 0},
      {kMixed, {"whoami"}, "root\n", "", 0},
      {kMixed, {"groups"}, "users\n", "", 0},  // the real group
      {kMixed, {"id", "-p"}, "uid\talice\neuid\troot\nrgid\tusers\ngroups\tusers\n", "", 0},
      {kMixed, {"id", "-P"}, "alice:ABC:100:100:Alice:/home/alice:/bin/sh\n", "", 0},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.argv) what += a + " ";
    for (const std::string& a : c.ids) what += a + " ";
    SCOPED_TRACE(what);
    kit::Result r = runAs(c.ids, c.argv);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST_F(Id, UsageAndLookupErrors) {
  root.write("/etc/passwd", kPasswd);
  root.write("/etc/group", kGroup);
  const std::vector<Case> cases = {
      {kRoot, {"id", "-n"}, "", kIdUsage, 1},
      {kRoot, {"id", "-r"}, "", kIdUsage, 1},
      {kRoot, {"id", "-n", "-r", "alice"}, "", kIdUsage, 1},
      {kRoot, {"id", "-u", "-g"}, "", kIdUsage, 1},
      {kRoot, {"id", "-G", "-P", "alice"}, "", kIdUsage, 1},
      {kRoot, {"id", "-pu"}, "", kIdUsage, 1},
      {kRoot, {"id", "-x"}, "", "id: illegal option -- x\n" + kIdUsage, 1},
      {kRoot, {"whoami", "alice"}, "", "usage: whoami\n", 1},
      {kRoot, {"whoami", "-u"}, "", "id: illegal option -- u\nusage: whoami\n", 1},
      {kRoot, {"groups", "-n"}, "", "id: illegal option -- n\nusage: groups [user]\n", 1},
      {kRoot, {"id", "nosuch"}, "", "id: nosuch: no such user\n", 1},
      {kRoot, {"id", "12x"}, "", "id: 12x: no such user\n", 1},
      {kRoot, {"id", "4294967294"}, "", "id: 4294967294: no such user\n", 1},  // past 32 bits
      {kRoot, {"groups", "7"}, "", "id: 7: no such user\n", 1},
      {kRoot, {"id", ""}, "", "id: : no such user\n", 1},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.argv) what += a + " ";
    SCOPED_TRACE(what);
    kit::Result r = runAs(c.ids, c.argv);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// Account files nobody here wrote: every account of Debian's base-passwd, by name and
// by number, against what python reads from the same files.
TEST_F(Id, DebianMasterFilesReadAsPythonReadsThem) {
  const char* masters = "/usr/share/base-passwd";
  ASSERT_TRUE(fs::exists(std::string(masters) + "/passwd.master")) << "scripts/deps.sh installs base-passwd";
  fs::copy_file(std::string(masters) + "/passwd.master", root.host("/etc/passwd"),
                fs::copy_options::overwrite_existing);
  fs::copy_file(std::string(masters) + "/group.master", root.host("/etc/group"),
                fs::copy_options::overwrite_existing);
  // Four lines per query: the operand, then what -P, the default report and groups print.
  std::string program = R"(
def rows(path, n):
    out = []
    for l in open(path):
        f = l.rstrip('\n').split(':')
        if len(f) == n and f[2].isdigit():
            out.append(f)
    return out
pw = rows(')" + root.host("/etc/passwd") + R"(', 7)
gr = rows(')" + root.host("/etc/group") + R"(', 4)
def gname(gid):
    for g in gr:
        if int(g[2]) == gid:
            return g[0]
    return None
def named(gid):
    n = gname(gid)
    return '%d(%s)' % (gid, n) if n else '%d' % gid
def s32(v):
    return v - (1 << 32) if v >= (1 << 31) else v
queries = [(p[0], p) for p in pw] + [(p[2], p) for p in pw if not any(q[0] == p[2] for q in pw)]
seen = set()
for op, _ in queries:
    if op in seen:
        continue
    seen.add(op)
    p = next((q for q in pw if q[0] == op), None) or next(q for q in pw if q[2] == op)
    uid, gid = int(p[2]), int(p[3])
    print(op)
    print('%s:%s:%d:%d:%s:%s:%s' % (p[0], p[1], s32(uid), s32(gid), p[4], p[5], p[6]))
    print('uid=%d(%s) gid=%s groups=%s' % (uid, p[0], named(gid), named(gid)))
    print(gname(gid) or str(gid))
)";
  std::istringstream in(kit::python(root, program));
  std::string op, passwdLine, report, groups;
  int queries = 0;
  while (std::getline(in, op) && std::getline(in, passwdLine) && std::getline(in, report) &&
         std::getline(in, groups)) {
    SCOPED_TRACE(op);
    ++queries;
    EXPECT_EQ(runAs(kRoot, {"id", "-P", op}).out, passwdLine + "\n");
    EXPECT_EQ(runAs(kRoot, {"id", op}).out, report + "\n");
    EXPECT_EQ(runAs(kRoot, {"groups", op}).out, groups + "\n");
  }
  EXPECT_GE(queries, 30);  // every name of the file, and every uid by number
  // The caller, root, through the same files.
  EXPECT_EQ(runAs(kRoot, {"id", "-P"}).out, "root:*:0:0:root:/root:/bin/bash\n");
  EXPECT_EQ(runAs(kRoot, {"whoami"}).out, "root\n");
}

}  // namespace
