// The traced stand-in as the trace tools meet it: it loads its trace words at start,
// again on every signal 11, logs through them, and ends on a terminate signal.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "kit.h"
#include "plat/signals.h"

namespace {

constexpr char kMaster[] =
    "tracemask 0x0\nbaseseverity LOG_ERR\n"
    "0 TRDHCP_INFO General info messages\n1 TRDHCP_RCV Messages for packets received\n";
constexpr char kUser[] = "tracemask 0x00000002\npersistentlevel LOG_NONE\nbaseseverity LOG_DEBUG\n";

class Traced : public ::testing::Test {
 protected:
  void SetUp() override {
    root.write("/etc/trace/dhcp.master.trc", kMaster);
    root.install("zeltraced", "dhcp");
  }
  std::unique_ptr<kit::Proc> start() {
    auto p = root.spawn({"dhcp"});
    EXPECT_EQ(p->line(), "ready " + std::to_string(p->pid()) + " 0");
    return p;
  }
  // Logs a packet message (bit 1) and waits until it is through.
  void logPacket(kit::Proc& p, const std::string& text) {
    p.send("log 0x00000002 " + text + "\n");
    ASSERT_EQ(p.line(), "logged");
  }
  std::string reload(kit::Proc& p) {
    EXPECT_EQ(plat::kill(p.pid(), plat::ZSIGUSR2), 0);
    return p.line();
  }
  kit::Root root;
};

TEST_F(Traced, SignalElevenReloadsARunningProcess) {
  auto dhcp = start();
  logPacket(*dhcp, "before");
  root.write("/usr/local/trace/dhcp.trc", kUser);
  ASSERT_EQ(reload(*dhcp), "reload 1 0");
  logPacket(*dhcp, "after");
  dhcp->send("log 0x00000001 info after\n");
  ASSERT_EQ(dhcp->line(), "logged");

  EXPECT_EQ(root.read("/var/log/trace.log"), std::to_string(dhcp->pid()) + " 0x00000002 dhcp: after\n");
}

TEST_F(Traced, ReloadFollowsTheFilesAndKeepsTheWordsWhenTheyAreGone) {
  root.write("/usr/local/trace/dhcp.trc", kUser);
  auto dhcp = start();
  const std::string pid = std::to_string(dhcp->pid());
  logPacket(*dhcp, "one");
  // The user's file removed: the master's words again, which let no packet through.
  root.remove("/usr/local/trace/dhcp.trc");
  ASSERT_EQ(reload(*dhcp), "reload 1 0");
  logPacket(*dhcp, "two");
  // Back, then both files gone: the reload fails and the words stay as they were.
  root.write("/usr/local/trace/dhcp.trc", kUser);
  ASSERT_EQ(reload(*dhcp), "reload 2 0");
  root.remove("/usr/local/trace/dhcp.trc");
  root.remove("/etc/trace/dhcp.master.trc");
  std::string failed = reload(*dhcp);
  EXPECT_EQ(failed.rfind("reload 3 ", 0), 0u) << failed;
  EXPECT_NE(failed, "reload 3 0");
  logPacket(*dhcp, "three");

  EXPECT_EQ(root.read("/var/log/trace.log"),
            pid + " 0x00000002 dhcp: one\n" + pid + " 0x00000002 dhcp: three\n");
}

TEST_F(Traced, TerminateSignalsEndItAndTheEndOfInputDoesNot) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    auto dhcp = start();
    dhcp->closeInput();
    // Still there to serve a reload after its input ended.
    ASSERT_EQ(reload(*dhcp), "reload 1 0");
    dhcp->kill(sig);
    EXPECT_EQ(dhcp->wait(), 0);
  }
}

}  // namespace
