// The clock-state machine: every one of the 16 transitions, its message and whether
// the registered process is told (signal 11, seen by a traced stand-in process of the
// same root counting its reloads).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "clockstate.h"
#include "kit.h"
#include "plat/trace.h"
#include "zel/trchelp.h"

namespace {

struct Transition {
  int32_t from, to;
  int32_t after;
  const char* message;  // "" for none
  uint32_t priority;
  bool notify;
};

constexpr const char* kReset = "Local clock reset to NTP reference.";
constexpr const char* kSynced = "Local clock sync'd to NTP reference.";
constexpr const char* kLost = "Lost NTP server! Now free-running!";

const Transition kTransitions[] = {
    {0, 0, 0, "", 0, false},
    {0, 1, 1, "Now using non-NTP clock reference.", 0x60000000, false},
    {0, 2, 2, kReset, 0x40000000, true},
    {0, 3, 3, kSynced, 0x40000000, false},
    {1, 0, 1, "", 0, false},
    {1, 1, 1, "", 0, false},
    {1, 2, 2, kReset, 0x40000000, true},
    {1, 3, 3, kSynced, 0x40000000, false},
    {2, 0, 0, kLost, 0x80000000, true},
    {2, 1, 2, "", 0, false},
    {2, 2, 2, "", 0, false},
    {2, 3, 3, kSynced, 0x40000000, false},
    {3, 0, 0, kLost, 0x80000000, true},
    {3, 1, 3, "", 0, false},
    {3, 2, 2, "Lost NTP sync; still tracking...", 0x80000000, false},
    {3, 3, 3, "", 0, false},
};

// Brings the machine to a state through its own transitions, with nobody to notify.
void bringTo(int32_t state) {
  ntp::setNotifyPid(0);
  if (ntp::clockState() == 1) ntp::setClockState(2);
  ntp::setClockState(0);
  ASSERT_EQ(ntp::clockState(), 0);
  if (state != 0) ntp::setClockState(state);
  ASSERT_EQ(ntp::clockState(), state);
}

TEST(ClockState, SixteenTransitions) {
  kit::Root root;
  zel::settrctrace(0xFFFF);
  zel::settrcseverity(zel::LOG_DEBUG);
  root.install("zeltraced", "watcher");
  auto watcher = root.spawn({"watcher"});
  int pid = 0;
  ASSERT_EQ(std::sscanf(watcher->line().c_str(), "ready %d", &pid), 1);
  int reloads = 0;

  for (const Transition& t : kTransitions) {
    SCOPED_TRACE(std::to_string(t.from) + " -> " + std::to_string(t.to));
    bringTo(t.from);
    root.write("/var/log/trace.log", "");
    ntp::setNotifyPid(pid);
    EXPECT_EQ(ntp::setClockState(t.to), t.after);
    EXPECT_EQ(ntp::clockState(), t.after);
    std::string log = root.read("/var/log/trace.log");
    if (*t.message == '\0') {
      EXPECT_EQ(log, "");
    } else {
      char want[96];
      std::snprintf(want, sizeof want, " 0x%08X test: %s\n", t.priority, t.message);
      EXPECT_NE(log.find(want), std::string::npos) << log;
    }
    bool ok = false;
    std::string line = watcher->line(t.notify ? 5000 : 300, &ok);
    EXPECT_EQ(ok, t.notify) << line;
    if (ok) {
      EXPECT_EQ(line.substr(0, line.rfind(' ')), "reload " + std::to_string(++reloads));
    }
  }
}

TEST(ClockState, NotifiesOnlyAProcessIdAboveZero) {
  kit::Root root;
  for (int32_t pid : {0, -1, -2147483647 - 1}) {
    ntp::setNotifyPid(pid);
    EXPECT_EQ(ntp::notifyPid(), 0);
    ntp::notifyClient();  // sends nothing: a pid of 0 or below would name a group or everyone
  }
  ntp::setNotifyPid(70000);
  EXPECT_EQ(ntp::notifyPid(), 70000) << "kept full width";
  ntp::setNotifyPid(0);
}

}  // namespace
