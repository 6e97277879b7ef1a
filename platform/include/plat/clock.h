// The phone's clock. On the host it is simulated: host time plus an offset kept under
// the root (host/clock), or a pinned time for tests. Setting, stepping and slewing
// change only that offset and are recorded in host/clock.log; the host clock is never set.
//
// host/clock holds one line: "offset <nanoseconds>" or "pin <seconds>".
#pragma once
#include <cstdint>
#include <ctime>

namespace plat {

int clockGet(struct timespec* now);
time_t time(time_t* out);
// Sets the phone clock to the given time.
int clockSet(const struct timespec& to);
// Moves the phone clock by delta nanoseconds at once.
int clockStep(int64_t deltaNs);
// Asks for a gradual correction of delta microseconds. The simulation applies it at
// once and reports no correction left over (*oldUs = 0).
int clockSlew(int64_t deltaUs, int64_t* oldUs);
// Pins the clock to a fixed time (tests), or unpins it (seconds < 0) keeping the offset 0.
int clockPin(time_t seconds);

}  // namespace plat
