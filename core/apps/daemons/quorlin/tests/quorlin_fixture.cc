#include "quorlin_fixture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "fixture.h"
#include "plat/be.h"
#include "zel/localbind.h"

namespace qtest {

// The log's line count after the append is this call's number and picks the plan line; past the
// end sed prints nothing and tail supplies the last one. With the plan "1\n0\n" the first call
// exits 1, and the second and later ones write the file and exit 0.
const char kScriptedTftpd[] = R"(#!/bin/sh
r="$ZEL_ROOT"
echo "$# $*" >> "$r/var/log/tftpd.log"
n=$(wc -l < "$r/var/log/tftpd.log")
act=$(sed -n "${n}p" "$r/etc/tftpd.plan")
[ -n "$act" ] || act=$(tail -n 1 "$r/etc/tftpd.plan")
case "$act" in
  kill) kill -KILL $$ ;;
  slow) sleep 2; printf 'from %s: %s\n' "$2" "$3" > "$r$4"; exit 0 ;;
  0) printf 'from %s: %s\n' "$2" "$3" > "$r$4"; exit 0 ;;
  *) exit "$act" ;;
esac
)";

std::string record(unsigned cmd, unsigned block, unsigned serverIndex, unsigned secure, const std::string& src,
                   const std::string& dst) {
  // ">" means big-endian without alignment, so the fields start at 0 (cmd), 4 (block), 8 (status,
  // sent as 0), 12 (index), 16 (secure), 20 (server), 36 (src) and 291 (dst), and two pad bytes
  // make 548.
  return kit::py("struct.pack(\">IIIII16s255s255s2x\", " + std::to_string(cmd) + ", " + std::to_string(block) +
                 ", 0, " + std::to_string(serverIndex) + ", " + std::to_string(secure) + ", b\"\", " + src + ", " +
                 dst + ")");
}

std::string request(const std::string& src, const std::string& dst, unsigned secure, unsigned block) {
  return record(1, block, 0, secure, "b\"" + src + "\"", "b\"" + dst + "\"");
}

std::string serverQuery(unsigned index, unsigned block) { return record(2, block, index, 0, "b\"\"", "b\"\""); }

uint32_t statusOf(const std::string& reply) {
  // A reply too short to hold bytes 8 to 11, such as the "" of a timeout, gives 0xDEAD and so
  // cannot pass for status 0.
  return reply.size() >= 12 ? plat::getBe32(reinterpret_cast<const uint8_t*>(reply.data()) + 8) : 0xDEADu;
}

namespace {
std::string textAt(const std::string& reply, size_t off, size_t width) {
  if (reply.size() < off + width) return "<short>";
  std::string f = reply.substr(off, width);
  // A field that fills its whole width has no NUL; find then gives npos and substr keeps all of
  // it.
  return f.substr(0, f.find('\0'));
}
}  // namespace

std::string srcFileOf(const std::string& reply) { return textAt(reply, 36, 255); }
std::string serverOf(const std::string& reply) { return textAt(reply, 20, 16); }

Daemon::Daemon(const std::string& inetdConf, const std::string& secdConf, const std::string& plan) {
  // Every message of the daemon reaches the trace log.
  root.write("/usr/local/trace/quorlin.trc", "tracemask 0x3\npersistentlevel LOG_NONE\nbaseseverity LOG_DEBUG\n");
  root.write("/sbin/tftpd", kScriptedTftpd, 0755);
  root.write("/etc/tftpd.plan", plan);
  if (!inetdConf.empty()) startInetd(inetdConf);
  if (!secdConf.empty()) {
    root.write("/etc/secd/sim.conf", secdConf);
    secd_ = root.spawn({"secd"});
    bool ok = false;
    EXPECT_EQ(secd_->line(5000, &ok), "ready " + std::to_string(secd_->pid()));
  }
  client_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The client needs a bound name, since a reply to a datagram can only go to a sender that has an
  // address.
  EXPECT_EQ(zel::localbind(client_, "/usr/tmp/client"), 0) << std::strerror(errno);
}

Daemon::~Daemon() {
  if (client_ >= 0) ::close(client_);
}

void Daemon::startInetd(const std::string& conf) {
  root.write("/etc/inetd/sim.conf", conf);
  inetd_ = root.spawn({"inetd"});
  bool ok = false;
  EXPECT_EQ(inetd_->line(5000, &ok), "ready " + std::to_string(inetd_->pid()));
  // A fresh inetd numbers its reloads from 1 again, and reconfigureInetd compares against this
  // count.
  reloads_ = 0;
}

void Daemon::stopInetd() {
  if (!inetd_) return;
  inetd_->kill(SIGTERM);
  inetd_->wait();
  inetd_.reset();
}

void Daemon::reconfigureInetd(const std::string& conf) {
  // Renamed into place: the stand-in looks at the file often enough to catch a write
  // half done, and would take the half.
  root.write("/etc/inetd/sim.conf.new", conf);
  ASSERT_EQ(::rename(root.host("/etc/inetd/sim.conf.new").c_str(), root.host("/etc/inetd/sim.conf").c_str()), 0);
  bool ok = false;
  std::string line = inetd_->line(5000, &ok);
  // rfind at position 0 is a prefix test, and the trailing space keeps "reload 1" from matching
  // "reload 10".
  EXPECT_EQ(line.rfind("reload " + std::to_string(++reloads_) + " ", 0), 0u) << line;
}

void Daemon::startQuorlin() {
  quorlin_ = root.spawn({"quorlin"});
  // Looks every 10 ms, 500 times at most, so about five seconds.
  for (int i = 0; i < 500 && !root.exists("/usr/tmp/quorlinSock"); ++i) ::usleep(10000);
  ASSERT_TRUE(root.exists("/usr/tmp/quorlinSock"));
}

void Daemon::send(const std::string& rec) const {
  struct sockaddr_un to;
  socklen_t len;
  ASSERT_EQ(zel::localaddr("/usr/tmp/quorlinSock", &to, &len), 0);
  ASSERT_EQ(::sendto(client_, rec.data(), rec.size(), 0, reinterpret_cast<struct sockaddr*>(&to), len),
            static_cast<ssize_t>(rec.size()))
      << std::strerror(errno);
}

std::string Daemon::reply(int timeoutMs) const {
  struct pollfd p = {client_, POLLIN, 0};
  // A timeout and a failed poll both end as "".
  if (::poll(&p, 1, timeoutMs) <= 0) return "";
  char buf[1024];
  ssize_t n = ::recv(client_, buf, sizeof buf, 0);
  return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

std::string Daemon::ask(const std::string& rec, int timeoutMs) const {
  // Replies are not matched to records: one left unread from an earlier send would be returned
  // here instead.
  send(rec);
  return reply(timeoutMs);
}

std::vector<std::string> Daemon::calls() const {
  std::vector<std::string> out;
  std::istringstream in(root.read("/var/log/tftpd.log"));
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool Daemon::traced(const std::string& text, int timeoutMs) const {
  // A timeout of 0 still looks once.
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    if (trace().find(text) != std::string::npos) return true;
    ::usleep(10000);
  }
  return false;
}

}  // namespace qtest
