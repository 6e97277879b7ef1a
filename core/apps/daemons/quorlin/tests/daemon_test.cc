// The daemon as a process: start-up, its signals (also while a transfer runs), the
// alarm it arms, who may send to it, and many requesters at once.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "plat/signals.h"
#include "quorlin_fixture.h"
#include "zel/localbind.h"

namespace {

using qtest::Daemon;

const char kOne[] = "state 4\ntftp_addr 127.0.0.1\n";
const char kNonSecure[] = "lookup * NONSECURE\n";

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

TEST(QuorlinDaemon, StartsWithItsTraceSetUpAndLogsARequestsRoad) {
  Daemon d(kOne, kNonSecure);
  d.startQuorlin();
  EXPECT_TRUE(d.traced(" 0x40000001 quorlin: pid = " + std::to_string(d.quorlinPid()) + " \n"));
  struct stat st;
  ASSERT_EQ(::stat(d.root.host("/usr/tmp/quorlinSock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // owner only
  EXPECT_EQ(qtest::statusOf(d.ask(qtest::request("a.cnf", "/tmp/a.cnf"))), 0u);
  const char* road[] = {
      " 0x40000001 quorlin: tftp request rcv'd from /usr/tmp/client, srcFile = a.cnf, dstFile = /tmp/a.cnf \n",
      " 0x40000001 quorlin: auth server - tftpList[0] = 127.0.0.1 \n",
      " 0x40000001 quorlin: look up server - 0 \n",
      " 0x40000001 quorlin: secVal = 0xa \n",
      " 0x40000001 quorlin: 127.0.0.1 is a NONsecure server \n",
      " 0x40000001 quorlin: temp retval = SRVR_NONSECURE, keep looking \n",
      " 0x40000001 quorlin: retval = 10 \n",
      " 0x40000001 quorlin: Non secure file requested  \n",
      " 0x40000002 quorlin: start tftp request, server 1 - 127.0.0.1 \n",
      " 0x40000002 quorlin: status = 0 \n",
  };
  std::string t = d.trace();
  size_t at = 0;
  for (const char* line : road) {
    size_t found = t.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << t;
    if (found != std::string::npos) at = found;
  }
}

TEST(QuorlinDaemon, NoMasterTraceFileIsLoggedAndStartUpGoesOn) {
  Daemon d(kOne, kNonSecure);
  d.root.remove("/etc/trace/quorlin.master.trc");
  d.root.remove("/usr/local/trace/quorlin.trc");
  d.startQuorlin();
  EXPECT_TRUE(d.traced(" 0x80000000 quorlin: trc process returns error code 2\n"));
  EXPECT_TRUE(d.traced(" 0x80000000 quorlin: quorlin master trc is missing!\n"));
  EXPECT_EQ(qtest::statusOf(d.ask(qtest::request("a", "/tmp/a"))), 0u);
}

TEST(QuorlinDaemon, ACommandPathTakenByAnotherFileEndsStartUpWithTheErrno) {
  Daemon d(kOne, kNonSecure);
  ASSERT_EQ(::mkdir(d.root.host("/usr/tmp/quorlinSock").c_str(), 0755), 0);
  kit::Result r = d.root.run({"quorlin"});
  EXPECT_EQ(r.status, EADDRINUSE);
  struct stat st;
  ASSERT_EQ(::stat(d.root.host("/usr/tmp/quorlinSock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));  // left as it was
}

TEST(QuorlinDaemon, SignalsAreServedWhileATransferRuns) {
  Daemon d(kOne, kNonSecure, "slow\n");
  d.startQuorlin();
  d.send(qtest::request("a", "/tmp/a"));
  ASSERT_TRUE(d.traced("quorlin: start tftp request, server 1 - 127.0.0.1 "));
  ASSERT_EQ(::kill(d.quorlinPid(), SIGUSR2), 0);
  EXPECT_TRUE(d.traced(" 0x40000001 quorlin: TRC SIGUSR2 Signal Processing...\n", 1500));
  ASSERT_EQ(::kill(d.quorlinPid(), plat::toHostSignal(plat::ZSIGIPCFG)), 0);
  EXPECT_TRUE(d.traced(" 0x40000002 quorlin: SIGIPCFG received... \n", 1500));
  EXPECT_EQ(d.trace().find("quorlin: status = "), std::string::npos);  // both while the child ran
  EXPECT_EQ(qtest::statusOf(d.reply()), 0u);
  EXPECT_EQ(d.root.read("/tmp/a"), "from 127.0.0.1: a\n");

  // The reload takes the new trace values: nothing below LOG_ERR any more.
  d.root.write("/usr/local/trace/quorlin.trc", "tracemask 0x3\npersistentlevel LOG_NONE\nbaseseverity LOG_ERR\n");
  ASSERT_EQ(::kill(d.quorlinPid(), SIGUSR2), 0);
  EXPECT_TRUE(d.traced("quorlin: TRC SIGUSR2 Signal Processing...\n"));
  ::usleep(200000);
  size_t before = d.trace().size();
  EXPECT_EQ(qtest::statusOf(d.ask(qtest::request("b", "/tmp/b"))), 0u);
  EXPECT_EQ(d.trace().substr(before), "");
}

TEST(QuorlinDaemon, TerminationEndsTheDaemonAtOnceAndLeavesTheChildAlone) {
  Daemon d(kOne, kNonSecure, "slow\n");
  d.startQuorlin();
  d.send(qtest::request("a", "/tmp/a"));
  ASSERT_TRUE(d.traced("quorlin: start tftp request, server 1 - 127.0.0.1 "));
  ASSERT_EQ(::kill(d.quorlinPid(), SIGTERM), 0);
  EXPECT_EQ(d.quorlin()->wait(1500), 0);
  EXPECT_TRUE(d.traced(" 0x40000002 quorlin: SIGTERM received...quorlin is exiting \n"));
  EXPECT_EQ(d.root.read("/tmp/a"), "");
  // The transfer child finishes on its own.
  for (int i = 0; i < 400 && d.root.read("/tmp/a").empty(); ++i) ::usleep(10000);
  EXPECT_EQ(d.root.read("/tmp/a"), "from 127.0.0.1: a\n");
  EXPECT_EQ(d.reply(200), "");
}

// The waits on secd and on inetd happen inside their client libraries, not in the
// daemon's own loops: signal 23 must end the daemon there too, not only once the peer
// has answered (a silent secd holds a lookup for two minutes, a dead inetd for ever).
TEST(QuorlinDaemon, TerminationEndsTheDaemonWhileItWaitsOnAPeer) {
  struct PeerCase {
    const char* what;
    const char* secd;
    bool inetdGone;
    const char* waiting;  // traced just before the wait
    bool logged;          // whether the exit is traced
  };
  const PeerCase kCases[] = {
      {"a secd that never answers", "silent LOOKUP_SRVR\n", false, "quorlin: look up server - 0 ", true},
      // Its queue stays behind it, so the query goes out and no answer ever comes.
      {"an inetd that is gone", kNonSecure, true, "quorlin: tftp request rcv'd from ", false},
  };
  for (const PeerCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Daemon d(kOne, c.secd);
    d.startQuorlin();
    if (c.inetdGone) d.stopInetd();
    d.send(qtest::request("a", "/tmp/a"));
    ASSERT_TRUE(d.traced(c.waiting));
    ASSERT_EQ(d.reply(300), "");  // still waiting
    if (!c.inetdGone) {
      ASSERT_EQ(::kill(d.quorlinPid(), SIGUSR2), 0);
      EXPECT_TRUE(d.traced(" 0x40000001 quorlin: TRC SIGUSR2 Signal Processing...\n", 1500));
    }
    ASSERT_EQ(::kill(d.quorlinPid(), SIGTERM), 0);
    EXPECT_EQ(d.quorlin()->wait(1500), 0);
    if (c.logged) {
      EXPECT_TRUE(d.traced(" 0x40000002 quorlin: SIGTERM received...quorlin is exiting \n"));
    }
    EXPECT_EQ(d.calls().size(), 0u);
  }
}

// A requester that asks and never reads fills its socket with replies; the next reply
// to it cannot be sent, which is logged, and everyone else is still served.
TEST(QuorlinDaemon, ARequesterThatNeverReadsItsRepliesHoldsUpNoOne) {
  Daemon d(kOne, kNonSecure);
  d.startQuorlin();
  int lazy = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_EQ(zel::localbind(lazy, "/usr/tmp/lazy"), 0);
  struct sockaddr_un to;
  socklen_t len;
  ASSERT_EQ(zel::localaddr("/usr/tmp/quorlinSock", &to, &len), 0);
  std::string rec = qtest::serverQuery(0);
  for (int i = 0; i < 40; ++i) {
    if (::sendto(lazy, rec.data(), rec.size(), 0, reinterpret_cast<struct sockaddr*>(&to), len) < 0) ::usleep(20000);
  }
  EXPECT_TRUE(d.traced(" 0x60000000 quorlin: TC_SERVER - sendto() failed : Resource temporarily unavailable \n"));
  std::string r = d.ask(qtest::serverQuery(0), 5000);
  EXPECT_EQ(qtest::statusOf(r), 0u);
  EXPECT_EQ(qtest::serverOf(r), "127.0.0.1");
  ::close(lazy);
}

// With no inetd the DHCP information cannot be read and the 15-second alarm is armed.
TEST(QuorlinDaemon, TheAlarmArmedWithoutDhcpNeverEndsTheDaemon) {
  Daemon d("", kNonSecure);
  d.startQuorlin();
  EXPECT_EQ(qtest::statusOf(d.ask(qtest::request("a", "/tmp/a"))), 17u);
  ::sleep(16);
  ASSERT_TRUE(alive(d.quorlinPid()));
  std::string r = d.ask(qtest::serverQuery(0));
  EXPECT_EQ(qtest::statusOf(r), 0u);
  EXPECT_EQ(qtest::serverOf(r), "0.0.0.0");
}

TEST(QuorlinDaemon, OnlyItsOwnUserAndRootAreServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  Daemon d(kOne, kNonSecure);
  d.startQuorlin();
  struct sockaddr_un to;
  socklen_t len;
  ASSERT_EQ(zel::localaddr("/usr/tmp/quorlinSock", &to, &len), 0);
  std::string rec = qtest::request("a", "/tmp/a", 0, 0);
  auto sendAs = [&](uid_t uid) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
      if (s < 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(100);
      ssize_t n = ::sendto(s, rec.data(), rec.size(), 0, reinterpret_cast<struct sockaddr*>(&to), len);
      ::_exit(n == static_cast<ssize_t>(rec.size()) ? 0 : errno == EACCES ? 13 : 101);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  // The root's folder is the test's own (0700): let the other user reach the socket.
  ASSERT_EQ(::chmod(d.root.dir().c_str(), 0755), 0);
  // The socket itself keeps other users out.
  EXPECT_EQ(sendAs(65534), 13);
  // Opened up, the credentials on the datagram still do.
  ASSERT_EQ(::chmod(d.root.host("/usr/tmp/quorlinSock").c_str(), 0666), 0);
  EXPECT_EQ(sendAs(65534), 0);
  EXPECT_TRUE(d.traced(" 0x60000000 quorlin: request from uid 65534 refused \n"));
  EXPECT_EQ(qtest::statusOf(d.ask(qtest::request("b", "/tmp/b"))), 0u);
  EXPECT_EQ(d.calls(), std::vector<std::string>{"5 -s 127.0.0.1 b /tmp/b 0"});
}

TEST(QuorlinDaemon, ManyRequestersAtOnceAreAllAnswered) {
  constexpr int kClients = 16, kEach = 8;
  Daemon d(kOne, kNonSecure);
  d.startQuorlin();
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      std::string path = "/usr/tmp/load" + std::to_string(c);
      if (zel::localbind(s, path.c_str()) != 0) return;
      struct sockaddr_un to;
      socklen_t len;
      zel::localaddr("/usr/tmp/quorlinSock", &to, &len);
      for (int i = 0; i < kEach; ++i) {
        std::string name = "f" + std::to_string(c) + "_" + std::to_string(i);
        std::string rec = qtest::request(name, "/tmp/" + name);
        if (::sendto(s, rec.data(), rec.size(), 0, reinterpret_cast<struct sockaddr*>(&to), len) < 0) continue;
        struct pollfd p = {s, POLLIN, 0};
        if (::poll(&p, 1, 60000) != 1) continue;
        char buf[600];
        ssize_t n = ::recv(s, buf, sizeof buf, 0);
        std::string r(buf, n > 0 ? static_cast<size_t>(n) : 0);
        if (qtest::statusOf(r) == 0 && qtest::srcFileOf(r) == name && d.root.read("/tmp/" + name) ==
                                                                         "from 127.0.0.1: " + name + "\n")
          ++good;
      }
      ::close(s);
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(good.load(), kClients * kEach);
  EXPECT_EQ(d.calls().size(), static_cast<size_t>(kClients * kEach));
  // No transfer child is left, ended or running.
  std::string pid = std::to_string(d.quorlinPid());
  std::ifstream f("/proc/" + pid + "/task/" + pid + "/children");
  std::string children;
  std::getline(f, children);
  EXPECT_EQ(children, "");
}

}  // namespace
