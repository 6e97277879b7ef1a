// ping over real ICMP inside a private network namespace: against the kernel's own
// echo replies on 127.0.0.1, a target whose kernel ignores echo requests, and, for
// replies no kernel sends, a responder of our own (echo_responder.py).
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "fixture.h"
#include "icmp.h"
#include "kit.h"
#include "netns.h"
#include "plat/msgq.h"

namespace {

// The Internet checksum of some bytes, by python (kit::py quotes with ').
const char kPyChecksum[] =
    "(lambda m: (lambda s: (lambda s: struct.pack(\">H\", ~(s + (s >> 16)) & 0xffff))((s >> 16) + (s & 0xffff)))"
    "(sum(struct.unpack(\">%dH\" % (len(m) // 2), m))))";

// The expression is pasted in twice, once for its bytes and once for its length, whose remainder
// by 2 adds a zero byte to odd input: "\xab" is summed as 0xab00 and gives 0x54ff.
uint16_t pyChecksum(const std::string& pyBytes) {
  std::string out = kit::py(std::string(kPyChecksum) + "((" + pyBytes + ") + bytes(len(" + pyBytes + ") % 2))");
  return out.size() == 2 ? static_cast<uint16_t>((static_cast<uint8_t>(out[0]) << 8) | static_cast<uint8_t>(out[1]))
                         : 0;
}

TEST(IcmpChksum, IsTheInternetChecksumOfRfc1071) {
  const char* const cases[] = {
      "b\"\"",
      "b\"\\x00\"",
      "b\"\\xab\"",
      "b\"\\x08\\x00\\x00\\x00\\x12\\x34\\x00\\x01\"",
      "bytes(range(33))",
      "b\"\\xff\" * 1408",  // carries that need folding twice
      "b\"\\xff\\xff\\xff\\xff\\x00\\x01\"",  // the first fold carries again
      "bytes(k % 256 for k in range(1407))",
  };
  // Each case is python source, so the bytes given to icmpChksum and those summed by python come
  // from the same expression.
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    std::string bytes = kit::py(c);
    EXPECT_EQ(ping::icmpChksum(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), pyChecksum(c));
  }
  // With length 0 the null pointer is never read, and the complement of an empty sum is 0xffff.
  EXPECT_EQ(ping::icmpChksum(nullptr, 0), 0xffff);
}

class Ping : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test pings outside the private
  // network.
  void SetUp() override { ASSERT_EQ(kit::privateNetwork(), ""); }

  kit::Result ping(std::vector<std::string> args, kit::RunOpts opts = {}) const {
    args.insert(args.begin(), "ping");
    // This replaces any time limit the caller put in opts; the other settings pass through.
    opts.timeoutMs = 60000;
    return root.run(args, opts);
  }

  // The echo responder, once it listens; the kernel then leaves the requests to it.
  std::unique_ptr<kit::Proc> responder(const std::string& mode) const {
    // The kernel has to be silenced before any request goes out, or its own replies would be
    // counted beside the responder's. The setting is not put back here, and the daemon mode test
    // relies on that.
    EXPECT_TRUE(kit::netSysctl("net/ipv4/icmp_echo_ignore_all", "1"));
    // With exec, python takes over the shell's process, so the returned Proc stands for the
    // responder itself.
    auto p = root.spawn({"sh-host", "-c", "exec python3 " PING_TEST_DIR "/echo_responder.py " + mode});
    bool ok = false;
    // Waiting for this line keeps ping from sending before anyone listens. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(p->line(10000, &ok), "ready");
    EXPECT_TRUE(ok);
    return p;
  }

  kit::Root root;
};

// Splits at newlines and drops them but keeps trailing spaces, which the expected texts include.
// Text after the last newline is left out: "a\nb" gives only "a".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
  return out;
}

// Times are whole clock ticks turned into milliseconds, so the number must end in 0: "0ms" and
// "30ms" match, "5ms" does not.
const std::regex kReplyLine("ping: reply received from 127\\.0\\.0\\.1, time = [0-9]*0ms ");

TEST_F(Ping, TheKernelsRepliesAreCountedOnceEach) {
  kit::Result r = ping({"127.0.0.1", "-i", "0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 6u) << r.out;  // our own request seen on loopback is no reply
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::regex_match(out[i], kReplyLine)) << out[i];
  EXPECT_EQ(out[4], "ping: packets - sent = 4, received = 4, lost = 0, ( 0 % lost ) ");
  // The total must end in 0 like the single times, but the average is an integer quotient and may
  // not: 10 ms over 4 requests gives 2.
  EXPECT_TRUE(std::regex_match(out[5], std::regex("time - total = [0-9]*0 msec, avg = [0-9]+ msec/pkt "))) << out[5];
}

TEST_F(Ping, DefaultsAreFourRequestsOf32BytesWithOneSecondPauses) {
  // The socket is opened before ping starts so that it queues every request, and it is
  // non-blocking so that the read loop below ends once the queue is empty.
  int sniff = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK, IPPROTO_ICMP);
  ASSERT_GE(sniff, 0);
  auto start = std::chrono::steady_clock::now();
  auto run = root.spawn({"ping", "127.0.0.1"});
  pid_t pid = run->pid();
  EXPECT_EQ(run->wait(20000), 0);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The pause follows each answered request, the last one included, so four requests take about 4
  // seconds, not 3. The lower bound leaves a little room for timing.
  EXPECT_GE(took, 3.9);
  EXPECT_LE(took, 8.0);

  // The requests as they went out: layout, pattern and checksum checked by python.
  std::vector<std::string> requests;
  uint8_t buf[2048];
  for (ssize_t n; (n = ::recv(sniff, buf, sizeof buf, 0)) > 0;) {
    // A raw socket delivers the IP header too. Its low four bits count 4-byte words: 0x45 gives 5
    // * 4 = 20, so the ICMP message starts at byte 20.
    size_t ihl = (buf[0] & 0x0f) * 4u;
    // The replies arrive on this socket as well; type 8 picks out the requests.
    if (static_cast<size_t>(n) > ihl && buf[ihl] == 8)
      requests.emplace_back(reinterpret_cast<char*>(buf + ihl), static_cast<size_t>(n) - ihl);
  }
  ::close(sniff);
  ASSERT_EQ(requests.size(), 4u);
  for (int seq = 0; seq < 4; ++seq) {
    // The identifier is the low 16 bits of ping's process id, and sequence numbers start at 0. The
    // checksum field is zero here because the sum is taken over the message in that state.
    std::string msg = "struct.pack(\">BBHHH\", 8, 0, 0, " + std::to_string(pid & 0xffff) + ", " +
                      std::to_string(seq) + ") + bytes(range(32))";
    // Puts the checksum into bytes 2 and 3 and leaves the rest of the message as it was.
    std::string want = kit::py("(lambda m, c: m[:2] + c + m[4:])(" + msg + ", " + kPyChecksum + "(" + msg + "))");
    EXPECT_EQ(requests[seq], want) << kit::hex(requests[seq]);
  }
}

TEST_F(Ping, SizesAreCappedAndOddSizesChecksummedWithAPad) {
  int sniff = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK, IPPROTO_ICMP);
  ASSERT_GE(sniff, 0);
  struct Case {
    const char* size;
    size_t len;
  };
  // The lengths include the 8-byte header: 2000 is capped to 1400 and gives 1408, 33 gives the odd
  // length 41, and 0 leaves the header alone.
  for (const Case& c : {Case{"2000", 1408}, Case{"33", 41}, Case{"0", 8}}) {
    SCOPED_TRACE(c.size);
    kit::Result r = ping({"127.0.0.1", "-c", "1", "-s", c.size, "-q"});
    EXPECT_EQ(r.status, 0);
    // With -q neither the reply line nor the summary is printed.
    EXPECT_EQ(r.out + r.err, "");
    std::string got;
    uint8_t buf[2048];
    // Reads until the queue is empty, so nothing from this case is left for the next one; replies
    // are read too but not kept.
    for (ssize_t n; (n = ::recv(sniff, buf, sizeof buf, 0)) > 0;) {
      size_t ihl = (buf[0] & 0x0f) * 4u;
      if (buf[ihl] == 8) got.assign(reinterpret_cast<char*>(buf + ihl), static_cast<size_t>(n) - ihl);
    }
    ASSERT_EQ(got.size(), c.len);
    // A message whose checksum is right sums to 0xffff, its pad included.
    std::string pyMsg = "bytes.fromhex(\"";
    // The bytes are passed as hex digits so that any value, quotes and zeros included, can stand
    // in python source.
    for (unsigned char ch : got) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", ch);
      pyMsg += h;
    }
    pyMsg += "\")";
    EXPECT_EQ(pyChecksum(pyMsg), 0);
  }
  ::close(sniff);
}

TEST_F(Ping, ASilentTargetTimesOutEveryRequest) {
  ASSERT_TRUE(kit::netSysctl("net/ipv4/icmp_echo_ignore_all", "1"));
  auto start = std::chrono::steady_clock::now();
  kit::Result r = ping({"127.0.0.1", "-c", "2", "-w", "1", "-i", "5"});
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LE(took, 4.0) << "it paused after a time-out";
  EXPECT_EQ(r.status, 0);  // lost requests are a result, not a failure
  EXPECT_EQ(r.err, "Ping timed out \nPing timed out \n");
  std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 2u) << r.out;
  EXPECT_EQ(out[0], "ping: packets - sent = 2, received = 0, lost = 2, ( 100 % lost ) ");
  EXPECT_GE(took, 1.9) << "a wait ended before its time-out";
}

TEST_F(Ping, RepliesAreJudgedByTheirOwnBytes) {
  struct Case {
    const char* mode;
    std::vector<std::string> args;
    std::string summary;
    size_t replyLines;
    std::string err;
  };
  const Case cases[] = {
      // The second reply to each request is read with the next one's: 4 answers to 3.
      {"twice", {"-c", "3", "-i", "1"}, "ping: packets - sent = 3, received = 4, lost = 0, ( 0 % lost ) ", 4, ""},
      {"bad", {"-c", "2"}, "ping: packets - sent = 2, received = 0, lost = 2, ( 100 % lost ) ", 0,
       "ping: reply received - pkt is bad \nping: reply received - pkt is bad \n"},
      {"short", {"-c", "1"}, "ping: packets - sent = 1, received = 0, lost = 1, ( 100 % lost ) ", 0,
       "ping: reply received - pkt is bad \n"},
      {"drop2", {"-c", "4", "-w", "1"}, "ping: packets - sent = 4, received = 3, lost = 1, ( 25 % lost ) ", 3,
       "Ping timed out \n"},
      {"only1", {"-c", "4", "-w", "1"}, "ping: packets - sent = 4, received = 1, lost = 3, ( 75 % lost ) ", 1,
       "Ping timed out \nPing timed out \nPing timed out \n"},
      // Another ping's answers count as received, but only our own are shown.
      {"stranger", {"-c", "2"}, "ping: packets - sent = 2, received = 2, lost = 0, ( 0 % lost ) ", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto peer = responder(c.mode);
    std::vector<std::string> args = {"127.0.0.1", "-i", "0"};  // the case's own -i wins
    args.insert(args.end(), c.args.begin(), c.args.end());
    kit::Result r = ping(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), c.replyLines + 2) << r.out;
    for (size_t i = 0; i < c.replyLines; ++i) EXPECT_TRUE(std::regex_match(out[i], kReplyLine)) << out[i];
    EXPECT_EQ(out[c.replyLines], c.summary);
  }
}

TEST_F(Ping, DaemonModeIsQuietAndReportsItsResult) {
  // The queue must exist before ping runs: ping opens it without the create flag and exits with an
  // error when it is absent.
  int q = plat::msgget("inetd_msg_que", plat::ZIPC_CREAT);
  ASSERT_GE(q, 0);
  // Takes one message without waiting and returns an empty string when there is none. The received
  // length leaves out the 4-byte type in front, hence the 4 added to it.
  auto report = [&] {
    uint8_t buf[4 + 600];
    ssize_t n = plat::msgrcv(q, buf, 600, 0, plat::ZIPC_NOWAIT);
    return n < 0 ? std::string() : std::string(reinterpret_cast<char*>(buf), 4 + static_cast<size_t>(n));
  };
  // A report is compared whole: three big-endian 32-bit numbers, the type first and the status
  // last, then 500 zero bytes, 512 in all.
  auto want = [](int type, int status) {
    return kit::py("struct.pack(\">iii\", " + std::to_string(type) + ", 0x16, " + std::to_string(status) +
                   ") + bytes(500)");
  };
  // -b alone sends two requests, and both must be answered for status 0.
  kit::Result r = ping({"127.0.0.1", "-b", "7"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(report(), want(7, 0));

  {
    auto peer = responder("twice");  // more answers than requests are not all answered
    // -c comes after -b and so replaces its count of 2. The default one-second pause lets second
    // replies arrive in time to be counted with a later request, which takes the count past 3.
    r = ping({"127.0.0.1", "-b", "8", "-c", "3"});
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(report(), want(8, 3));
  }
  auto start = std::chrono::steady_clock::now();
  r = ping({"127.0.0.1", "-b", "9"});  // the kernel still ignores echo: two 1-second waits
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(report(), want(9, 4));
  EXPECT_GE(took, 1.9);
  EXPECT_LE(took, 4.0);

  // An empty name resolves to nothing: reported, and said on stderr even when quiet.
  r = ping({"", "-b", "10"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "ping: DNS request for  failed \n");
  EXPECT_EQ(report(), want(10, 5));
  // The queue is empty now, so none of the four runs sent a second report.
  EXPECT_EQ(report(), "");

  // Without the queue the pings themselves still work, but the result cannot be delivered, and
  // ping exits with the errno of the failed lookup.
  ASSERT_EQ(plat::msgremoveAll() > 0, true);
  r = ping({"127.0.0.1", "-b", "11"});
  EXPECT_EQ(r.status, ENOENT);
  EXPECT_EQ(r.err, "ping: inetdMsgQue has not been created : No such file or directory \n");
}

TEST_F(Ping, CommandLines) {
  const std::string usage =
      " \n"
      "PING: usage --  ping host [-Cq] [-c count] [-i interval] [-w timeout] \n"
      "   Options: \n"
      " \n"
      "   -c count \t number of ping requests to send. Default is 4 \n"
      "   -C \t\t ping specified host until stopped  \n"
      "      \t\t To stop, kill the pid \n"
      "   -i interval \t wait interval seconds between sending each \n"
      "      \t\t packet. Default is 1 \n"
      "   -q \t\t quiet output.  Nothing is displayed when packets \n"
      "      \t\t are received.  \n"
      "   -s packetsize \t Specifies the number of data bytes to be sent. The \n"
      "      \t\t default is 56, which translates into 64 ICMP data bytes when \n "
      "      \t\t combined with the 8 bytes of ICMP header data. The maximum \n "
      "      \t\t allowed value is 1400. \n"
      "   -w timeout \t timeout in seconds to wait for each reply. Default is 3 \n"
      " \n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // The first argument is always the host, so a leading -c is looked up as a name. With a count of
  // 0 the loop never runs and the summary avoids dividing by zero. In the last case the unknown -x
  // is only reported: -c 1 and -q still apply, "stray" is ignored and the status stays 0. The "0x"
  // in that message is literal text before the argument.
  const Case cases[] = {
      {{}, 0, usage, ""},
      {{"-c", "3", "127.0.0.1"}, 5, "", "ping: DNS request for -c failed \n"},
      {{"127.0.0.1", "-c"}, EINVAL, "", "ping: option -c needs a value \n"},
      {{"127.0.0.1", "-w", "-1"}, EINVAL, "", "ping: bad value for -w : -1 \n"},
      {{"127.0.0.1", "-s", "-8"}, EINVAL, "", "ping: bad value for -s : -8 \n"},
      {{"127.0.0.1", "-i", "x"}, EINVAL, "", "ping: bad value for -i : x \n"},
      {{"127.0.0.1", "-c", "0"}, 0,
       "ping: packets - sent = 0, received = 0, lost = 0, ( 0 % lost ) \ntime - total = 0 msec, avg = 0 msec/pkt \n",
       ""},
      {{"127.0.0.1", "-x", "-c", "1", "-q", "stray"}, 0, "", "ping: invalid arg argv[nextArg] = 0x-x \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "bare" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    kit::Result r = ping(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Ping, FloodModeMarksEachRequestAndItsReply) {
  kit::Result r = ping({"127.0.0.1", "-f", "-c", "3"});
  EXPECT_EQ(r.status, 0);
  // Each request writes a dot and each good reply a backspace, with no newline, so the summary
  // follows directly after these six bytes.
  EXPECT_EQ(r.out.substr(0, 6), ".\b.\b.\b");
  EXPECT_EQ(lines(r.out.substr(6)).at(0), "ping: packets - sent = 3, received = 3, lost = 0, ( 0 % lost ) ");
}

TEST_F(Ping, ForeverRunsUntilKilledAndPrintsNoSummary) {
  // With -C the loop counter never advances, so the -c 1 given after it does not stop the run;
  // five replies show that.
  auto run = root.spawn({"ping", "127.0.0.1", "-C", "-i", "0", "-c", "1"});
  for (int i = 0; i < 5; ++i) {
    bool ok = false;
    EXPECT_TRUE(std::regex_match(run->line(5000, &ok), kReplyLine));
    ASSERT_TRUE(ok) << "it stopped after " << i << " replies";
  }
  run->kill(SIGTERM);
  EXPECT_EQ(run->wait(), -1);
  // Replies printed before the signal may still be waiting in the pipe, so the output is read to
  // its end to see that no summary is among them.
  for (bool ok = true; ok;) EXPECT_EQ(run->line(1000, &ok).find("packets"), std::string::npos);
}

// Started with its standard output or error closed, the command's raw socket must not
// take that descriptor: its texts would go to the target as ICMP messages.
TEST_F(Ping, ClosedStandardStreamsSendNothingToTheTarget) {
  int sniff = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK, IPPROTO_ICMP);
  ASSERT_GE(sniff, 0);
  struct Case {
    const char* command;
    bool silent;  // the kernel ignores echo requests, so the time-out text is written
  };
  for (const Case& c : {Case{"exec ping 127.0.0.1 -c 1 -i 0 >&-", false}, Case{"exec ping 127.0.0.1 -c 1 -w 1 2>&-", true}}) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(kit::netSysctl("net/ipv4/icmp_echo_ignore_all", c.silent ? "1" : "0"));
    kit::Result r = root.run({"sh-host", "-c", c.command});
    EXPECT_EQ(r.status, 0);
    uint8_t buf[2048];
    for (ssize_t n; (n = ::recv(sniff, buf, sizeof buf, 0)) > 0;) {
      size_t ihl = (buf[0] & 0x0f) * 4u;
      ASSERT_GT(static_cast<size_t>(n), ihl);
      EXPECT_TRUE(buf[ihl] == 8 || buf[ihl] == 0)
          << "sent: " << std::string(reinterpret_cast<char*>(buf + ihl), static_cast<size_t>(n) - ihl);
    }
  }
  ::close(sniff);
}

TEST_F(Ping, WithoutRawSocketsItSaysSo) {
  kit::RunOpts opts;
  // An ordinary user id may not open a raw socket; ping then returns the errno of the failed call
  // as its exit status.
  opts.uid = 4000;
  kit::Result r = ping({"127.0.0.1", "-c", "1"}, opts);
  EXPECT_EQ(r.status, EPERM);
  EXPECT_EQ(r.err, "ping: socket request failed : Operation not permitted \n");
}

}  // namespace
