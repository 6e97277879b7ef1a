#include "secd_testkit.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "capture.h"
#include "secd/secd_reqApi.h"

namespace secdtest {

std::atomic<int64_t> slept{0};
std::function<void(int64_t)> onSleep;

void countingSleep(int ms) {
  int64_t total = slept += ms;
  // onSleep has no lock, so set or clear it only while no client call is running.
  if (onSleep) onSleep(total);
}

std::string out(const std::function<void()>& fn) { return kit::captured(STDOUT_FILENO, fn); }

std::string answering(const std::string& reply, const std::string& request) {
  std::string r = reply;
  // Byte 0 is the type and bytes 4 to 7 are the id. If either side is shorter than 8 bytes, the
  // reply goes out unchanged.
  if (r.size() >= 8 && request.size() >= 8) {
    r[0] = request[0];
    r.replace(4, 4, request, 4, 4);
  }
  return r;
}

void expectLastError(uint32_t code, uint32_t sub, const std::string& text) {
  secd::SecErr_t* e = secd::secErr_getLast();
  EXPECT_EQ(e->err, code);
  EXPECT_EQ(e->subErr, sub);
  EXPECT_STREQ(e->errDesc, text.c_str());
}

uint32_t word(const std::string& b, size_t at) {
  if (b.size() < at + 4) return 0;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended. Bytes 00 00 01
  // 02 give 258.
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

// ---- Peer ----

Peer::Peer(const kit::Root& root, Script script) : root_(root), script_(std::move(script)) {
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", root_.host("/tmp/secSrvrSock").c_str());
  ::unlink(a.sun_path);
  if (::bind(fd_, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0)
    ADD_FAILURE() << "peer bind: " << std::strerror(errno);
  // Started last: the thread uses the bound socket, and requests that arrive earlier wait in its
  // queue.
  thread_ = std::thread([this] { serve(); });
}

Peer::~Peer() {
  // The thread must be gone before the descriptor closes; the 20 ms poll limit bounds the wait.
  stop_ = true;
  thread_.join();
  ::close(fd_);
  ::unlink(root_.host("/tmp/secSrvrSock").c_str());
}

void Peer::serve() {
  while (!stop_) {
    struct pollfd p = {fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char buf[1024];
    struct sockaddr_un from = {};
    socklen_t fromLen = sizeof from;
    ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<struct sockaddr*>(&from), &fromLen);
    if (n < 0) continue;
    std::string req(buf, static_cast<size_t>(n));
    {
      // Stored before any reply is sent, so a test whose call has returned finds its request here.
      // The lock is released before the script runs, so a script may call count() or requests().
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back(req);
      lastFrom_.assign(reinterpret_cast<const char*>(&from), fromLen);
    }
    if (!script_) continue;
    for (const std::string& r : script_(req))
      ::sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<struct sockaddr*>(&from), fromLen);
  }
}

std::vector<std::string> Peer::requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

size_t Peer::count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_.size();
}

void Peer::sendBack(const std::string& bytes) {
  std::string to;
  {
    std::lock_guard<std::mutex> hold(lock_);
    to = lastFrom_;
  }
  if (to.empty()) {
    ADD_FAILURE() << "no client to answer";
    return;
  }
  ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const struct sockaddr*>(to.data()),
           static_cast<socklen_t>(to.size()));
}

void Peer::unlinkPath() { ::unlink(root_.host("/tmp/secSrvrSock").c_str()); }

// ---- ClientTest ----

void ClientTest::SetUp() {
  secd::sec_setAppName(kAppName);
  slept = 0;
  onSleep = nullptr;
}

void ClientTest::TearDown() {
  out([] { secd::secReq_cleanupClient(); });
  secd::secReq_setSleep(nullptr);
  onSleep = nullptr;
  secd::setPrintDebug(0);
  secd::setPrintVerbose(0);
  secd::setPrintInfo(0);
  secd::setPrintLongFmt(0);
  secd::setUseSyslog(0);
  secd::clearSecErr();
}

void ClientTest::startSecd(const std::string& conf) {
  if (secd) {
    secd->kill(SIGTERM);
    secd->wait();
  }
  root.write("/etc/secd/sim.conf", conf);
  secd = root.spawn({"secd"});
  bool ok = false;
  std::string line = secd->line(5000, &ok);
  ASSERT_TRUE(ok) << "the stand-in did not start";
  // The pid ties the line to the process just spawned.
  ASSERT_EQ(line, "ready " + std::to_string(secd->pid()));
}

bool ClientTest::logged(const std::string& part, int ms) const {
  // Looks once even when ms is 0.
  for (int waited = 0; waited <= ms; waited += 5) {
    if (root.read("/var/log/secd.log").find(part) != std::string::npos) return true;
    ::usleep(5000);
  }
  return false;
}

}  // namespace secdtest
