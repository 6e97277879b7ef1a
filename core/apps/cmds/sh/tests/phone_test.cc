// The phone builtins: load requests on "initcmd" (read back by the init stand-in and
// straight off the queue), the network parameters, resume and the thread priority.
#include <gtest/gtest.h>
#include <string>

#include "fixture.h"
#include "kit.h"
#include "plat/msgq.h"
#include "sh_support.h"

namespace {

using shtest::runScript;

// The shell's pid as the script prints it with $$, then the rest of its output.
int16_t pidOf(const std::string& out) { return static_cast<int16_t>(std::stoi(out)); }

TEST(Load, RequestWaitsOnTheQueueUntilRead) {
  kit::Root root;
  kit::Result r = runScript(root, "echo $$\nload 10.1.1.5 images.loads\n");
  EXPECT_EQ(r.err, "");
  int16_t pid = pidOf(r.out);
  root.activate();
  int q = plat::msgget("initcmd", 0);
  ASSERT_GE(q, 0);
  uint8_t msg[132];
  kit::QueueWatchdog dog("no request on initcmd");
  ssize_t n = plat::msgrcv(q, msg, 128, 0, plat::ZIPC_NOWAIT);
  ASSERT_EQ(n, 21);
  std::string want = kit::py("struct.pack(\">Ii\", 1, " + std::to_string(pid) +
                             ") + socket.inet_aton(\"10.1.1.5\") + b\"images.loads\\0\"");
  EXPECT_EQ(kit::hex(std::string(reinterpret_cast<char*>(msg), 25)), kit::hex(want));
}

TEST(Load, TheInitStandInReadsAndRecords) {
  kit::Root root;
  auto init = root.spawn({"init"});
  ASSERT_EQ(init->line(), "ready");
  kit::Result r = runScript(root,
                            "echo $$\nload 10.1.1.5 images.loads debug\nload nohost f.loads other\n"
                            "load 1.2.3.4 " + std::string(116, 'n') + "\nload 1.2.3.4 " + std::string(115, 'n') + "\n");
  int16_t pid = pidOf(r.out);
  std::string p = std::to_string(pid);
  EXPECT_EQ(init->line(), "load type 4 requester " + p + " server 10.1.1.5 size 21 file images.loads");
  EXPECT_EQ(init->line(), "load type 1 requester " + p + " server 255.255.255.255 size 16 file f.loads");
  EXPECT_EQ(init->line(), "load type 1 requester " + p + " server 1.2.3.4 size 124 file " + std::string(115, 'n'));
  EXPECT_NE(r.out.find(std::string(116, 'n') + ": File name too long\r\n"), std::string::npos);
  EXPECT_EQ(root.read("/var/log/init.log"),
            "load type 4 requester " + p + " server 10.1.1.5 size 21 file images.loads\n"
            "load type 1 requester " + p + " server 255.255.255.255 size 16 file f.loads\n"
            "load type 1 requester " + p + " server 1.2.3.4 size 124 file " + std::string(115, 'n') + "\n");
  // "exit" ends the shell at once with 101, sending nothing.
  r = runScript(root, "load 10.1.1.5 x.loads exit\necho never\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, "");
  bool ok = true;
  std::string more = init->line(300, &ok);
  EXPECT_FALSE(ok) << more;
}

TEST(Network, SetnetAndShownet) {
  kit::Root root;
  // Before any setnet, the root's defaults.
  kit::Result r = runScript(root, "shownet\n");
  EXPECT_EQ(r.out, "\r\nThe current IP address is 10.20.0.50\r\n");
  const char* ip = "Enter ip address in decimal dot format (10.89.0.255)\r\n";
  const char* mask = "Enter sub net mask ip address in decimal dot format (255.255.255.140)\r\n";
  const char* gw = "Enter default gateway ip address in decimal dot format (10.89.255.1)\r\n";
  r = runScript(root, "setnet\n10.1.2\n300.1.1.1\n10.1.2.3.4\n255.255.0.0\n10.1.0.1\nshownet\n");
  std::string bad = "\r\nUnable to parse\r\n";
  EXPECT_EQ(r.out, std::string(ip) + bad + ip + bad + ip + mask + gw + "\r\nThe current IP address is 10.1.2.3\r\n");
  EXPECT_EQ(root.read("/host/calls.log"), "38 0xa010203 0xffff0000 0xa010001 0x0 0x0 0x0\n");
  // The end of input ends setnet with nothing changed.
  r = runScript(root, "setnet\n10.9.9.9\n");
  EXPECT_EQ(r.out, std::string(ip) + mask);
  EXPECT_EQ(root.read("/host/calls.log"), "38 0xa010203 0xffff0000 0xa010001 0x0 0x0 0x0\n");
  // Many in a row with few descriptors: none is left open.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "shownet\n";
  kit::RunOpts opts = shtest::phoneOpts(many);
  r = root.run({"sh-host", "-c", "ulimit -n 16; exec $ZEL_ROOT/bin/sh -f"}, opts);
  size_t count = 0;
  for (size_t at = 0; (at = r.out.find("is 10.1.2.3", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 100u) << r.err;
}

TEST(Phone, ShpriAndResume) {
  kit::Root root;
  kit::Result r = runScript(root, "shpri -20\nshpri 7\n");
  EXPECT_EQ(root.read("/host/calls.log"), "144 0xffffffec\n144 0x7\n");
  if (root.run({"sh-host", "-c", "unshare -pfm --mount-proc true"}).status != 0)
    GTEST_SKIP() << "no pid namespaces here";
  // In a pid namespace of its own the stopped process has a low number; resume wakes
  // it and does not stop the shell itself.
  r = root.run({"sh-host", "-c",
                "unshare -pfm --mount-proc $ZEL_ROOT/bin/sh-host -c '$ZEL_ROOT/bin/sh-host -c \"kill -STOP \\$\\$; echo resumed\" & "
                "sleep 0.3; echo resume | $ZEL_ROOT/bin/sh -f; wait'"},
               shtest::phoneOpts());
  EXPECT_EQ(r.out, "resumed\n") << r.err;
}

}  // namespace
