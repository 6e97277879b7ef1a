// The software timer queue: a fixed pool of timer records multiplexed onto the process's
// one interval timer. The interval timer raises signal 8; the main loop then calls
// timerExpire, so callbacks run in the main flow, never in a signal handler.
//
// Times are ticks of 10 ms of the elapsed real time, compared by signed difference so
// the order survives the wrap of the tick counter.
#pragma once
#include <cstdint>
#include <sys/time.h>

#include "zel/list.h"

namespace ntp {

using TimerAction = void (*)(void* arg);

struct t_ntpTimer {
  int32_t expiry;      // tick at which the timer is due
  int32_t period;      // ticks between runs; 0 for a one-shot timer
  TimerAction action;
  void* arg;
  uint32_t generation;  // counts starts, so a record reused inside its own callback is told apart
  zel::t_listNode node;  // node.data points back to the record
};

// A timer handle is the address of a record's node.
using TimerHandle = zel::t_listNode*;

// Where the ticks come from and how the interval timer is driven. The daemon uses the
// host's monotonic clock and setitimer; tests put in a clock of their own.
struct TimerSource {
  int32_t (*now)();            // the current tick
  void (*arm)(int32_t ticks);  // one expiry after ticks (> 0); 0 cancels a pending one
  void (*fireNow)();           // raise signal 8 at once
};
// nullptr restores the daemon's own source.
void setTimerSource(const TimerSource* source);

// The daemon's own source: 100 ticks a second of CLOCK_MONOTONIC, times the tick scale.
// The scale (ZEL_NTP_TICK_SCALE, default 1) exists only for tests: it makes the ticks,
// and so every poll interval, pass that many times faster without changing any value
// the engine computes.
int32_t elapsedTicks();
int32_t tickScale();

int timerPoolInit(int n);
TimerHandle timerStart(const struct timeval* interval, int oneShot, TimerAction callback, void* arg);
int timerCancel(TimerHandle handle);
void timerExpire();

// For tests: the records on the active list in order, and the free count.
int timerActiveCount();
int timerFreeCount();
const t_ntpTimer* timerActiveAt(int index);

}  // namespace ntp
