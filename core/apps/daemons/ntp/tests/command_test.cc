// The command socket of the running daemon (-d: no NTP, commands only).
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>

#include "daemon_rig.h"
#include "command.h"
#include "plat/clock.h"
#include "plat/trace.h"
#include "zel/trchelp.h"

namespace {

using rig::record;
using rig::word;

// Each test gets a phone root and a daemon of its own, so neither the trace log nor the clock
// state carries over to the next test. Where no answer is expected, ask() gets a short wait and
// returns an empty string when it runs out.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The daemon reads its trace settings at start, so the file must exist before the spawn.
    rig::traceEverything(root);
    ntp = root.spawn({"ntp", "-d"});
    ASSERT_TRUE(client.waitReady());
  }
  void TearDown() override {
    // Every test also checks the end: whatever it sent before, SIGTERM must still lead to exit
    // status 0.
    ntp->kill(SIGTERM);
    EXPECT_EQ(ntp->wait(), 0);
  }
  // Declared first because client keeps a reference to it; members are destroyed in reverse order,
  // so the root outlives the client and the process handle.
  kit::Root root;
  std::unique_ptr<kit::Proc> ntp;
  rig::CmdClient client{root};
};

TEST_F(Commands, QueryBeforeAnyTimeIsFreeRunning) {
  std::string reply = client.ask(record("i", "2"));
  ASSERT_EQ(reply.size(), 132u);
  // The reply repeats the code at offset 0, followed by the clock state at 4 and the server
  // address at 8.
  EXPECT_EQ(word(reply, 0), 2);
  EXPECT_EQ(word(reply, 4), 0);
  EXPECT_EQ(word(reply, 8), 0);
  rig::waitLog(root, "Cmd: QUERY state[0] server[0]");
  EXPECT_FALSE(root.exists("/host/calls.log") && root.read("/host/calls.log").find("0x108c") != std::string::npos);
}

TEST_F(Commands, SetTimeSetsThePhoneClockWhileNoServerIsInUse) {
  // The time to set is the word at 8 and the process to notify the word at 12. The reply holds the
  // resulting state at 4, where the request had 0.
  std::string reply = client.ask(record("iiii", "1, 0, 1800000000, 4242"));
  EXPECT_EQ(word(reply, 4), 1);
  EXPECT_EQ(word(reply, 8), 1800000000);
  EXPECT_EQ(word(reply, 12), 4242);
  EXPECT_NEAR(static_cast<double>(plat::time(nullptr)), 1800000000.0, 5.0);
  // The offset behind this message is kept so that the wait for the second SET_TIME line searches
  // only what follows it.
  size_t at = rig::waitLog(root, "Now using non-NTP clock reference.");
  rig::waitLog(root, "Cmd: SET_TIME state[1] notify[4242]");
  EXPECT_NE(root.read("/host/clock.log").find("set 1800000000."), std::string::npos);

  reply = client.ask(record("iiii", "1, 0, 1700000000, 0"));
  EXPECT_EQ(word(reply, 4), 1);
  EXPECT_NEAR(static_cast<double>(plat::time(nullptr)), 1700000000.0, 5.0) << "set again";
  rig::waitLog(root, "Cmd: SET_TIME state[1] notify[0]", 5000, at);
  // Going from state 1 to state 1 is no transition, so the clock is set a second time but the
  // message count stays at one.
  EXPECT_EQ(rig::countIn(root.read("/var/log/trace.log"), "Now using non-NTP"), 1) << "no second message";
  reply = client.ask(record("i", "2"));
  EXPECT_EQ(word(reply, 4), 1);
  EXPECT_EQ(word(reply, 8), 0);
}

TEST_F(Commands, SetTimeOnAClockThatCannotBeSetIsNotReportedAsApplied) {
  // A folder where the clock's state file should be: the clock can be neither read nor set.
  root.remove("/host/clock");
  std::filesystem::create_directory(root.host("/host/clock"));
  std::string reply = client.ask(record("iiii", "1, 0, 1800000000, 4242"));
  ASSERT_EQ(reply.size(), 132u);
  EXPECT_EQ(word(reply, 4), 0) << "still free-running";
  // Compared with the host's time, since the phone clock cannot be read here. Finding 1800000000
  // in this word would tell the client that its time had been applied.
  EXPECT_NEAR(static_cast<double>(word(reply, 8)), static_cast<double>(::time(nullptr)), 5.0)
      << "the current time, as for a time not applied";
  rig::waitLog(root, "Cmd: SET_TIME failed: ");
  rig::waitLog(root, "Cmd: SET_TIME state[0] notify[4242]");
  EXPECT_EQ(root.read("/var/log/trace.log").find("Now using non-NTP"), std::string::npos);
  EXPECT_EQ(word(client.ask(record("i", "2")), 4), 0);
}

TEST_F(Commands, ServerWritesTheServerFileAndAnswersNothing) {
  EXPECT_EQ(client.ask(record("iII", "3, 0x0A000005, 0xC0A80001"), 500), "");
  rig::waitLog(root, "Cmd: SERVER file[/tmp/ntp.conf]");
  EXPECT_EQ(root.read("/tmp/ntp.conf"),
            "#### Auto-generated NTP config via SERVER cmd #####\n#\n\nserver 10.0.0.5 prefer\nserver 192.168.0.1\n");
  // A primary of 0 keeps the path it had.
  root.remove("/tmp/ntp.conf");
  // The second command logs the same text as the first, so the wait has to start at the present
  // end of the log or it would find the old line.
  size_t before = root.read("/var/log/trace.log").size();
  EXPECT_EQ(client.ask(record("iII", "3, 0, 0"), 500), "");
  rig::waitLog(root, "Cmd: SERVER file[/tmp/ntp.conf]", 5000, before);
  EXPECT_FALSE(root.exists("/tmp/ntp.conf"));
}

TEST_F(Commands, ConfigNamesTheFileAndRefusesAPathThatWouldBeCut) {
  std::string path = "/usr/local/etc/other.conf";
  std::string rec = record("i", "5");
  // The record is zero-filled up to 132 bytes, so the copied path is followed by its ending zero.
  std::copy(path.begin(), path.end(), rec.begin() + 4);
  EXPECT_EQ(client.ask(rec, 500), "");
  rig::waitLog(root, "Cmd: CONFIG file[/usr/local/etc/other.conf]");
  // A datagram that ends with the path: nothing is missing, nothing cut.
  EXPECT_EQ(client.ask(kit::py("struct.pack(\">i\", 5)") + "/usr/local/etc/short.conf", 500), "");
  rig::waitLog(root, "Cmd: CONFIG file[/usr/local/etc/short.conf]");

  std::string longRec = record("i", "5");
  // The path field is 132 - 4 = 128 bytes, one more than the longest path that leaves room for an
  // ending zero. A cut path could name a different file, hence the refusal.
  std::fill(longRec.begin() + 4, longRec.end(), 'a');  // 128 characters, no end
  EXPECT_EQ(client.ask(longRec, 500), "");
  rig::waitLog(root, "Cmd: CONFIG path missing or longer than 127 characters");
  EXPECT_EQ(root.read("/var/log/trace.log").find("CONFIG file[aaaa"), std::string::npos);
}

TEST_F(Commands, ARecordWithoutItsFieldsIsRefused) {
  // SET_TIME without its time and process: nothing set, no answer.
  std::string shortSet = kit::py("struct.pack(\">ii\", 1, 0)");
  EXPECT_EQ(client.ask(shortSet, 500), "");
  rig::waitLog(root, "Cmd: short record code[1] size[8]");
  EXPECT_EQ(client.ask(record("i", "2")).size(), 132u);
  EXPECT_EQ(word(client.ask(record("i", "2")), 4), 0) << "the state did not move";
  // The explicit length keeps both zero bytes, which a plain literal would lose. Two bytes cannot
  // hold the four-byte code, so the trace shows -1 for it.
  EXPECT_EQ(client.ask(std::string("\0\0", 2), 500), "");
  rig::waitLog(root, "Cmd: short record code[-1] size[2]");
}

TEST_F(Commands, UnknownCodesAreTracedAndNotAnswered) {
  EXPECT_EQ(client.ask(record("i", "9"), 500), "");
  rig::waitLog(root, "unknown command code = 9");
  EXPECT_EQ(client.ask(record("i", "2")).size(), 132u) << "the socket still serves";
}

TEST_F(Commands, TwelveEmptyDatagramsInARowRebuildTheSocket) {
  // An empty datagram is a valid send on this kind of socket and arrives as a receive of length 0.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(client.ask("", 50), "");
  EXPECT_EQ(word(client.ask(record("i", "2")), 0), 2) << "eleven are not yet persistent";
  for (int i = 0; i < 12; ++i) EXPECT_EQ(client.ask("", 50), "");
  rig::waitLog(root, "Severely errored cmd socket; Restarting...");
  EXPECT_EQ(rig::countIn(root.read("/var/log/trace.log"), "Severely errored"), 1);
  // ask() addresses the socket by its path on each send, so the same client reaches the rebuilt
  // one without reconnecting.
  std::string reply = client.ask(record("i", "2"));
  EXPECT_EQ(reply.size(), 132u) << "the new socket serves";
  struct stat st;
  ASSERT_EQ(::stat(root.host("/usr/tmp/ntpcmd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Commands, TheSocketIsTheDaemonUsersOnly) {
  struct stat st;
  ASSERT_EQ(::stat(root.host("/usr/tmp/ntpcmd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Another user cannot send to it.
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user id is given up, the process may no longer change its
    // group. Exit status 2 marks a failed switch, so it cannot pass for a refused send.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un to = rig::CmdClient::address(root.host("/usr/tmp/ntpcmd"));
    std::string rec(132, '\0');
    // Byte 3 is the low byte of the big-endian code, which makes this a valid QUERY; only the
    // socket's permissions can be the reason for the EACCES expected below.
    rec[3] = 2;
    ssize_t n = ::sendto(fd, rec.data(), rec.size(), 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    ::_exit(n < 0 && errno == EACCES ? 0 : 1);
  }
  // If waitpid fails, the -1 stays and WIFEXITED is false for it, so the test fails instead of
  // reading a status that was not delivered.
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Program, OptionsAndUsage) {
  kit::Root root;
  const std::string usage =
      "usage: ntp [-dv][-f <file>]\n\t -d        --> disable NTP network protocol\n"
      "\t -f <file> --> filepath of NTP config file\n\t -v        --> verbose (enable all traces)\n";
  kit::Result r = root.run({"ntp", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, usage);
  r = root.run({"ntp", "-x"});
  // A bad option gives status 1 with its message on stderr, while the usage text still goes to
  // stdout, as it does for -h.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ntp: illegal option -- x\n");
  EXPECT_EQ(r.out, usage);
  r = root.run({"ntp", "-f"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ntp: option requires an argument -- f\n");
  EXPECT_EQ(r.out, usage);
  EXPECT_FALSE(root.exists("/usr/tmp/ntpcmd")) << "nothing started";
}

TEST(Program, TerminationSignalsEndItWithStatusZero) {
  for (int sig : {SIGTERM, SIGINT}) {
    kit::Root root;
    rig::traceEverything(root);
    auto ntp = root.spawn({"ntp", "-d"});
    rig::CmdClient client(root);
    ASSERT_TRUE(client.waitReady());
    ntp->kill(sig);
    EXPECT_EQ(ntp->wait(), 0);
    // The log shows the phone's signal numbers, not the host's: SIGTERM is 23 and SIGINT is 12.
    rig::waitLog(root, sig == SIGTERM ? "Signal 'Terminated'[23] received" : "Signal 'Interrupt'[12] received");
    rig::waitLog(root, "] ver 3.0 (0.3)");
  }
}

}  // namespace

namespace {

// The command socket's wait ends at the next full hour of the phone clock; an idle one
// writes the time of day first.
struct HourRow {
  time_t now;
  // Passed on to hourTimeout: 0 lets it write the time of day, 1 suppresses that.
  int quiet;
  long long waitUs;
  bool stamp;
};
// 1800000000 is 500000 * 3600, a full hour; 1800003599 is 3599 s into it, which leaves 1 s or
// 1000000 us.
const HourRow kHours[] = {
    {1800000000, 0, 3600000000LL, true},   // on the hour: a whole hour
    {1800001800, 1, 1800000000LL, false},  // half past, after input: no stamp
    {1800003599, 0, 1000000LL, true},      // a second before the hour
};

TEST(CommandSocket, WaitsUntilTheNextFullHour) {
  for (const HourRow& row : kHours) {
    SCOPED_TRACE(row.now);
    kit::Root root;
    rig::traceEverything(root);
    zel::settrctrace(0xFFFF);
    zel::settrcseverity(zel::LOG_DEBUG);
    root.pinClock(row.now);
    // Starts with values that are no valid wait, so a call that leaves the structure alone fails
    // the sum below.
    struct timeval tv = {-1, -1};
    ntp::hourTimeout(&tv, row.quiet);
    EXPECT_EQ(static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec, row.waitUs);
    // The sum alone would also accept 0 s and 3600000000 us; the microseconds must stay below one
    // second.
    EXPECT_LT(tv.tv_usec, 1000000);
    std::string log = root.exists("/var/log/trace.log") ? root.read("/var/log/trace.log") : "";
    // The stamp counts as written only if the log has both the priority and a line ending in the
    // pinned clock's year, 2027.
    EXPECT_EQ(log.find("0x80000000") != std::string::npos && log.find(" 2027\n") != std::string::npos, row.stamp)
        << log;
  }
}

}  // namespace
