// limit and unlimit, checked against what the kernel reports for a child in
// /proc/<pid>/limits.
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <string>

#include "kit.h"
#include "sh_support.h"

namespace {

using shtest::runScript;

// The soft and hard value of one row of a child's /proc limits, as the kernel shows it.
std::pair<std::string, std::string> procLimit(const std::string& out, const std::string& row) {
  // A row that is not found gives two empty strings, so the caller's comparison fails instead of
  // reading some other row.
  size_t at = out.find(row);
  if (at == std::string::npos) return {};
  // Row names contain blanks themselves, so reading starts after the whole name; >> then skips the
  // padding. "Max open files 256 512 files" gives 256 and 512.
  std::istringstream in(out.substr(at + row.size()));
  std::string soft, hard;
  in >> soft >> hard;
  return {soft, hard};
}

// The child inherits the shell's limits across fork and exec, so its own /proc entry shows what
// the shell really set.
const char* kShow = "sh-host -c \"cat /proc/self/limits\"\n";

TEST(Limits, SetsWhatTheKernelApplies) {
  kit::Root root;
  // Sizes without a suffix count in kbytes, so 10 becomes 10240 bytes. Times may be minutes and
  // seconds: 2:30 is 2 * 60 + 30 = 150. The case of 3000000000 seconds does not fit a signed
  // 32-bit number and must still come back whole, as 833333:20:00.
  struct Case {
    std::string set, row, soft, shown;
  } cases[] = {
      {"limit cpu 90", "Max cpu time", "90", "cputime \t1:30\n"},
      {"limit cputime 2:30", "Max cpu time", "150", "cputime \t2:30\n"},
      {"limit cputime 1h", "Max cpu time", "3600", "cputime \t1:00:00\n"},
      {"limit cputime 3000000000", "Max cpu time", "3000000000", "cputime \t833333:20:00\n"},
      {"limit filesize 10", "Max file size", "10240", "filesize \t10 kbytes\n"},
      {"limit filesize 2m", "Max file size", "2097152", "filesize \t2048 kbytes\n"},
      {"limit filesize 2M", "Max file size", "2097152", "filesize \t2048 kbytes\n"},
      {"limit openfiles 64", "Max open files", "64", "openfiles \t64 \n"},
      {"limit coredumpsize 0", "Max core file size", "0", "coredumpsize \tunknown\n"},
      {"limit coredumpsize u", "Max core file size", "unlimited", "coredumpsize \tunlimited\n"},
      {"limit memorylocked 64", "Max locked memory", "65536", "memorylocked \t64 kbytes\n"},
  };
  for (const Case& c : cases) {
    // The full name comes from the expected text up to its first blank, since the command under
    // test may use a short form such as cpu.
    std::string name = c.shown.substr(0, c.shown.find(' '));
    kit::Result r = runScript(root, c.set + "\n" + kShow + "limit " + name + "\n");
    EXPECT_EQ(r.err, "") << c.set;
    EXPECT_EQ(procLimit(r.out, c.row).first, c.soft) << c.set << "\n" << r.out;
    // The output begins with the child's whole limits table, so only its end can be compared with
    // the shell's own line.
    EXPECT_TRUE(r.out.ends_with(c.shown)) << c.set << "\n" << r.out;
  }
}

TEST(Limits, HardLimitsListingAndUnlimit) {
  kit::Root root;
  // The soft limit is lowered first because the kernel refuses a soft value above the hard one.
  kit::Result r = runScript(root, std::string("limit openfiles 256\nlimit -h openfiles 512\n") + kShow);
  EXPECT_EQ(procLimit(r.out, "Max open files").second, "512") << r.out;
  r = runScript(root, "limit\n");
  const char* names[] = {"cputime", "filesize", "datasize", "stacksize", "coredumpsize",
                         "memoryuse", "memorylocked", "maxproc", "openfiles"};
  std::istringstream in(r.out);
  std::string line;
  for (const char* n : names) {
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_TRUE(line.starts_with(std::string(n) + " \t")) << line;
  }
  // Nothing may follow the nine names, which also have to appear in exactly this order.
  EXPECT_FALSE(std::getline(in, line));
  // A user other than root who removes a soft limit gets the hard one.
  kit::RunOpts opts = shtest::phoneOpts(std::string("limit openfiles 100\nlimit -h openfiles 300\nunlimit\n") + kShow);
  // The shell runs as uid 100 here, so users other than the owner need to be able to enter the
  // root's directory.
  ASSERT_EQ(::chmod(root.dir().c_str(), 0755), 0);
  opts.uid = 100;
  r = root.run({"sh", "-f"}, opts);
  EXPECT_EQ(procLimit(r.out, "Max open files"), (std::pair<std::string, std::string>{"300", "300"})) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(Limits, Messages) {
  kit::Root root;
  // The name m fits memoryuse, memorylocked and maxproc, hence ambiguous. 5000m is 5242880000
  // bytes, which, like 5000000000 seconds, is more than 32 bits can hold.
  struct Case {
    std::string input, err;
  } cases[] = {
      {"limit m\n", "limit: Ambiguous\n"},
      {"limit nosuch\n", "limit: No such limit\n"},
      {"limit filesize 10x\n", "limit: Improper or unknown scale factor\n"},
      {"limit cputime 10k\n", "limit: Improper or unknown scale factor\n"},
      {"limit filesize 10 m\n", "limit: Improper or unknown scale factor\n"},
      {"limit filesize 10mb\n", "limit: Bad scaling; did you mean \"megabytes\"?"},
      {"limit filesize 5000m\n", "limit: Value out of range\n"},
      {"limit cputime 2000000000h\n", "limit: Value out of range\n"},
      {"limit cputime 5000000000\n", "limit: Value out of range\n"},
      {"limit cputime 1:9999999999999999999\n", "limit: Value out of range\n"},
      {"limit memorylocked\n", ""},
      {"limit openfiles 50\nlimit -h openfiles 64\nlimit openfiles 100\n", "limit: openfiles: Can't set limit\n"},
      {"unlimit nosuch\n", "limit: No such limit\n"},
  };
  for (const Case& c : cases) {
    kit::RunOpts opts = shtest::phoneOpts(c.input);
    // Without root's rights a hard limit cannot be raised again, so the soft value 100 over a hard
    // 64 has to fail.
    opts.uid = 100;
    kit::Result r = root.run({"sh", "-f"}, opts);
    EXPECT_EQ(r.err, c.err) << c.input;
  }
  // The complaint about "mb" is only a warning: the m still counts, and 10 * 1048576 = 10485760
  // bytes are set.
  kit::Result r = runScript(root, std::string("limit filesize 10mb\n") + kShow);
  EXPECT_EQ(procLimit(r.out, "Max file size").first, "10485760");
}

}  // namespace
