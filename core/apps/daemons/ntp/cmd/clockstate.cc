/*
 * Keeps the clock state as a small state machine: setClockState looks the requested change up in a
 * table and applies it under a lock, then logs it and signals the registered process if the row
 * asks for that. Log and signal come after the lock is released, so neither holds up a thread that
 * reads the state.
 */
#include "clockstate.h"

#include <atomic>

#include "plat/signals.h"
#include "plat/trace.h"

namespace ntp {
namespace {

std::mutex g_stateLock;
int32_t g_state = CLOCK_FREE_RUNNING;
std::atomic<int32_t> g_notifyPid{0};
std::recursive_mutex g_recordLock;

struct Transition {
  int32_t from, to;
  const char* message;
  uint32_t priority;
  bool notify;
};

// A pair without a row is refused: there is none from 3 to 1, so a synced clock stays at 3 when 1
// is asked for.
constexpr Transition kTransitions[] = {
    {0, 1, "Now using non-NTP clock reference.\n", 0x60000000, false},
    {0, 2, "Local clock reset to NTP reference.\n", 0x40000000, true},
    {1, 2, "Local clock reset to NTP reference.\n", 0x40000000, true},
    {0, 3, "Local clock sync'd to NTP reference.\n", 0x40000000, false},
    {1, 3, "Local clock sync'd to NTP reference.\n", 0x40000000, false},
    {2, 3, "Local clock sync'd to NTP reference.\n", 0x40000000, false},
    {2, 0, "Lost NTP server! Now free-running!\n", 0x80000000, true},
    {3, 0, "Lost NTP server! Now free-running!\n", 0x80000000, true},
    {3, 2, "Lost NTP sync; still tracking...\n", 0x80000000, false},
};

}  // namespace

int32_t setClockState(int32_t next) {
  const Transition* taken = nullptr;
  int32_t now;
  {
    std::lock_guard<std::mutex> hold(g_stateLock);
    for (const Transition& t : kTransitions)
      if (t.from == g_state && t.to == next) taken = &t;
    if (taken) g_state = next;
    now = g_state;
  }
  if (taken) {
    zel::syslog(taken->priority, "%s", taken->message);
    if (taken->notify) notifyClient();
  }
  return now;
}

int32_t clockState() {
  std::lock_guard<std::mutex> hold(g_stateLock);
  return g_state;
}

// Zero and negative ids are stored as 0, since kill would take them as process groups.
void setNotifyPid(int32_t pid) { g_notifyPid.store(pid > 0 ? pid : 0); }
int32_t notifyPid() { return g_notifyPid.load(); }

void notifyClient() {
  int32_t pid = g_notifyPid.load();
  if (pid > 0) plat::kill(pid, plat::ZSIGUSR2);
}

RecordWriteGuard::RecordWriteGuard() { g_recordLock.lock(); }
RecordWriteGuard::~RecordWriteGuard() { g_recordLock.unlock(); }

}  // namespace ntp
