// The fetch engine through the daemon: the variant asked for, the servers tried, the
// statuses, the verification, with a scripted transfer program at /sbin/tftpd and the
// inetd and secd stand-ins answering.
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <unistd.h>
#include <string>
#include <vector>

#include "plat/signals.h"
#include "quorlin_fixture.h"

namespace {

using qtest::Daemon;

const char kOne[] = "state 4\ntftp_addr 127.0.0.1\n";
const char kTwo[] = "state 4\ntftp_addr 127.0.0.1 127.0.0.2\n";

// Gives the line recorded for one run of the transfer program. The table loop cuts the server back
// out of it by position, so the prefix must stay five characters long.
std::string call(const char* server, const std::string& src, const std::string& dst) {
  return std::string("5 -s ") + server + " " + src + " " + dst + " 0";
}

// One request to a freshly started daemon, with the scripts it runs under and everything it should
// leave behind.
struct FetchCase {
  const char* what;
  // The DHCP information inetd hands out. It decides which servers are in the list and in what
  // order they are tried.
  const char* dhcp;
  const char* secd;     // "" runs no security daemon
  // One line for each transfer attempt, in order: a number is the exit status of that run, and
  // "kill" makes it end by a signal.
  const char* plan;
  std::string src, dst;
  unsigned secure;
  // The final status word. Values from 0x100 up are a verification result added to kVfyFailBase.
  uint32_t status;
  // The name in the reply, which is the variant really fetched and so may be longer than src.
  std::string replySrc;
  // Compared whole and in order, so an empty list demands that no transfer was started.
  std::vector<std::string> calls;
  std::string verify;   // what secd's record of the VERIFY_FILE request holds, "" for none
};

// The name field is 255 bytes with its terminator. 250 + 4 for ".sgn" + 1 fills it exactly, and
// one more character no longer fits.
const std::string kLong250(250, 'n');
// The same limit for the longer suffix: 246 + 8 for ".enc.sgn" + 1 = 255.
const std::string kLong246(246, 'e');
// 135 characters: it fits the record and is fetched, but is too long for the request to secd.
const std::string kLongDst = "/tmp/" + std::string(130, 'd');

// Secure 1 asks for the .sgn variant and 2 for .enc.sgn, while a list without a secure server
// falls back to the plain name with status 20. Statuses 10 and 11 move on to the next server, and
// the last one's status is reported when all of them time out: 10 then 11 gives 11. A verdict of
// 13 is expected as 0x10D, and a file that could not be put to secd as 0x101.
const FetchCase kFetches[] = {
    {"plain file", kOne, "lookup * NONSECURE\n", "0\n", "a.cnf", "/tmp/a.cnf", 0, 0, "a.cnf",
     {call("127.0.0.1", "a.cnf", "/tmp/a.cnf")}, ""},
    {"signed file verified", kOne, "lookup * SECURE\nverify * VFY_SUCCESS\n", "0\n", "a.cnf", "/tmp/a.cnf", 1, 0,
     "a.cnf.sgn", {call("127.0.0.1", "a.cnf.sgn", "/tmp/a.cnf")}, "path /tmp/a.cnf name a.cnf.sgn encr 0 "},
    {"encrypted file that fails verification", kOne, "lookup * SECURE\nverify * VFY_FAILED\n", "0\n", "a.cnf",
     "/tmp/a.cnf", 2, 0x10D, "a.cnf.enc.sgn", {call("127.0.0.1", "a.cnf.enc.sgn", "/tmp/a.cnf")},
     "path /tmp/a.cnf name a.cnf.enc.sgn encr 1 "},
    {"encrypted file decrypted", kOne, "lookup * SECURE\nverify * VFY_DECR_SUCCESS\n", "0\n", "a.cnf", "/tmp/a.cnf",
     2, 0, "a.cnf.enc.sgn", {call("127.0.0.1", "a.cnf.enc.sgn", "/tmp/a.cnf")}, "name a.cnf.enc.sgn encr 1 "},
    {"secure 3 fetches the plain file unverified", kOne, "lookup * SECURE\n", "0\n", "a.cnf", "/tmp/a.cnf", 3, 0,
     "a.cnf", {call("127.0.0.1", "a.cnf", "/tmp/a.cnf")}, ""},
    {"a secure file from a non-secure server", kOne, "lookup * NONSECURE\n", "0\n", "a.cnf", "/tmp/a.cnf", 1, 20,
     "a.cnf", {call("127.0.0.1", "a.cnf", "/tmp/a.cnf")}, ""},
    {"one secure server makes the list secure", kTwo, "lookup 127.0.0.1 NONSECURE\nlookup * SECURE\nverify * VFY_SUCCESS\n", "0\n",
     "a.cnf", "/tmp/a.cnf", 1, 0, "a.cnf.sgn", {call("127.0.0.1", "a.cnf.sgn", "/tmp/a.cnf")}, "name a.cnf.sgn "},
    {"a server unknown to secd is not tried", kTwo, "lookup 127.0.0.2 SECURE\nlookup * NOT_FOUND\nverify * VFY_SUCCESS\n", "0\n", "a.cnf",
     "/tmp/a.cnf", 1, 0, "a.cnf.sgn", {call("127.0.0.2", "a.cnf.sgn", "/tmp/a.cnf")}, "name a.cnf.sgn "},
    {"no secd: the plain file", kTwo, "", "0\n", "a.cnf", "/tmp/a.cnf", 1, 20, "a.cnf",
     {call("127.0.0.1", "a.cnf", "/tmp/a.cnf")}, ""},
    {"no server configured", "state 4\n", "lookup * SECURE\n", "0\n", "a.cnf", "/tmp/a.cnf", 0, 17, "a.cnf", {}, ""},
    {"no server known to secd", kTwo, "lookup * NOT_FOUND\n", "0\n", "a.cnf", "/tmp/a.cnf", 0, 18, "a.cnf", {}, ""},
    {"a missing file is final", kTwo, "lookup * NONSECURE\n", "2\n", "a.cnf", "/tmp/a.cnf", 0, 2, "a.cnf",
     {call("127.0.0.1", "a.cnf", "/tmp/a.cnf")}, ""},
    {"any other status is final", kTwo, "lookup * NONSECURE\n", "3\n", "a.cnf", "/tmp/a.cnf", 0, 3, "a.cnf",
     {call("127.0.0.1", "a.cnf", "/tmp/a.cnf")}, ""},
    {"a transfer ended by a signal", kOne, "lookup * NONSECURE\n", "kill\n", "a.cnf", "/tmp/a.cnf", 0, 12, "a.cnf",
     {call("127.0.0.1", "a.cnf", "/tmp/a.cnf")}, ""},
    {"a time-out moves on to the next server", kTwo, "lookup * NONSECURE\n", "10\n0\n", "a.cnf", "/tmp/a.cnf", 0, 0,
     "a.cnf", {call("127.0.0.1", "a.cnf", "/tmp/a.cnf"), call("127.0.0.2", "a.cnf", "/tmp/a.cnf")}, ""},
    {"both servers time out", kTwo, "lookup * NONSECURE\n", "10\n11\n", "a.cnf", "/tmp/a.cnf", 0, 11, "a.cnf",
     {call("127.0.0.1", "a.cnf", "/tmp/a.cnf"), call("127.0.0.2", "a.cnf", "/tmp/a.cnf")}, ""},
    {"a path secd cannot take", kOne, "lookup * SECURE\n", "0\n", "a.cnf", kLongDst, 1, 0x101, "a.cnf.sgn",
     {call("127.0.0.1", "a.cnf.sgn", kLongDst)}, ""},
    // Fetched, but a name that long is more than secd's request can carry.
    {"250 characters take .sgn", kOne, "lookup * SECURE\n", "0\n", kLong250, "/tmp/n", 1, 0x101, kLong250 + ".sgn",
     {call("127.0.0.1", kLong250 + ".sgn", "/tmp/n")}, ""},
    {"251 characters have no room for .sgn", kOne, "lookup * SECURE\n", "0\n", kLong250 + "x", "/tmp/n", 1, 9,
     kLong250 + "x", {}, ""},
    {"246 characters take .enc.sgn", kOne, "lookup * SECURE\n", "0\n", kLong246, "/tmp/e", 2, 0x101, kLong246 + ".enc.sgn",
     {call("127.0.0.1", kLong246 + ".enc.sgn", "/tmp/e")}, ""},
    {"247 characters have no room for .enc.sgn", kOne, "lookup * SECURE\n", "0\n", kLong246 + "x", "/tmp/e", 2, 9,
     kLong246 + "x", {}, ""},
    {"a long name is fine for a plain file", kOne, "lookup * SECURE\n", "0\n", kLong250 + "xxxx", "/tmp/p", 0, 0,
     kLong250 + "xxxx", {call("127.0.0.1", kLong250 + "xxxx", "/tmp/p")}, ""},
};

TEST(QuorlinFetch, VariantsServersAndStatuses) {
  for (const FetchCase& c : kFetches) {
    SCOPED_TRACE(c.what);
    // A new daemon for each case, since a server marked by a time-out would otherwise be passed
    // over in the next one.
    Daemon d(c.dhcp, c.secd, c.plan);
    d.startQuorlin();
    std::string r = d.ask(qtest::request(c.src, c.dst, c.secure));
    // A reply carries as many bytes as the request had, here a full record.
    ASSERT_EQ(r.size(), 548u);
    EXPECT_EQ(qtest::statusOf(r), c.status);
    EXPECT_EQ(qtest::srcFileOf(r), c.replySrc);
    EXPECT_EQ(d.calls(), c.calls);
    std::string secdLog = d.root.read("/var/log/secd.log");
    if (c.verify.empty()) {
      // Also covers the names and paths too long for secd: they must be turned down before any
      // request reaches it.
      EXPECT_EQ(secdLog.find("VERIFY_FILE"), std::string::npos) << secdLog;
    } else {
      EXPECT_NE(secdLog.find(c.verify), std::string::npos) << secdLog;
    }
    // Verification comes after the transfer, so with these statuses the file has arrived, and it
    // stays in place even when its verification failed. Such cases need at least one expected
    // call, because back() is taken below.
    if (c.status == 0 || c.status >= 0x100) {
      const std::string& sent = c.calls.back();
      // Skips the five characters of "5 -s " and takes nine, the length of both loopback addresses
      // used in the table.
      std::string server = sent.substr(5, 9);
      // srcFile starts at byte 36 of the record and runs to its terminator. The scripted program
      // writes the server and the name it was asked for, so this ties the contents to the last
      // attempt.
      EXPECT_EQ(d.root.read(c.dst), "from " + server + ": " + r.substr(36, r.find('\0', 36) - 36) + "\n");
    }
  }
}

TEST(QuorlinFetch, UnterminatedNamesAreRefused) {
  Daemon d(kOne, "lookup * NONSECURE\n");
  d.startQuorlin();
  // Each string holds two byte-string expressions, first the source and then the destination. 255
  // characters fill a field and leave no room for the terminator, once in each name.
  for (const char* fields : {"b\"s\" * 255, b\"/tmp/x\"", "b\"x\", b\"d\" * 255"}) {
    SCOPED_TRACE(fields);
    // Splits at ", b": the first part ends before the comma, and the second starts two characters
    // later to keep its b.
    std::string rec = qtest::record(1, 1, 0, 0, std::string(fields).substr(0, std::string(fields).find(", b")),
                                    std::string(fields).substr(std::string(fields).find(", b") + 2));
    std::string r = d.ask(rec);
    EXPECT_EQ(qtest::statusOf(r), 9u);
    // The record comes back as it came, its names untouched.
    EXPECT_EQ(r.substr(20), rec.substr(20));
  }
  EXPECT_TRUE(d.calls().empty());
  EXPECT_TRUE(d.traced("refused - srcFile or dstFile not terminated"));
}

TEST(QuorlinFetch, ATimedOutServerStaysMarkedUntilSignal28OrAFullSuccess) {
  // Four attempts over three requests: 11 and 1 for the first, 1 for the second, 0 for the third.
  Daemon d(kTwo, "lookup * NONSECURE\n", "11\n1\n1\n0\n");
  d.startQuorlin();
  // The first server times out, the second answers finally: the first is marked.
  EXPECT_EQ(qtest::statusOf(d.ask(qtest::request("a", "/tmp/a"))), 1u);
  // So the next request goes to the second alone.
  EXPECT_EQ(qtest::statusOf(d.ask(qtest::request("b", "/tmp/b"))), 1u);
  std::vector<std::string> want = {call("127.0.0.1", "a", "/tmp/a"), call("127.0.0.2", "a", "/tmp/a"),
                                   call("127.0.0.2", "b", "/tmp/b")};
  EXPECT_EQ(d.calls(), want);
  // A network change makes every server usable again.
  ASSERT_EQ(::kill(d.quorlinPid(), plat::toHostSignal(plat::ZSIGIPCFG)), 0);
  // The marks are cleared right after this line is traced and before the daemon receives again, so
  // the next request cannot meet the old ones.
  EXPECT_TRUE(d.traced("quorlin: SIGIPCFG received... "));
  EXPECT_EQ(qtest::statusOf(d.ask(qtest::request("c", "/tmp/c"))), 0u);
  // With the mark gone the walk starts at the head of the list again.
  want.push_back(call("127.0.0.1", "c", "/tmp/c"));
  EXPECT_EQ(d.calls(), want);
}

TEST(QuorlinFetch, EveryServerMarkedMeansNothingIsTried) {
  // The 11 marks the first server, and the final 1 from the second ends the request without
  // clearing that mark.
  Daemon d(kTwo, "lookup * NONSECURE\n", "11\n1\n");
  d.startQuorlin();
  EXPECT_EQ(qtest::statusOf(d.ask(qtest::request("a", "/tmp/a"))), 1u);
  // inetd starts afresh naming only the marked server: no network change is signalled.
  d.stopInetd();
  // The list is rebuilt from this on the next request, but rebuilding does not touch
  // tftpListAvail, so its one entry is still marked.
  d.startInetd(kOne);
  EXPECT_EQ(qtest::statusOf(d.ask(qtest::request("b", "/tmp/b"))), 5u);
  // Both calls belong to the first request.
  EXPECT_EQ(d.calls().size(), 2u);
}

TEST(QuorlinFetch, DiskFullGivesAnInterimReplyThenRetries) {
  using Clock = std::chrono::steady_clock;
  {
    SCOPED_TRACE("one server: retried after 4 seconds");
    Daemon d(kOne, "lookup * NONSECURE\n", "4\n0\n");
    d.startQuorlin();
    d.send(qtest::request("a", "/tmp/a"));
    std::string interim = d.reply();
    // Started once the interim reply is in, slightly after the daemon began its pause, which is
    // why 3.5 seconds are accepted for a pause of 4.
    auto at = Clock::now();
    EXPECT_EQ(qtest::statusOf(interim), 4u);
    std::string last = d.reply();
    EXPECT_GE(Clock::now() - at, std::chrono::milliseconds(3500));
    EXPECT_EQ(qtest::statusOf(last), 0u);
    EXPECT_EQ(d.calls(), (std::vector<std::string>{call("127.0.0.1", "a", "/tmp/a"), call("127.0.0.1", "a", "/tmp/a")}));
    EXPECT_TRUE(d.traced("quorlin: disk full... only 1 server "));
  }
  {
    SCOPED_TRACE("two servers: the next one at once");
    Daemon d(kTwo, "lookup * NONSECURE\n", "4\n0\n");
    d.startQuorlin();
    d.send(qtest::request("a", "/tmp/a"));
    EXPECT_EQ(qtest::statusOf(d.reply()), 4u);
    // The limit is shorter than the 4-second pause, so a daemon that slept before trying the
    // second server would fail here.
    EXPECT_EQ(qtest::statusOf(d.reply(3000)), 0u);
    EXPECT_EQ(d.calls(), (std::vector<std::string>{call("127.0.0.1", "a", "/tmp/a"), call("127.0.0.2", "a", "/tmp/a")}));
  }
  {
    SCOPED_TRACE("block 0: served, never answered");
    Daemon d(kTwo, "lookup * NONSECURE\n", "4\n0\n");
    d.startQuorlin();
    // The last argument is the block word. With 0 neither the interim nor the final status may be
    // sent.
    d.send(qtest::request("a", "/tmp/a", 0, 0));
    // No reply will tell when the fetch is done, so the destination file is watched for up to 5
    // seconds.
    for (int i = 0; i < 500 && d.root.read("/tmp/a").empty(); ++i) ::usleep(10000);
    EXPECT_EQ(d.root.read("/tmp/a"), "from 127.0.0.2: a\n");
    EXPECT_EQ(d.reply(500), "");
  }
}

TEST(QuorlinFetch, TheTransferProgramMissingOrNotRunnable) {
  // First without the program, then with one whose mode 0644 lacks execute permission. Both must
  // give ST_NOEXEC and not an exit status of the program.
  for (bool present : {false, true}) {
    Daemon d(kOne, "lookup * NONSECURE\n");
    if (present)
      d.root.write("/sbin/tftpd", "#!/bin/sh\nexit 0\n", 0644);
    else
      d.root.remove("/sbin/tftpd");
    d.startQuorlin();
    EXPECT_EQ(qtest::statusOf(d.ask(qtest::request("a", "/tmp/a"))), 8u) << present;
    // The daemon goes on serving.
    EXPECT_EQ(qtest::serverOf(d.ask(qtest::serverQuery(0))), "127.0.0.1");
  }
}

}  // namespace
