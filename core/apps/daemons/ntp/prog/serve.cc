// The NTP socket and the loop that serves it: timer expiries and datagrams, one signal
// at a time.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "clockstate.h"
#include "daemon.h"
#include "engine.h"
#include "plat/clock.h"
#include "timerq.h"

namespace ntp {
namespace {

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Input on the socket raises signal 17 for this process, and a receive with nothing
// left says so instead of blocking. The host kernel stamps each datagram's arrival;
// the transmit time is stamped by the engine just before it sends.
int prepare(int fd) {
  if (fd < 0) return errno;
  if (::fcntl(fd, F_SETOWN, ::getpid()) != 0) return errno;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_ASYNC | O_NONBLOCK) != 0) return errno;
  int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) return errno;
  struct sockaddr_in any = {};
  any.sin_family = AF_INET;
  any.sin_port = htons(kNtpPort);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&any), sizeof any) != 0) return errno;
  return 0;
}

// The arrival time in phone time: the kernel's stamp, moved by the phone clock's offset.
uint64_t arrival(struct msghdr& msg) {
  for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    if (c->cmsg_len < CMSG_LEN(sizeof(struct timespec))) break;
    struct timespec host, phone;
    std::memcpy(&host, CMSG_DATA(c), sizeof host);
    if (plat::clockFromHost(host, &phone) == 0) return unixToNtp(phone);
    break;
  }
  return engineIo().now();
}

t_ntpRcv g_rcv;

// Receives every datagram waiting; false when the socket failed.
bool receiveAll(int fd) {
  for (;;) {
    uint8_t data[kNtpPacketSize];
    struct sockaddr_in from = {};
    alignas(struct cmsghdr) uint8_t control[CMSG_SPACE(sizeof(struct timespec)) + 64];
    struct iovec iov = {data, sizeof data};
    struct msghdr msg = {};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &msg, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      g_flags.inputReady = 0;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    // Too short to be an NTP header: nobody's reply, and no reason to restart.
    if (static_cast<size_t>(n) < kNtpPacketSize || from.sin_family != AF_INET) continue;
    g_rcv.srcAddr = ntohl(from.sin_addr.s_addr);
    g_rcv.recTime = arrival(msg);
    std::memcpy(g_rcv.packet, data, sizeof data);
    ntpReceive(g_rcv);
  }
}

}  // namespace

int serveNtp() {
  Socket sock;
  if (int e = prepare(sock.fd())) return e;
  setNtpSocket(sock.fd());
  while (g_flags.running.load()) {
    if (g_flags.timerDue.load()) {
      g_flags.timerDue = 0;
      timerExpire();
    }
    if (g_flags.inputReady.load() && !receiveAll(sock.fd())) break;
    if (!g_flags.running.load()) break;
    waitForSignal();
  }
  setNtpSocket(-1);
  return 0;
}

}  // namespace ntp
