// The phone's clock. On the host it is simulated: host time plus an offset kept under
// the root (host/clock), or a pinned time for tests. Setting, stepping and slewing
// change only that offset and are recorded in host/clock.log; the host clock is never set.
//
// host/clock holds one line: "offset <nanoseconds>" or "pin <seconds>"; host/timezone
// the kernel's time-zone values.
#pragma once
#include <cstdint>
#include <ctime>

namespace plat {

int clockGet(struct timespec* now);
// The phone time of a host time stamp (CLOCK_REALTIME, as the host kernel stamps a
// received datagram): the stamp moved by the phone clock's offset; a pinned clock
// gives its pinned time.
int clockFromHost(const struct timespec& host, struct timespec* phone);
time_t time(time_t* out);
// Sets the phone clock to the given time.
int clockSet(const struct timespec& to);
// Moves the phone clock by delta nanoseconds at once.
int clockStep(int64_t deltaNs);
// Asks for a gradual correction of delta microseconds. The simulation applies it at
// once and reports no correction left over (*oldUs = 0).
int clockSlew(int64_t deltaUs, int64_t* oldUs);
// The C library's clock(): on the phone the real time elapsed, in ticks of 10 ms
// (the host's clock() counts processor time instead). Only differences mean anything;
// they stay right across the wrap of the 32-bit count.
constexpr uint32_t kClockTicksPerSec = 100;
uint32_t clockTicks();

// Pins the clock to a fixed time (tests), or unpins it (seconds < 0) keeping the offset 0.
int clockPin(time_t seconds);
// Times are kept in nanoseconds: one that does not fit (past about the year 2255, or as
// far before 1970) is refused with EINVAL by every call above.

// The kernel's time-zone values, as settimeofday sets them and gettimeofday reads them
// back: both 0 until set. Kept in host/timezone as "<minuteswest> <dsttime>"; setting
// them is recorded in host/clock.log.
struct TimeZone {
  int32_t minuteswest;  // minutes west of UTC
  int32_t dsttime;      // daylight-saving flag
};
int tzSet(const TimeZone& tz);
int tzGet(TimeZone* tz);

}  // namespace plat
