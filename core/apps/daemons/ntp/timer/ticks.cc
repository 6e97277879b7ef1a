// The daemon's tick source: elapsed real time (never CPU time) and the real-time
// interval timer, which raises signal 8.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include "plat/num.h"
#include "plat/signals.h"
#include "timerq.h"

namespace ntp {

int32_t tickScale() {
  static const int32_t scale = [] {
    const char* text = std::getenv("ZEL_NTP_TICK_SCALE");
    if (text == nullptr || *text == '\0') return 1;
    char* end;
    errno = 0;
    uint32_t v = plat::strtoul32(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || v < 1 || v > 4096) return 1;
    return static_cast<int32_t>(v);
  }();
  return scale;
}

int32_t elapsedTicks() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // 100 ticks a second; the counter wraps at 32 bits as the phone's does.
  unsigned __int128 cs = static_cast<unsigned __int128>(ts.tv_sec) * 100u +
                         static_cast<unsigned __int128>(ts.tv_nsec) / 10000000u;
  return static_cast<int32_t>(static_cast<uint32_t>(cs * static_cast<uint32_t>(tickScale())));
}

namespace {

void armInterval(int32_t ticks) {
  struct itimerval it = {};
  if (ticks > 0) {
    // 10 ms a tick, shortened by the scale; never 0, which would cancel.
    int64_t us = static_cast<int64_t>(ticks) * 10000 / tickScale();
    if (us < 1) us = 1;
    it.it_value.tv_sec = static_cast<time_t>(us / 1000000);
    it.it_value.tv_usec = static_cast<suseconds_t>(us % 1000000);
  }
  ::setitimer(ITIMER_REAL, &it, nullptr);
}

void raiseAlarm() { plat::raise(plat::ZSIGALRM); }

}  // namespace

extern const TimerSource kDaemonTimerSource;
const TimerSource kDaemonTimerSource = {&elapsedTicks, &armInterval, &raiseAlarm};

}  // namespace ntp
