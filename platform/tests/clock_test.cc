#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "kit.h"
#include "plat/calls.h"
#include "plat/clock.h"
#include "plat/root.h"

namespace {

TEST(Clock, SimulatedOffsetNeverTouchesTheHost) {
  kit::Root root;
  struct timespec host, phone;
  ::clock_gettime(CLOCK_REALTIME, &host);
  ASSERT_EQ(plat::clockGet(&phone), 0);
  EXPECT_LE(std::llabs(phone.tv_sec - host.tv_sec), 2);

  // Set a year back, step a minute, slew 2.5 s: the phone moves, the host does not.
  struct timespec to = {host.tv_sec - 365 * 86400, 0};
  ASSERT_EQ(plat::clockSet(to), 0);
  ASSERT_EQ(plat::clockStep(60LL * 1000000000), 0);
  int64_t left = -1;
  ASSERT_EQ(plat::clockSlew(2500000, &left), 0);
  // Nothing is left over because the whole slew is applied at once, not spread over time.
  EXPECT_EQ(left, 0);
  ASSERT_EQ(plat::clockGet(&phone), 0);
  // The step adds 60 s and the slew 2.5 s, so the phone should be about 62.5 s past the set time;
  // the tolerance covers the time the test itself takes.
  EXPECT_NEAR(static_cast<double>(phone.tv_sec), static_cast<double>(to.tv_sec + 62), 3.0);
  struct timespec hostNow;
  ::clock_gettime(CLOCK_REALTIME, &hostNow);
  EXPECT_LE(std::llabs(hostNow.tv_sec - host.tv_sec), 5);

  std::string log = root.read("/host/clock.log");
  EXPECT_NE(log.find("set " + std::to_string(to.tv_sec) + ".000000000\n"), std::string::npos) << log;
  EXPECT_NE(log.find("step 60000000000\n"), std::string::npos) << log;
  EXPECT_NE(log.find("slew 2500000\n"), std::string::npos) << log;
}

TEST(Clock, StateThatCannotBeReadFailsTheClockInsteadOfGivingHostTime) {
  kit::Root root;
  root.pinClock(1700000000);
  ::unlink((plat::root() + "/host/clock").c_str());
  root.write("/host/clock/keep", "");  // a folder where the state file belongs
  struct timespec phone = {-1, -1};
  EXPECT_EQ(plat::clockGet(&phone), -1);
  struct timespec host;
  ::clock_gettime(CLOCK_REALTIME, &host);
  EXPECT_LE(std::llabs(phone.tv_sec - host.tv_sec), 2);  // still a time, for who goes on
  EXPECT_EQ(plat::clockStep(1000000000), -1);
  EXPECT_EQ(plat::clockSet({1700000000, 0}), -1);
  EXPECT_EQ(plat::time(nullptr), static_cast<time_t>(-1));
  struct timespec at = {1700000000, 0};
  EXPECT_EQ(plat::clockFromHost(at, &phone), -1);
}

TEST(Clock, PinnedClockStandsStillAndMovesOnlyWhenSet) {
  kit::Root root;
  root.pinClock(1700000000);
  EXPECT_EQ(plat::time(nullptr), 1700000000);
  // A step moves the pinned value itself, from 1700000000 to 1700000005, and leaves it pinned.
  ASSERT_EQ(plat::clockStep(5LL * 1000000000), 0);
  EXPECT_EQ(plat::time(nullptr), 1700000005);
  ::usleep(20000);
  EXPECT_EQ(plat::time(nullptr), 1700000005);
  ASSERT_EQ(plat::clockPin(-1), 0);
  // After unpinning, the phone agrees with the host to within 2 s, so neither the pinned time nor
  // the 5 s step lives on as an offset.
  EXPECT_LE(std::llabs(plat::time(nullptr) - ::time(nullptr)), 2);
}

TEST(Clock, TimesBeyondWhatTheClockHoldsAreRefusedNotWrapped) {
  kit::Root root;
  root.pinClock(1700000000);
  errno = 0;
  // In nanoseconds this is about 2.5e20, beyond the 9.2e18 of a signed 64-bit count, while the
  // 3124137600 s used below come to about 3.1e18.
  EXPECT_EQ(plat::clockSet({253402300799, 0}), -1);  // 9999-12-31
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(plat::clockStep(INT64_MAX), -1);
  // The slew is in microseconds, so turning this one into nanoseconds would overflow even before
  // it is added to the time.
  EXPECT_EQ(plat::clockSlew(INT64_MAX / 10, nullptr), -1);
  EXPECT_EQ(plat::time(nullptr), 1700000000);
  ASSERT_EQ(plat::clockSet({3124137600, 0}), 0);     // 2069-01-01 still fits
  EXPECT_EQ(plat::time(nullptr), 3124137600);
  // A pin out of range, written by hand, leaves the clock running instead.
  root.write("/host/clock", "pin 99999999999999\n");
  EXPECT_LE(std::llabs(plat::time(nullptr) - ::time(nullptr)), 2);
}

TEST(Clock, TimeZoneValuesAreKeptBesideTheClock) {
  kit::Root root;
  // Starting from 7 and 7 shows that tzGet writes zeros itself when nothing has been set.
  plat::TimeZone tz = {7, 7};
  ASSERT_EQ(plat::tzGet(&tz), 0);
  EXPECT_EQ(tz.minuteswest, 0);
  EXPECT_EQ(tz.dsttime, 0);
  ASSERT_EQ(plat::tzSet({-60, 1}), 0);
  ASSERT_EQ(plat::tzGet(&tz), 0);
  EXPECT_EQ(tz.minuteswest, -60);
  EXPECT_EQ(tz.dsttime, 1);
  EXPECT_EQ(root.read("/host/timezone"), "-60 1\n");
  EXPECT_NE(root.read("/host/clock.log").find("timezone -60 1\n"), std::string::npos);
  root.write("/host/timezone", "garbage\n");
  EXPECT_EQ(plat::tzGet(&tz), -1);
}

TEST(Clock, HostStampsTakeThePhoneOffset) {
  kit::Root root;
  struct timespec host = {1700000000, 250000000};
  struct timespec phone;
  ASSERT_EQ(plat::clockStep(-40LL * 1000000000), 0);
  ASSERT_EQ(plat::clockFromHost(host, &phone), 0);
  // 1700000000.25 less 40 s is 1699999960.25. The half second allows for the offset being taken
  // from the running clock.
  EXPECT_NEAR(static_cast<double>(phone.tv_sec) + phone.tv_nsec / 1e9, 1699999960.25, 0.5);
  root.pinClock(1600000000);
  ASSERT_EQ(plat::clockFromHost(host, &phone), 0);
  // While the clock is pinned, each host stamp becomes the pinned time, whatever it was.
  EXPECT_EQ(phone.tv_sec, 1600000000);
}

TEST(NumberedCalls, RecordedAndAnsweredFromTheRoot) {
  kit::Root root;
  EXPECT_EQ(plat::zelcall(144, {0, 30}), 0);
  // The file is named after the call number and holds the return value and then errno. Call 144
  // above has no such file and returns 0.
  root.write("/host/calls/38", "-1 22\n");
  errno = 0;
  EXPECT_EQ(plat::zelcall(38, {2, 0xC0A80001}), -1);
  EXPECT_EQ(errno, 22);
  EXPECT_EQ(root.read("/host/calls.log"), "144 0x0 0x1e\n38 0x2 0xc0a80001\n");
}

TEST(NumberedCalls, CriticalSectionKeepsOtherThreadsOut) {
  std::atomic<bool> inside{false};
  plat::critEnter();
  std::thread other([&] {
    plat::critEnter();
    inside = true;
    plat::critLeave();
  });
  ::usleep(50 * 1000);
  EXPECT_FALSE(inside) << "another thread entered while the section was held";
  plat::critLeave();
  // Joining first makes sure the other thread has had its turn before the flag is read again.
  other.join();
  EXPECT_TRUE(inside);
}

// clock() counts real time, so a process that sleeps sees its ticks go on.
TEST(Clock, TicksCountRealTimeNotProcessorTime) {
  uint32_t before = plat::clockTicks();
  ::usleep(300 * 1000);
  // Unsigned subtraction gives the right difference even if the counter wraps between the two
  // readings.
  uint32_t elapsed = plat::clockTicks() - before;
  EXPECT_GE(elapsed, 29u);
  EXPECT_LE(elapsed, 300u);
}

}  // namespace
