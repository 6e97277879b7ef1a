#include "xfer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "dest.h"
#include "plat/signals.h"
#include "tftp.h"

namespace tftp {

t_tftpXfer xfer;

namespace {

constexpr int kTermSignals[] = {plat::ZSIGTERM, plat::ZSIGINT, plat::ZSIGHUP, plat::ZSIGQUIT};
static_assert(std::size(kTermSignals) == TermSignals::kCount);

// A signal the process was started with ignored (nohup, a script's background job)
// stays ignored: the caller chose that it must not end the fetch.
bool ignoredAtStart(int phoneSig) {
  struct sigaction now = {};
  return ::sigaction(plat::toHostSignal(phoneSig), nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

using Clock = std::chrono::steady_clock;

// Once the server has answered, the socket is connected to it and only its datagrams
// arrive, so the next block is waited for by the receive itself, under the socket's own
// time limit, with no poll ahead of every block. A termination signal interrupts that
// receive (the handlers do not restart calls); one that lands just before it blocks has
// shut the socket's receiving side, so the receive returns at once and the flag tells.
volatile sig_atomic_t g_termNoted = 0;
volatile sig_atomic_t g_wakeSock = -1;
bool g_recvTimed = false;  // the socket's receive time limit is set

void noteTermSignal(int sig) {
  int saved = errno;
  g_termNoted = 1;
  plat::sigpipeNote(sig);
  if (g_wakeSock >= 0) ::shutdown(g_wakeSock, SHUT_RD);
  errno = saved;
}

struct sockaddr_in serverAt(uint32_t port) {
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = xfer.serverAddr;
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

void sendLast(int sock) {
  ssize_t n;
  // Port 69 also stands for "no peer connected yet", so the packet needs an explicit address;
  // later the connected socket supplies it. A failed send is not reported: for a request or an ACK
  // the timeout sends it again.
  if (xfer.serverPort == kServerPort) {
    struct sockaddr_in to = serverAt(kServerPort);
    do {
      n = ::sendto(sock, xfer.lastPkt, xfer.lastLen, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
  } else {
    do {
      n = ::send(sock, xfer.lastPkt, xfer.lastLen, 0);
    } while (n < 0 && errno == EINTR);
  }
}

enum class Wait { Readable, Timeout, Failed, Signal };

// The signal pipe is read only when it wakes the wait: a signal that came before the
// wait is still in the pipe, so poll sees it at once.
Wait waitUntil(Clock::time_point deadline, TermSignals& term) {
  for (;;) {
    // The time left is worked out anew on each pass, so an interrupted poll does not stretch the
    // wait. A deadline already past must give 0, as a negative value would make poll wait without
    // end.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    struct pollfd p[2] = {{xfer.udpSock, POLLIN, 0}, {term.fd(), POLLIN, 0}};
    int rc = ::poll(p, term.fd() >= 0 ? 2 : 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return Wait::Failed;
    if (rc == 0) return Wait::Timeout;
    // The signal is looked at before the datagram, so a steady stream of blocks cannot hold up
    // termination. Without a signal pipe poll gets one entry and p[1].revents stays 0.
    if (p[1].revents != 0 && term.pending()) return Wait::Signal;
    if (p[0].revents != 0) return Wait::Readable;
  }
}

// Writes one block's data; returns 0 or ST_WRITE after printing why.
int writeBlock(int fd, uint16_t block, const uint8_t* data, size_t len) {
  ssize_t w = ::write(fd, data, len);
  if (block % 1024 == 0) {
    std::printf("%d bytes received \n", static_cast<int>(block) * 512);
    std::fflush(stdout);
  }
  if (w < 0) {
    std::fprintf(stderr, "write failed : %s\n", std::strerror(errno));
    return ST_WRITE;
  }
  if (static_cast<size_t>(w) == len) return 0;
  std::fprintf(stderr, "Error --> incomplete write - block num %d, expected %d, returned %d\n", block,
               static_cast<int>(len), static_cast<int>(w));
  // A short count does not tell the reason, but a second write can fail with one: after 200 of 512
  // bytes it tries the other 312. The block counts as failed even if they go through.
  ssize_t again = ::write(fd, data + w, len - static_cast<size_t>(w));
  if (again < 0) {
    std::fprintf(stderr, "write failed : %s\n", std::strerror(errno));
  } else if (static_cast<size_t>(again) < len - static_cast<size_t>(w)) {
    std::fprintf(stderr, "Error --> incomplete write - block num %d, expected %d, returned %d\n", block,
                 static_cast<int>(len), static_cast<int>(again));
  }
  return ST_WRITE;
}

// Ends a transfer that failed on this side: the copy goes, the server is told why.
int failWith(int status, const char* text, Dest& dest) {
  dest.discard();
  tftpSendError(xfer.udpSock, text);
  return status;
}

}  // namespace

void tftpSendAck(int sock, uint16_t block) {
  xfer.lastLen = static_cast<uint16_t>(encodeAck(xfer.lastPkt, block));
  xfer.retriesLeft = kRetries;
  sendLast(sock);
}

void tftpSendError(int sock, const char* text) {
  xfer.lastLen = static_cast<uint16_t>(encodeError(xfer.lastPkt, 0, text));
  sendLast(sock);
}

int tftpRetransmit(int sock) {
  // With 5 retries and waits of 4 seconds, a silent server is sent the packet 6 times, and the
  // sixth timeout, after about 24 seconds, finds none left.
  if (xfer.retriesLeft == 0) return -1;
  sendLast(sock);
  std::fprintf(stderr, "Timeout --> retransmit the last packet \n");
  --xfer.retriesLeft;
  return 0;
}

TermSignals::TermSignals() {
  fd_ = plat::sigpipeFd();
  g_wakeSock = xfer.udpSock;
  for (size_t i = 0; i < std::size(kTermSignals); ++i) {
    caught_[i] = !ignoredAtStart(kTermSignals[i]);
    if (caught_[i]) plat::sigaction(kTermSignals[i], noteTermSignal, 0);
  }
}

TermSignals::~TermSignals() { release(); }

void TermSignals::release() {
  if (released_) return;
  released_ = true;
  for (size_t i = 0; i < std::size(kTermSignals); ++i)
    if (caught_[i]) plat::sigaction(kTermSignals[i], plat::ZSIG_DFL, 0);
  g_wakeSock = -1;
  if (int sig = pending(); sig > 0) plat::raise(sig);
}

int TermSignals::pending() {
  // Empties the pipe but keeps just the first number, which later calls return again.
  for (int sig; (sig = plat::sigpipeRead()) >= 0;)
    if (noted_ == 0) noted_ = sig;
  return noted_;
}

int fetch(const char* srcName, const char* serverText, Dest& dest, TermSignals& term, uint32_t* total) {
  xfer.lastLen = static_cast<uint16_t>(encodeRrq(xfer.lastPkt, srcName));
  std::printf("Requesting %s from %s \n", srcName, serverText);
  std::fflush(stdout);
  sendLast(xfer.udpSock);

  static uint8_t buf[kPktMax];
  *total = 0;
  auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
  for (;;) {
    std::memset(buf, 0, sizeof buf);
    struct sockaddr_in from = {};
    socklen_t fromLen = sizeof from;
    ssize_t n = -1;
    Wait w = Wait::Readable;
    // MSG_TRUNC: the length of a datagram longer than the buffer is known, not cut.
    if (g_recvTimed && xfer.serverPort != kServerPort && g_termNoted == 0) {
      n = ::recv(xfer.udpSock, buf, sizeof buf, MSG_TRUNC);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) w = Wait::Timeout;
    } else {
      w = waitUntil(deadline, term);
      if (w == Wait::Readable)
        n = ::recvfrom(xfer.udpSock, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<struct sockaddr*>(&from),
                       &fromLen);
    }
    switch (w) {
      case Wait::Signal:
        dest.discard();
        term.release();  // ends the process as the signal would have
        return ST_LOCAL;
      case Wait::Failed:
        std::fprintf(stderr, "select error : %s \n", std::strerror(errno));
        dest.discard();
        return ST_LOCAL;
      case Wait::Timeout:
        if (tftpRetransmit(xfer.udpSock) != 0) {
          dest.discard();
          return ST_NOANSWER;
        }
        deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
        continue;
      case Wait::Readable:
        break;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "recvfrom error : %s\n", std::strerror(errno));
      dest.discard();
      return ST_LOCAL;
    }
    if (xfer.serverPort == kServerPort) {
      // Only the server asked can become the peer; anyone else's datagram is not an
      // answer and does not count as one for the wait either.
      if (from.sin_family != AF_INET || from.sin_addr.s_addr != xfer.serverAddr) continue;
      xfer.serverPort = ntohs(from.sin_port);
      ::connect(xfer.udpSock, reinterpret_cast<struct sockaddr*>(&from), sizeof from);
      struct timeval limit = {kWaitSeconds, 0};
      g_recvTimed = ::setsockopt(xfer.udpSock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
    }
    deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);

    Packet p = decodePacket(buf, static_cast<size_t>(n));
    if (p.opcode == OP_ERROR) {
      dest.discard();
      std::fprintf(stderr, "Error --> %.*s \n", static_cast<int>(p.text.size()), p.text.data());
      return serverErrorStatus(p.word);
    }
    if (p.opcode != OP_DATA) continue;
    if (p.word != xfer.expectedBlock) {
      std::fprintf(stderr, "Error --> out of sequence packet - nextBlk = %d, blkNum = %d \n", xfer.expectedBlock,
                   p.word);
      continue;
    }
    if (p.len < 4) {
      std::fprintf(stderr, "Error --> no checksum \n");
      return failWith(ST_SHORT, "Checksum err", dest);
    }
    if (p.len > kPktMax) {
      std::fprintf(stderr, "Error --> packet too long \n");
      return failWith(ST_LONG, "Data block exceeds 512", dest);
    }
    tftpSendAck(xfer.udpSock, p.word);
    if (writeBlock(dest.fd(), p.word, p.data, p.dataLen) != 0) return failWith(ST_WRITE, "Write Error", dest);
    if (p.dataLen == kDataMax) {
      ++xfer.expectedBlock;
      *total += kDataMax;
      continue;
    }
    if (int st = dest.close(); st != 0) return st;
    *total += static_cast<uint32_t>(p.dataLen);
    std::printf("Finished --> rcvd %d bytes \n", static_cast<int>(*total));
    return ST_OK;
  }
}

}  // namespace tftp
