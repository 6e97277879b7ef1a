// date as a user runs it, in a phone root whose clock is pinned, with TZ=UTC unless a
// case says otherwise. Expected times come from python's calendar. The test binary and
// everything it starts run without CAP_SYS_TIME, so nothing here can set the host clock.
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fixture.h"
#include "kit.h"

namespace {


constexpr time_t kNow = 1700000000;  // Tue Nov 14 22:13:20 2023 UTC
const std::string kUsage =
    "usage: date [-anu] [-d dst] [-r seconds] [-t west] [+format]\n"
    "            [[[[[[cc]yy]mm]dd]HH]MM[.SS]]\n";
const std::string kIllegal = "date: illegal time format\n" + kUsage;

class Date : public ::testing::Test {
 protected:
  void SetUp() override {
    hostBefore = ::time(nullptr);
    ASSERT_EQ(::prctl(PR_CAPBSET_READ, CAP_SYS_TIME, 0, 0, 0), 0) << "run with CAP_SYS_TIME dropped";
    root.pinClock(kNow);
  }
  void TearDown() override { EXPECT_LE(std::llabs(::time(nullptr) - hostBefore), 5) << "the host clock moved"; }

  // Epoch seconds of UTC calendar times, by python: "2023,11,14,12,30,0" per entry.
  std::vector<std::string> timegm(const std::vector<std::string>& fields) {
    std::string program = "import calendar\nfor t in [";
    for (const std::string& f : fields) program += "(" + f + "),";
    program += "]:\n    print(calendar.timegm(t))\n";
    std::string printed = kit::python(root, program);
    std::vector<std::string> out;
    std::istringstream in(printed);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

  kit::Root root;
  time_t hostBefore = 0;
};

TEST_F(Date, OperandsAreReadOverTodaysLocalTime) {
  struct Case {
    const char* operand;
    const char* calendar;  // the time it names, as year,month,day,hour,minute,second
  } cases[] = {
      {"1230", "2023,11,14,12,30,0"},
      {"1230.45", "2023,11,14,12,30,45"},
      {"1230.60", "2023,11,14,12,30,60"},  // seconds 60 and 61 are taken, and roll over
      {"1230.61", "2023,11,14,12,30,61"},
      {"05", "2023,11,14,22,5,0"},
      {"150930", "2023,11,15,9,30,0"},
      {"11150930", "2023,11,15,9,30,0"},
      {"7001010000", "1970,1,1,0,0,0"},  // a two-digit year from 69 on is 19yy, below it 20yy
      {"6801010000", "2068,1,1,0,0,0"},
      {"6912312359", "1969,12,31,23,59,0"},
      {"202401020304", "2024,1,2,3,4,0"},
      {"199912312359.59", "1999,12,31,23,59,59"},
      {"02311200", "2023,2,31,12,0,0"},  // no such day: the C library moves it on
      {"190001010000", "1900,1,1,0,0,0"},
      {"12312359.59", "2023,12,31,23,59,59"},
  };
  std::vector<std::string> fields;
  for (const Case& c : cases) fields.push_back(c.calendar);
  std::vector<std::string> want = timegm(fields);
  ASSERT_EQ(want.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].operand);
    // -a reads and checks the operand and prints it, but moves nothing.
    kit::Result r = root.run({"date", "-a", cases[i].operand, "+%s"});
    EXPECT_EQ(r.out, want[i] + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(root.read("/host/clock"), "pin " + std::to_string(kNow) + "\n");
}

TEST_F(Date, IllegalOperandsPrintTheUsageAndChangeNothing) {
  for (const char* operand : {"1234.5", "12a4", "1360", "2430", "123", "1234567890123", ".30", "12.34.56",
                              "0001000000", "0132000000", "1230.62", "1230.", "12 30", "",
                              "0101000070"}) {  // yymmddHHMM: day 00 is none
    SCOPED_TRACE(std::string("'") + operand + "'");
    kit::Result r = root.run({"date", operand});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kIllegal);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(root.read("/host/clock"), "pin " + std::to_string(kNow) + "\n");
  EXPECT_FALSE(root.exists("/host/clock.log"));
}

TEST_F(Date, PrintsInTheFormatAndZoneAsked) {
  std::string tooLong = "+" + std::string(600, 'x') + "%c";
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string out, err;
    int status;
  } cases[] = {
      {{"date"}, {}, "Tue Nov 14 22:13:20 UTC 2023\n", "", 0},
      {{"date", "+%Y"}, {}, "2023\n", "", 0},
      {{"date", "-n", "+%H:%M"}, {}, "22:13\n", "", 0},
      {{"date", "-r", "0"}, {}, "Thu Jan 01 00:00:00 UTC 1970\n", "", 0},
      {{"date", "-r", "0"}, {"TZ=EST5"}, "Wed Dec 31 19:00:00 EST 1969\n", "", 0},
      {{"date", "-u", "-r", "0"}, {"TZ=EST5"}, "Thu Jan 01 00:00:00 GMT 1970\n", "", 0},
      {{"date", "-u"}, {"TZ=EST5"}, "Tue Nov 14 22:13:20 GMT 2023\n", "", 0},
      {{"date", "-r", "86400", "+%s %j"}, {}, "86400 002\n", "", 0},
      {{"date", "-r", "-1", "+%s"}, {}, "-1\n", "", 0},
      {{"date", "+"}, {}, "\n", "", 0},                   // nothing to print: an empty line
      {{"date", "+%p" + std::string(1100, 'y')}, {}, "\n", "", 0},  // does not fit: the same
      {{"date", tooLong}, {}, std::string(600, 'x') + "Tue Nov 14 22:13:20 2023\n", "", 0},
      {{"date", "+%Y", "+%H"}, {}, "", kIllegal, 1},      // after a format comes a time
      {{"date", "-t", "-60"}, {}, "", kUsage, 1},
      {{"date", "-t", "x"}, {}, "", kUsage, 1},
      {{"date", "-x"}, {}, "", "date: illegal option -- x\n" + kUsage, 1},
      {{"date", "-r"}, {}, "", "date: option requires an argument -- r\n" + kUsage, 1},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.argv) what += a.substr(0, 20) + " ";
    SCOPED_TRACE(what);
    kit::RunOpts opts;
    opts.env = c.env;
    kit::Result r = root.run(c.argv, opts);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST_F(Date, SettingMovesOnlyThePhonesClock) {
  std::vector<std::string> want = timegm({"2023,11,14,12,30,0", "2023,11,14,12,30,45", "2068,1,1,0,0,0"});
  ASSERT_EQ(want.size(), 3u);
  kit::Result r = root.run({"date", "1230"});
  EXPECT_EQ(r.out, "Tue Nov 14 12:30:00 UTC 2023\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(root.read("/host/clock"), "pin " + want[0] + "\n");
  EXPECT_EQ(root.run({"date", "+%s"}).out, want[0] + "\n");

  // A format before or after the time prints the new time in it.
  EXPECT_EQ(root.run({"date", "1230.45", "+%H:%M:%S"}).out, "12:30:45\n");
  EXPECT_EQ(root.read("/host/clock"), "pin " + want[1] + "\n");
  EXPECT_EQ(root.run({"date", "+%Y", "6801010000"}).out, "2068\n");
  EXPECT_EQ(root.read("/host/clock"), "pin " + want[2] + "\n");
  std::string log = root.read("/host/clock.log");
  EXPECT_EQ(log, "set " + want[0] + ".000000000\nset " + want[1] + ".000000000\nset " + want[2] + ".000000000\n");

  // A year the clock cannot hold is refused by the clock, and said so.
  r = root.run({"date", "999912312359"});
  EXPECT_EQ(r.err, "date: settimeofday: Invalid argument\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(root.read("/host/clock"), "pin " + want[2] + "\n");
}

TEST_F(Date, TimeZoneValuesAreSetOnlyWhenGiven) {
  EXPECT_EQ(root.run({"date", "-d", "0", "-t", "0", "+%Y"}).out, "2023\n");
  EXPECT_FALSE(root.exists("/host/timezone"));
  EXPECT_EQ(root.run({"date", "-t", "60", "-d", "yes", "+%Y"}).status, 0);  // atoi("yes") is 0
  EXPECT_EQ(root.read("/host/timezone"), "60 0\n");
  EXPECT_EQ(root.run({"date", "-d", "2", "+%H"}).out, "22\n");  // the output's zone stays TZ's
  EXPECT_EQ(root.read("/host/timezone"), "0 1\n");
  EXPECT_EQ(root.run({"date", "-t", "300", "-d", "1", "-r", "0", "+%s"}).out, "0\n");
  EXPECT_EQ(root.read("/host/timezone"), "300 1\n");
  EXPECT_EQ(root.read("/host/clock"), "pin " + std::to_string(kNow) + "\n");
}

TEST_F(Date, ATerminationSignalWaitsUntilTheSettingIsWritten) {
  std::vector<std::string> want = timegm({"2023,11,14,12,30,0"});
  ASSERT_EQ(want.size(), 1u);
  struct Case {
    std::vector<std::string> argv;
    std::string file, record, logLine;
  } cases[] = {
      {{"date", "1230"}, "/host/clock", "pin " + want[0] + "\n", "set " + want[0] + ".000000000\n"},
      {{"date", "-t", "60", "+%s"}, "/host/timezone", "60 0\n", "timezone 60 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The log line that completes a setting goes to a fifo no one reads yet: date is
    // stopped there, its record written, when the signal comes.
    root.remove("/host/clock.log");
    ASSERT_EQ(::mkfifo(root.host("/host/clock.log").c_str(), 0600), 0);
    std::unique_ptr<kit::Proc> proc = root.spawn(c.argv);
    for (int i = 0; i < 500 && !(root.exists(c.file) && root.read(c.file) == c.record); ++i) ::usleep(10000);
    ASSERT_EQ(root.read(c.file), c.record);
    ::usleep(100000);
    proc->kill(SIGTERM);
    ::usleep(100000);
    int fd = ::open(root.host("/host/clock.log").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(proc->wait(), -1);  // the signal ends it, once the setting is whole
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), c.logLine);
    root.remove("/host/clock.log");
  }
}

}  // namespace
