// The TFTP client daemon end to end: quorlin in a phone root with the inetd and secd
// stand-ins, our tftp as /sbin/tftpd, and Debian's tftpd-hpa serving on two loopback
// addresses of the test's own network namespace. Requests come from a bound datagram
// socket as a phone process would send them; records are laid out by python3's struct.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fixture.h"
#include "kit.h"
#include "netns.h"
#include "peers.h"
#include "plat/be.h"
#include "plat/signals.h"
#include "zel/localbind.h"

namespace {

// Big-endian without padding: five 32-bit words (20 bytes), 16 zero bytes, the source name at
// offset 36, the destination at 291 and two bytes of fill, 548 in all. The names end up inside a
// python literal within a quoted shell command, so they must hold no quotes or backslashes.
std::string request(const std::string& src, const std::string& dst, unsigned secure = 0) {
  return kit::py("struct.pack(\">IIIII16s255s255s2x\", 1, 1, 0, 0, " + std::to_string(secure) + ", b\"\", b\"" + src +
                 "\", b\"" + dst + "\")");
}
// The status is the third word, at offset 8. A missing reply arrives here as an empty string and
// gives 0xDEAD, which none of the tests expects.
uint32_t statusOf(const std::string& r) {
  return r.size() >= 12 ? plat::getBe32(reinterpret_cast<const uint8_t*>(r.data()) + 8) : 0xDEADu;
}
// The source field covers offsets 36 to 290, so a record must have at least 291 bytes before the
// name is cut at its first NUL.
std::string srcFileOf(const std::string& r) {
  return r.size() < 291 ? "<short>" : r.substr(36, r.find('\0', 36) - 36);
}

// Bytes of every value, so a transfer that loses, repeats or reorders a block shows.
std::string content(size_t n, unsigned seed) {
  std::string s(n, '\0');
  // i * 131 repeats every 256 bytes, so by itself it would make all 512-byte blocks alike. Adding
  // i >> 9 shifts each block by its own number, and the seed shifts whole files against each
  // other.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return s;
}

// A socket of one requester, bound in the root.
class Requester {
 public:
  Requester(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(zel::localbind(fd_, path.c_str()), 0) << std::strerror(errno);
  }
  ~Requester() { ::close(fd_); }
  // True only when the daemon's socket took the whole record; a daemon that is not listening gives
  // false.
  bool send(const std::string& rec) const {
    struct sockaddr_un to;
    socklen_t len;
    if (zel::localaddr("/usr/tmp/quorlinSock", &to, &len) != 0) return false;
    return ::sendto(fd_, rec.data(), rec.size(), 0, reinterpret_cast<struct sockaddr*>(&to), len) ==
           static_cast<ssize_t>(rec.size());
  }
  // Returns one datagram, or an empty string on time-out or error. The buffer is larger than the
  // 548 bytes that request() lays out.
  std::string reply(int ms = 60000) const {
    struct pollfd p = {fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return "";
    char b[1024];
    ssize_t n = ::recv(fd_, b, sizeof b, 0);
    return n > 0 ? std::string(b, static_cast<size_t>(n)) : "";
  }
  // A failed send returns at once with the same empty string as a time-out, so statusOf() gives
  // 0xDEAD for both.
  std::string ask(const std::string& rec, int ms = 60000) const { return send(rec) ? reply(ms) : ""; }

 private:
  int fd_ = -1;
};

class QuorlinE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kit::privateNetwork(), "");
    for (const char* dir : {"/srv1", "/srv2"}) ASSERT_EQ(::mkdir(root.host(dir).c_str(), 0755), 0);
    // The tests count lines of the trace log, so this has to be in place before start() launches
    // the daemon.
    root.write("/usr/local/trace/quorlin.trc", "tracemask 0x3\npersistentlevel LOG_NONE\nbaseseverity LOG_DEBUG\n");
  }

  // An ASSERT in a helper leaves only the helper; the test body goes on after a failure here.
  void serve(const std::string& dir, const std::string& address) {
    servers.push_back(std::make_unique<kit::TftpServer>(root.host(dir), address));
    ASSERT_EQ(servers.back()->error(), "");
  }
  void start(const std::string& dhcp, const std::string& secd) {
    root.write("/etc/inetd/sim.conf", "state 4\n" + dhcp);
    inetd = root.spawn({"inetd"});
    bool ok = false;
    ASSERT_EQ(inetd->line(5000, &ok), "ready " + std::to_string(inetd->pid()));
    if (!secd.empty()) {
      root.write("/etc/secd/sim.conf", secd);
      secdProc = root.spawn({"secd"});
      ASSERT_EQ(secdProc->line(5000, &ok), "ready " + std::to_string(secdProc->pid()));
    }
    quorlin = root.spawn({"quorlin"});
    // The socket file serves as the ready sign for quorlin; the wait is at most 500 rounds of 10
    // ms, about 5 seconds.
    for (int i = 0; i < 500 && !root.exists("/usr/tmp/quorlinSock"); ++i) ::usleep(10000);
    ASSERT_TRUE(root.exists("/usr/tmp/quorlinSock"));
  }
  size_t count(const std::string& text) const {
    std::string t = root.read("/var/log/trace.log");
    size_t n = 0;
    for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1)) ++n;
    return n;
  }
  // Polls until the text stands in the log at least the given number of times. Only the sleeps are
  // counted, so the real wait can be somewhat longer than ms.
  bool traced(const std::string& text, int ms, size_t times = 1) const {
    for (int waited = 0; waited <= ms; waited += 20) {
      if (count(text) >= times) return true;
      ::usleep(20000);
    }
    return false;
  }

  // Members are destroyed in reverse order, so the daemons and the servers are gone before the
  // root removes the directory they work in.
  kit::Root root;
  std::vector<std::unique_ptr<kit::TftpServer>> servers;
  std::unique_ptr<kit::Proc> inetd, secdProc, quorlin;
};

const char kTwo[] = "tftp_addr 127.0.0.1 127.0.0.2\n";

TEST_F(QuorlinE2E, ThePlainFileWithNoSecurityDaemon) {
  const std::string file = content(70000, 1);  // 137 blocks, the last one short
  root.write("/srv1/phone.cnf.xml", file);
  serve("/srv1", "127.0.0.1");
  start(kTwo, "");
  Requester r("/usr/tmp/phoneapp");
  std::string got = r.ask(request("phone.cnf.xml", "/tmp/phone.cnf.xml"));
  EXPECT_EQ(statusOf(got), 0u);
  EXPECT_TRUE(root.read("/tmp/phone.cnf.xml") == file);
  // A secure file asked for: no one says the servers are secure, so the plain one.
  got = r.ask(request("phone.cnf.xml", "/tmp/again.xml", 1));
  // Status 20 comes with a delivered file: the reply names the plain source, and the content is
  // checked below.
  EXPECT_EQ(statusOf(got), 20u);
  EXPECT_EQ(srcFileOf(got), "phone.cnf.xml");
  EXPECT_TRUE(root.read("/tmp/again.xml") == file);
}

TEST_F(QuorlinE2E, TheSignedVariantFetchedAndVerifiedOrNot) {
  const std::string plain = content(3000, 2), sgn = content(3600, 3), enc = content(1024, 4);
  root.write("/srv2/fw.bin", plain);
  root.write("/srv2/fw.bin.sgn", sgn);
  root.write("/srv2/fw.bin.enc.sgn", enc);
  serve("/srv2", "127.0.0.2");
  // The line for fw.bin.sgn succeeds and the wildcard covers the rest, so the two requests below
  // get opposite verdicts.
  start("tftp_addr 127.0.0.2\n", "lookup 127.0.0.2 SECURE\nverify fw.bin.sgn VFY_SUCCESS\nverify * VFY_FAILED\n");
  Requester r("/usr/tmp/phoneapp");
  std::string got = r.ask(request("fw.bin", "/tmp/fw.bin", 1));
  EXPECT_EQ(statusOf(got), 0u);
  EXPECT_EQ(srcFileOf(got), "fw.bin.sgn");
  EXPECT_TRUE(root.read("/tmp/fw.bin") == sgn);
  // Security level 2 asks for the .enc.sgn variant, where level 1 above got .sgn.
  got = r.ask(request("fw.bin", "/tmp/fw.enc", 2));
  EXPECT_EQ(statusOf(got), 0x10Du);  // VFY_FAILED + 0x100
  EXPECT_EQ(srcFileOf(got), "fw.bin.enc.sgn");
  // The file stays in place although its verification failed; only the status tells the requester.
  EXPECT_TRUE(root.read("/tmp/fw.enc") == enc);
  std::string secd = root.read("/var/log/secd.log");
  EXPECT_NE(secd.find("path /tmp/fw.bin name fw.bin.sgn encr 0 mode 0777 -> VFY_SUCCESS"), std::string::npos) << secd;
  EXPECT_NE(secd.find("path /tmp/fw.enc name fw.bin.enc.sgn encr 1 mode 0777 -> VFY_FAILED"), std::string::npos);
}

TEST_F(QuorlinE2E, AMissingFileOnTheFirstServerIsFinal) {
  root.write("/srv2/only-here.xml", "second\n");
  serve("/srv1", "127.0.0.1");
  serve("/srv2", "127.0.0.2");
  start(kTwo, "lookup * NONSECURE\n");
  Requester r("/usr/tmp/phoneapp");
  // The server's "file not found" is TFTP ERROR 1, and the reply carries the error code plus 1.
  EXPECT_EQ(statusOf(r.ask(request("only-here.xml", "/tmp/x.xml"))), 2u);
  // A single start line proves that the second server, which does have the file, was not asked.
  EXPECT_EQ(count("quorlin: start tftp request, server "), 1u);
  EXPECT_FALSE(root.exists("/tmp/x.xml"));
}

// A first server that never answers is marked after its time-out (about 24 seconds of
// retransmissions) and skipped until the network-change signal.
TEST_F(QuorlinE2E, ADeadFirstServerIsMarkedSkippedAndClearedBySignal28) {
  root.write("/srv1/locked.xml", "not for nobody\n", 0600);  // the server refuses it
  serve("/srv1", "127.0.0.1");
  start("tftp_addr 127.0.0.3 127.0.0.1\n", "lookup * NONSECURE\n");
  Requester r("/usr/tmp/phoneapp");
  std::string got = r.ask(request("locked.xml", "/tmp/l.xml"), 60000);
  EXPECT_EQ(statusOf(got), 1u);  // the server's refusal (ERROR 0) + 1, a final answer
  EXPECT_EQ(count("start tftp request, server 1 - 127.0.0.3 "), 1u);
  EXPECT_EQ(count("start tftp request, server 2 - 127.0.0.1 "), 1u);
  EXPECT_EQ(count("quorlin: status = 11 "), 1u);

  // The limit of 10 seconds is shorter than the dead server's time-out, so trying that server
  // again would fail the test.
  got = r.ask(request("locked.xml", "/tmp/l.xml"), 10000);
  EXPECT_EQ(statusOf(got), 1u);
  EXPECT_EQ(count("start tftp request, server 1 - 127.0.0.3 "), 1u);  // skipped
  EXPECT_EQ(count("start tftp request, server 2 - 127.0.0.1 "), 2u);

  // The host's kill needs the host's number, so the phone signal is converted first.
  ASSERT_EQ(::kill(quorlin->pid(), plat::toHostSignal(plat::ZSIGIPCFG)), 0);
  // The request must not go out before the daemon has handled the signal, or the dead server could
  // still be skipped.
  ASSERT_TRUE(traced("quorlin: SIGIPCFG received... ", 5000));
  // No reply is awaited, since the dead server would use up its whole time-out again; a second
  // start line for it is proof enough.
  ASSERT_TRUE(r.send(request("locked.xml", "/tmp/l.xml")));
  EXPECT_TRUE(traced("start tftp request, server 1 - 127.0.0.3 ", 5000, 2));
}

// No stock server says its disk is full: a scripted one answers the first request with
// ERROR 3 and serves the second.
const char kDiskFullServer[] = R"(
import socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.2", 69))
print("ready", flush=True)
s.settimeout(30)
for n in range(2):
    pkt, client = s.recvfrom(600)
    t = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    t.bind(("127.0.0.2", 0))
    if n == 0:
        t.sendto(struct.pack(">HH", 5, 3) + b"disk full\0", client)
    else:
        t.sendto(struct.pack(">HH", 3, 1) + b"after the retry\n", client)
        t.settimeout(5)
        t.recvfrom(600)
    print("served", n, pkt[2:].split(b"\0")[0].decode(), flush=True)
)";

TEST_F(QuorlinE2E, ADiskFullChildGivesTheInterimReplyAndTheRetry) {
  root.write("/tmp/diskfull.py", kDiskFullServer);
  // With exec, python takes over the shell's process, so the pid held by the Proc is that of the
  // server itself and killing it frees the port.
  auto script = root.spawn({"/bin/sh-host", "-c", "exec python3 " + root.host("/tmp/diskfull.py")});
  bool ok = false;
  ASSERT_EQ(script->line(5000, &ok), "ready");
  start("tftp_addr 127.0.0.2\n", "lookup * NONSECURE\n");
  Requester r("/usr/tmp/phoneapp");
  ASSERT_TRUE(r.send(request("big.img", "/tmp/big.img")));
  std::string interim = r.reply(30000);
  // ERROR 3 plus 1 gives 4. This is the first of two replies to the one request sent above.
  EXPECT_EQ(statusOf(interim), 4u);
  EXPECT_EQ(script->line(5000, &ok), "served 0 big.img");
  std::string last = r.reply(30000);
  EXPECT_EQ(statusOf(last), 0u);
  EXPECT_EQ(script->line(5000, &ok), "served 1 big.img");
  EXPECT_EQ(root.read("/tmp/big.img"), "after the retry\n");
  EXPECT_EQ(count("quorlin: disk full... only 1 server "), 1u);
}

TEST_F(QuorlinE2E, ManyRequestersAtOnceAllAnswered) {
  constexpr int kClients = 8, kEach = 5;
  std::vector<std::string> files;
  for (int i = 0; i < kClients; ++i) {
    // Sizes run from 1000 to 6439 bytes and each seed differs, so a client that is handed another
    // client's file notices.
    files.push_back(content(1000 + 777 * static_cast<size_t>(i), 10 + i));
    root.write("/srv1/f" + std::to_string(i), files.back());
  }
  serve("/srv1", "127.0.0.1");
  start("tftp_addr 127.0.0.1\n", "lookup * NONSECURE\n");
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // The client number is captured by value because the loop goes on changing c while the threads
    // run.
    clients.emplace_back([&, c] {
      Requester r("/usr/tmp/app" + std::to_string(c));
      for (int i = 0; i < kEach; ++i) {
        std::string dst = "/tmp/c" + std::to_string(c) + "_" + std::to_string(i);
        std::string got = r.ask(request("f" + std::to_string(c), dst), 90000);
        if (statusOf(got) == 0 && root.read(dst) == files[static_cast<size_t>(c)]) ++good;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(good.load(), kClients * kEach);
  std::string pid = std::to_string(quorlin->pid());
  // The kernel lists the pids of a task's children here, so an empty line means that each transfer
  // child has been reaped.
  std::ifstream f("/proc/" + pid + "/task/" + pid + "/children");
  std::string children;
  std::getline(f, children);
  EXPECT_EQ(children, "") << "a transfer child was left behind";
}

}  // namespace
