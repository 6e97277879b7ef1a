// The four-valued clock state that the command socket reports, and the process told by
// signal 11 when the clock is stepped to NTP or the NTP server is lost. Both threads
// drive it: every change is one locked read and write.
#pragma once
#include <cstdint>
#include <mutex>

namespace ntp {

enum ClockState : int32_t {
  CLOCK_FREE_RUNNING = 0,
  CLOCK_NON_NTP = 1,
  CLOCK_RESET_TO_NTP = 2,
  CLOCK_SYNCED_TO_NTP = 3,
};

// The state after the call; a transition the machine does not have changes nothing.
int32_t setClockState(int32_t next);
int32_t clockState();

// A process id above 0 names the process to notify; anything else means none.
void setNotifyPid(int32_t pid);
int32_t notifyPid();
// Sends signal 11 to the registered process, if any.
void notifyClient();

// Held while the phone clock or a configuration file is written, and by the thread that
// ends the process before it exits, so that no write is cut off half way.
class RecordWriteGuard {
 public:
  RecordWriteGuard();
  ~RecordWriteGuard();
  RecordWriteGuard(const RecordWriteGuard&) = delete;
  RecordWriteGuard& operator=(const RecordWriteGuard&) = delete;
};

}  // namespace ntp
