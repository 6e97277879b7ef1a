// The command socket: bound owner-only, every datagram taken with its sender's
// credentials, and only the daemon's own user and root served.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/proc.h"
#include "plat/root.h"
#include "plat/signals.h"
#include "quorlin.h"
#include "zel/localbind.h"

namespace quorlin {

int openCommandSocket(int* step) {
  *step = 1;
  int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  int on = 1;
  if (::setsockopt(s, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    int e = errno;
    ::close(s);
    errno = e;
    return -1;
  }
  *step = 2;
  // Created 0600 from the start: between a bind and a chmod another user could send.
  mode_t old = ::umask(0177);
  int rc = zel::localbind(s, zel::QUORLIN_SOCK);
  int e = errno;
  ::umask(old);
  if (rc != 0) {
    ::close(s);
    errno = e;
    return -1;
  }
  return s;
}

namespace {

// The sender's uid from the credentials the kernel attached, -1 when none came.
long long senderUid(struct msghdr& mh) {
  for (struct cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS) continue;
    if (c->cmsg_len < CMSG_LEN(sizeof(struct ucred))) continue;
    struct ucred cred;
    std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
    return cred.uid;
  }
  return -1;
}

}  // namespace

bool receiveCommand() {
  int sigfd = plat::sigpipeFd();
  for (;;) {
    struct pollfd p[2] = {{sock, POLLIN, 0}, {sigfd, POLLIN, 0}};
    int rc = ::poll(p, 2, -1);
    if (rc < 0 && errno != EINTR) {
      zel::syslog(kWarning, "poll on the command socket failed : %m \n");
      nap(100);  // never spin on a socket that keeps failing
      return false;
    }
    if (rc > 0 && p[1].revents) serveSignals();
    if (rc > 0 && p[0].revents) break;
  }
  rcvAddrLen = sizeof rcvAddr;
  std::memset(&rcvAddr, 0, sizeof rcvAddr);
  std::memset(rcvbuf, 0, zel::kQuorlinCmdSize);
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(struct ucred))];
  struct iovec iov = {rcvbuf, zel::kQuorlinCmdSize};
  struct msghdr mh {};
  mh.msg_name = &rcvAddr;
  mh.msg_namelen = rcvAddrLen;
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  rcvlen = ::recvmsg(sock, &mh, MSG_DONTWAIT);
  rcvAddrLen = mh.msg_namelen;
  if (rcvlen < 0) {
    std::memset(rcvbuf, 0, zel::kQuorlinCmdSize);  // a cleared record: cmd 0, ignored
    return false;
  }
  long long uid = senderUid(mh);
  if (uid != 0 && uid != static_cast<long long>(plat::geteuid())) {
    zel::syslog(kWarning, "request from uid %lld refused \n", uid);
    return false;
  }
  return true;
}

int replyToSender() {
  ssize_t n;
  do {
    // Never waits: a requester whose socket is full of unread replies would hold up
    // every other one.
    n = ::sendto(sock, rcvbuf, static_cast<size_t>(rcvlen), MSG_DONTWAIT,
                 reinterpret_cast<struct sockaddr*>(&rcvAddr), rcvAddrLen);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : 0;
}

const char* senderPath() {
  static char path[sizeof rcvAddr.sun_path + 1];
  path[0] = '\0';
  if (rcvAddrLen <= offsetof(struct sockaddr_un, sun_path) || rcvAddr.sun_path[0] == '\0') return path;
  size_t n = ::strnlen(rcvAddr.sun_path, std::min<size_t>(sizeof rcvAddr.sun_path,
                                                           rcvAddrLen - offsetof(struct sockaddr_un, sun_path)));
  std::memcpy(path, rcvAddr.sun_path, n);
  path[n] = '\0';
  // Messages name phone paths: the root's prefix goes.
  const std::string& root = plat::root();
  if (!root.empty() && n > root.size() && std::strncmp(path, root.c_str(), root.size()) == 0 &&
      path[root.size()] == '/')
    std::memmove(path, path + root.size(), n - root.size() + 1);
  return path;
}

}  // namespace quorlin
