#include "ping.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "icmp.h"
#include "parseip.h"
#include "plat/clock.h"
#include "plat/msgq.h"
#include "plat/proc.h"
#include "plat/rawsock.h"
#include "stdfds.h"
#include "zel/inetdmsg.h"
#include "zel/netq.h"

namespace ping {
namespace {

constexpr const char* kName = "ping";
constexpr int kMsPerTick = 1000 / static_cast<int>(plat::kClockTicksPerSec);

// Unsigned, so that a run with -C wraps its counts rather than overflowing them.
struct Counters {
  uint32_t seqNum = 0;
  uint32_t pingsRcvd = 0;
  uint32_t pingsLost = 0;
  uint32_t totalTime = 0;  // ticks
};

// The socket, closed on every way out.
struct RawSock {
  int fd = -1;
  ~RawSock() {
    if (fd >= 0) ::close(fd);
  }
};

void pingStatusResponse(int32_t errCode, int32_t mtype) {
  int q = plat::msgget(zel::INETD_MSG_QUE, 0);
  if (q < 0) {
    int e = errno;
    std::fprintf(stderr, "%s: inetdMsgQue has not been created : %s \n", kName, std::strerror(e));
    std::exit(e);
  }
  // A report that cannot be sent leaves its caller without the result: that is a failure.
  if (int e = zel::sendStatusReport(q, {mtype, zel::INETD_CMD_PINGSTATUS, errCode}); e != 0) {
    std::fprintf(stderr, "%s: inetdMsgQue send failed : %s \n", kName, std::strerror(e));
    std::exit(e);
  }
}

void out(const char* text) {
  ssize_t n = ::write(1, text, std::strlen(text));
  (void)n;
}

int waitMs(int32_t seconds, uint32_t sinceTicks) {
  int64_t ms = static_cast<int64_t>(seconds) * 1000 -
               static_cast<int64_t>(plat::clockTicks() - sinceTicks) * kMsPerTick;
  if (ms < 0) return 0;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Takes every message waiting on the socket. Returns true when one of them was an echo
// reply (good or bad), which ends the wait for this request.
bool drain(const Settings& s, int fd, uint32_t start, uint16_t ident, Counters& c) {
  uint8_t buf[kIcmpHeader + kMaxData];
  bool answered = false;
  for (;;) {
    struct sockaddr_in from = {};
    ssize_t n = plat::recvIcmp(fd, buf, kIcmpHeader + s.bufSize, &from);
    if (n < 0) return answered;
    uint16_t id = 0;
    Reply r = judgeReply(buf, static_cast<size_t>(n), s.bufSize, &id);
    if (r == Reply::NotReply) continue;
    answered = true;
    uint32_t trip = plat::clockTicks() - start;
    c.totalTime += trip;
    if (r == Reply::Bad) {
      ++c.pingsLost;
      if (!s.pingQuiet) std::fprintf(stderr, "%s: reply received - pkt is bad \n", kName);
      continue;
    }
    ++c.pingsRcvd;
    if (id != ident) continue;
    if (s.pingFlood) {
      out("\b");
    } else if (!s.pingQuiet) {
      std::printf("%s: reply received from %s, time = %dms \n", kName, ::inet_ntoa(from.sin_addr),
                  static_cast<int>(trip) * kMsPerTick);
      std::fflush(stdout);
    }
  }
}

void summary(const Counters& c) {
  // With no request sent there is nothing to divide by: nothing was lost, on average no time.
  int32_t sent = static_cast<int32_t>(c.seqNum);
  int32_t lost = static_cast<int32_t>(c.pingsLost);
  int32_t lostPct = sent > 0 ? static_cast<int32_t>(static_cast<int64_t>(lost) * 100 / sent) : 0;
  int32_t totalMs = static_cast<int32_t>(c.totalTime * kMsPerTick);
  int32_t avgMs = sent > 0 ? totalMs / sent : 0;
  std::printf("%s: packets - sent = %d, received = %d, lost = %d, ( %d %% lost ) \n", kName, sent,
              static_cast<int32_t>(c.pingsRcvd), lost, lostPct);
  std::printf("time - total = %d msec, avg = %d msec/pkt \n", totalMs, avgMs);
}

}  // namespace

int run(const Settings& s) {
  uint32_t target = pingParseIP(s.target);
  if (target == 0) {
    if (s.block != 0) pingStatusResponse(kNotResolved, s.block);
    std::fprintf(stderr, "%s: DNS request for %s failed \n", kName, s.target);
    return kNotResolved;
  }

  if (!openStandardFds()) {
    int e = errno;
    std::fprintf(stderr, "%s: socket request failed : %s \n", kName, std::strerror(e));
    return e;
  }
  RawSock sock;
  sock.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (sock.fd < 0) {
    int e = errno;
    std::fprintf(stderr, "%s: socket request failed : %s \n", kName, std::strerror(e));
    return e;
  }
  struct sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = target;
  if (::connect(sock.fd, reinterpret_cast<struct sockaddr*>(&to), sizeof to) != 0) {
    int e = errno;
    std::fprintf(stderr, "%s: socket connect failed : %s \n", kName, std::strerror(e));
    return e;
  }
  ::fcntl(sock.fd, F_SETFL, ::fcntl(sock.fd, F_GETFL) | O_NONBLOCK);

  const uint16_t ident = static_cast<uint16_t>(plat::getpid());
  Counters c;
  uint8_t req[kIcmpHeader + kMaxData];
  for (int32_t counter = 1; counter <= s.numPings;) {
    size_t len = buildEchoRequest(req, s.bufSize, ident, static_cast<uint16_t>(c.seqNum));
    ++c.seqNum;
    uint32_t start = plat::clockTicks();
    // A request the network refuses is simply not answered: it times out below.
    ssize_t sent = ::write(sock.fd, req, len);
    (void)sent;
    if (s.pingFlood) out(".");
    if (!s.pingForever) ++counter;

    // Only an echo reply ends the wait: on loopback the socket also sees our own request.
    bool answered = false;
    bool failed = false;
    for (;;) {
      struct pollfd p = {sock.fd, POLLIN, 0};
      int rc = ::poll(&p, 1, waitMs(s.pingTO, start));
      if (rc < 0) {
        std::fprintf(stderr, "%s: select error : %s \n", kName, std::strerror(errno));
        failed = true;
        break;
      }
      if (rc == 0) break;
      if (drain(s, sock.fd, start, ident, c)) {
        answered = true;
        break;
      }
    }
    if (failed) continue;
    if (!answered) {
      if (!s.pingQuiet) std::fprintf(stderr, "Ping timed out \n");
      ++c.pingsLost;
      c.totalTime += plat::clockTicks() - start;
      continue;
    }
    if (!s.pingFlood && s.pingInterval > 0) ::sleep(static_cast<unsigned>(s.pingInterval));
  }

  if (s.block != 0) {
    int32_t status = c.pingsRcvd == static_cast<uint32_t>(s.numPings) ? kAllAnswered
                     : c.pingsRcvd == 0        ? kNoneAnswered
                                               : kSomeAnswered;
    pingStatusResponse(status, s.block);
  }
  if (!s.pingQuiet) summary(c);
  return 0;
}

}  // namespace ping
