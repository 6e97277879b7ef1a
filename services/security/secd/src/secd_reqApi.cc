// The request protocol: the client socket, the request slot, the send and the wait
// for the matching reply.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "plat/calls.h"
#include "plat/proc.h"
#include "plat/root.h"
#include "secd_slot.h"
#include "zel/localbind.h"

namespace secd {
namespace {

// Sends one request at a time to the secd daemon over a Unix datagram socket and waits for the
// matching reply. Callers go through getSecReq, sendSecReq, recvSecRep and freeSecReq in that
// order, sharing the single Request slot whose state marks it as taken. The first send also
// creates and binds the client socket, which then stays open for later requests. Failures on this
// side are written into the reply header by secReq_failRecord, so a caller reads them in the same
// place as the daemon's own. Waits between tries go through SleepFn, which can be replaced.
constexpr int kSrvrTests = 8;          // looks for the daemon's socket, 200 ms apart
constexpr int kSrvrTestMs = 200;
constexpr int kSlotAttempts = 200;     // a busy slot is looked at every 100 ms
constexpr int kSlotWaitMs = 100;
constexpr int kSends = 10;             // interrupted sends, 10 ms apart
constexpr int kSendRetryMs = 10;
constexpr int kIntrRetries = 10;       // interrupted reads, 20 ms apart
constexpr int kIntrRetryMs = 20;
constexpr int kPollMs = 50;            // an empty socket is read again after this
constexpr int kWrongReplies = 3;       // replies of other requests passed over

SecClntReq Request;
int64_t ClntPid = -1;   // full width: only the wire narrows it
// A value of 0 or more means the client is set up, which makes secReq_initClient return at once.
int ClntFd = -1;
uint32_t SeqNum = 0;
char ClntName[64] = "unknown";
// Stays filled after the socket is closed, because secReq_cleanupClient needs it to remove the
// socket's file.
char ClntSockPath[128];
struct sockaddr_un ClntAddr, SrvrAddr;
socklen_t ClntAddrLen, SrvrAddrLen;

void realSleep(int ms) {
  struct timespec left = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time still to go into left, so a signal resumes the sleep instead of
  // restarting it.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
SecSleepFn SleepFn = realSleep;

// Tells only that the path exists, not that anything listens there. With lstat a symbolic link
// counts by itself, wherever it points.
bool present(const char* phonePath) {
  struct stat st;
  return ::lstat(plat::path(phonePath).c_str(), &st) == 0;
}

bool printing() { return getPrintDebug() || getPrintVerbose(); }

// The end of a wait: the daemon's answer when matched, else a local failure.
struct Outcome {
  uint8_t status;
  uint32_t errcode;
  uint32_t subErr;
  const char* text;  // local failures only
  bool matched;
};
Outcome local(int errcode, uint32_t subErr, const char* text) {
  return {REQ_FAILED, static_cast<uint32_t>(errcode), subErr, text, false};
}

// The field is a plain int, so the accesses that compete for the slot go through this atomic view.
std::atomic_ref<int> slotState() { return std::atomic_ref<int>(Request.state); }

// A length outside 1 to kSecMsgMax, zero included, is replaced by kSecMsgMax.
int bufLen(int len) { return len > 0 && len <= static_cast<int>(kSecMsgMax) ? len : static_cast<int>(kSecMsgMax); }

// Waits for the reply that matches req, or for the failure that ends the wait. The socket is made
// non-blocking so that an empty one returns at once and the time can be counted in sleeps. Since
// there are many ways out, switched tells recvSecRep to undo that change in one place.
Outcome awaitReply(SecClntReq* req, bool* switched) {
  if (ClntFd < 0) {
    SEC_REPORT_AS(EROR, "recvSecRep", "bad clnt sock fd %d\n", ClntFd);
    return local(INTERNAL, ERR_INIT, "bad client sock");
  }
  if (isBlocking(ClntFd)) {
    if (setNonBlocking(ClntFd) != 0) {
      int e = errno;
      SEC_REPORT_AS(EROR, "recvSecRep", "failed to set tmp non-blocking on clnt sock fd %d", ClntFd);
      return local(SYS, static_cast<uint32_t>(e), "failed sock non-blocking");
    }
    *switched = true;
  }
  if (!present(SEC_SRVR_SOCK)) {
    SEC_REPORT_AS(EROR, "recvSecRep", "** secd not running ?! no srvr sock <%s>", SEC_SRVR_SOCK);
    return local(INTERNAL, NO_SERVICE, "secd exited?!");
  }
  size_t room = static_cast<size_t>(bufLen(req->repBufLen));
  int replies = 0;
  for (;;) {
    // The daemon gets two seconds beyond the requested time. A max_sec of 5 gives 7000 ms, or 140
    // polls of 50 ms; 0 means waiting without a limit. The product is computed in 64 bits so that
    // a large max_sec cannot overflow.
    const int64_t budget = req->max_sec > 0 ? (int64_t{req->max_sec} + 2) * 1000 : 0;
    // Starts again after each wrong reply, so the whole wait can last longer than one budget.
    int64_t waited = 0;
    int interrupted = 0;
    ssize_t n;
    for (;;) {
      // A short datagram must never leave an earlier reply's bytes behind it.
      std::memset(req->repBuf, 0, sizeof req->repBuf);
      errno = 0;
      n = ::recv(ClntFd, req->repBuf, room, 0);
      if (n >= 0) break;
      int e = errno;
      // Ten interruptions in a row are retried and the next one is reported as a failed read. An
      // empty socket in between sets the count back to 0.
      if (e == EINTR && interrupted < kIntrRetries) {
        SEC_REPORT_AS(WARN, "recvSecRep", "recvfrom() got EINTR, will retry");
        ++interrupted;
        SleepFn(kIntrRetryMs);
        continue;
      }
      if (e == EAGAIN || e == EWOULDBLOCK) {
        interrupted = 0;
        SleepFn(kPollMs);
        if (budget == 0) continue;
        waited += kPollMs;
        if (waited < budget) continue;
        return local(INTERNAL, TIMEOUT, "req to secd timeout");
      }
      SEC_REPORT_AS(EROR, "recvSecRep", "failed to recvfrom() secd, errno %d", e);
      // A missing socket path here means the daemon went away during the wait, so ERR_EXIT is
      // recorded in place of the errno.
      if (!present(SEC_SRVR_SOCK)) {
        SEC_REPORT_AS(EROR, "recvSecRep", "** secd not running ?! no srvr sock <%s>", SEC_SRVR_SOCK);
        return local(INTERNAL, ERR_EXIT, "secd exited?!");
      }
      return local(SYS, static_cast<uint32_t>(e), "recvfrom secd failed");
    }
    req->repLen = static_cast<int>(n);
    SecRepHdr h;
    if (!decodeSecRepHdr(req->repBuf, static_cast<size_t>(n), &h)) {
      SEC_REPORT_AS(EROR, "recvSecRep", "rcvd bad sized reply");
      if (printing()) printSecRep(req->repBuf, req->repLen, getPrintVerbose());
      return local(INTERNAL, BAD_REP, "bad reply size");
    }
    ++replies;
    if (printing()) {
      SEC_REPORT_AS(DBUG, "recvSecRep", "rcvd rep, %d b", req->repLen);
      printSecRep(req->repBuf, req->repLen, getPrintVerbose());
    }
    // Both id and type have to agree. A late answer to an earlier request that timed out carries
    // another id and is passed over.
    if (h.req_id == req->req_id && h.req_type == static_cast<uint8_t>(req->req_type))
      return {h.status, h.errcode, h.err_subcode, nullptr, true};
    SEC_REPORT_AS(WARN, "recvSecRep", "rcvd req_id %d (need %d) req_type %d (need %d)", static_cast<int>(h.req_id),
                  static_cast<int>(req->req_id), h.req_type, req->req_type);
    // Three wrong replies are passed over; the fourth ends the wait.
    if (replies > kWrongReplies) {
      SEC_REPORT_AS(EROR, "recvSecRep", "rcvd 3 wrong replies");
      return local(INTERNAL, WRONG_REP, "wrong reply");
    }
    SEC_REPORT_AS(WARN, "recvSecRep", "wrong reply, ignoring and trying again...");
  }
}

}  // namespace

void secReq_sleep(int ms) { SleepFn(ms); }

void secReq_setSleep(SecSleepFn fn) { SleepFn = fn ? fn : realSleep; }

// Decoding the header first keeps its other fields, so only status, codes and text change before
// it is written back. The text must not be null.
void secReq_failRecord(SecClntReq* req, int errcode, uint32_t subErr, const char* text) {
  SecRepHdr h;
  decodeSecRepHdr(req->repBuf, sizeof req->repBuf, &h);
  h.status = REQ_FAILED;
  h.errcode = static_cast<uint32_t>(errcode);
  h.err_subcode = subErr;
  std::snprintf(h.errtext, sizeof h.errtext, "%s", text);
  encodeSecRepHdr(req->repBuf, h);
  req->repLen = static_cast<int>(kSecRepHdrSize);
  setSecErr(errcode, subErr, text);
}

int secReq_initClient() {
  if (ClntFd >= 0) return 0;
  ClntPid = plat::getpid();
  if (ClntPid == -1) {
    SEC_REPORT(EROR, "getpid() failed, errno %d", errno);
    secReq_cleanupClient();
    return 1;
  }
  const char* name = getProgName();
  if (name == nullptr) {
    SEC_REPORT(EROR, "NULL prog name");
    secReq_cleanupClient();
    return 1;
  }
  // Without a program name the pid keeps the socket paths of different processes apart.
  if (name[0] == '\0')
    std::snprintf(ClntName, sizeof ClntName, "pid_%lld", static_cast<long long>(ClntPid));
  else
    std::snprintf(ClntName, sizeof ClntName, "%s", name);
  std::snprintf(ClntSockPath, sizeof ClntSockPath, "%s_%s", SEC_CLNT_SOCK, ClntName);
  // ClntSockPath has to be filled in before this call, which removes a socket file left by an
  // earlier run. If the file stayed, bind would fail with the address in use.
  secReq_cleanupClient();

  ClntFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (ClntFd < 0) {
    SEC_REPORT(EROR, "** clnt socket() failed, errno %d", errno);
    secReq_cleanupClient();
    return 1;
  }
  if (zel::localaddr(ClntSockPath, &ClntAddr, &ClntAddrLen) != 0 ||
      ::bind(ClntFd, reinterpret_cast<struct sockaddr*>(&ClntAddr), ClntAddrLen) == -1) {
    SEC_REPORT(EROR, "** clnt bind() failed, errno %d", errno);
    secReq_cleanupClient();
    return 1;
  }
  SEC_REPORT(SYSL, "clnt sock fd %d bound to <%s>", ClntFd, ClntSockPath);
  // A root too long for the daemon's address leaves it empty: the connect then fails.
  if (zel::localaddr(SEC_SRVR_SOCK, &SrvrAddr, &SrvrAddrLen) != 0) {
    std::memset(&SrvrAddr, 0, sizeof SrvrAddr);
    SrvrAddrLen = 0;
  }
  // The slot's state is left alone: sendSecReq sets the socket up with the slot taken.
  Request.req_id = 0;
  Request.reqBufLen = static_cast<int>(kSecMsgMax);
  Request.repBufLen = static_cast<int>(kSecMsgMax);
  Request.max_sec = 0;
  return 0;
}

// May be called at any stage, since each part is skipped when there is nothing to close or remove.
// The next secReq_initClient starts afresh.
void secReq_cleanupClient() {
  if (ClntFd >= 0) {
    SEC_REPORT(SYSL, "closing clnt sock fd %d", ClntFd);
    ::close(ClntFd);
    ClntFd = -1;
  }
  if (ClntSockPath[0] != '\0' && present(ClntSockPath)) {
    SEC_REPORT(SYSL, "removing clnt sock path <%s>", ClntSockPath);
    ::unlink(plat::path(ClntSockPath).c_str());
  }
}

SecClntReq* getSecReq() {
  for (int attempt = 1;; ++attempt) {
    // This first look spares the critical section while the slot is busy. The look inside decides,
    // because another caller may have taken the slot in between.
    if (slotState().load() == 0) {
      plat::critEnter();
      bool mine = slotState().load() == 0;
      if (mine) slotState().store(1);
      plat::critLeave();
      if (mine) {
        Request.reqLen = 0;
        Request.repLen = 0;
        std::memset(Request.reqBuf, 0, sizeof Request.reqBuf);
        std::memset(Request.repBuf, 0, sizeof Request.repBuf);
        return &Request;
      }
      continue;  // taken in between: look again at once
    }
    // A slot that stays busy is given up after 200 sleeps of 100 ms, about 20 seconds.
    if (attempt > kSlotAttempts) return nullptr;
    SleepFn(kSlotWaitMs);
  }
}

void freeSecReq(SecClntReq* req) {
  if (req == nullptr) {
    SEC_REPORT(EROR, "null req arg");
    return;
  }
  if (req == &Request)
    slotState().store(0);
  else
    req->state = 0;
}

int sendSecReq(SecClntReq* req, int req_type, int max_sec) {
  if (req == nullptr) {
    SEC_REPORT(EROR, "null req arg");
    return 1;
  }
  bool up = false;
  for (int i = 0; i < kSrvrTests && !up; ++i) {
    up = present(SEC_SRVR_SOCK);
    if (!up) SleepFn(kSrvrTestMs);
  }
  if (!up) {
    SEC_REPORT(EROR, "** secd not running ?! no srvr sock <%s>", SEC_SRVR_SOCK);
    secReq_failRecord(req, INTERNAL, NO_SERVICE, "secd not running");
    return 1;
  }
  // More than the buffer holds would send whatever lies beyond it.
  if (req->reqLen <= 0 || req->reqLen > static_cast<int>(sizeof req->reqBuf)) {
    SEC_REPORT(EROR, "invalid req");
    secReq_failRecord(req, INTERNAL, BAD_REQ, "invalid req");
    return 1;
  }
  if (secReq_initClient() != 0) {
    SEC_REPORT(EROR, "secReq_initClient failed");
    secReq_failRecord(req, INTERNAL, ERR_INIT, "initialization err");
    return 1;
  }
  if (max_sec < 0) max_sec = 0;
  if (max_sec > SEC_MAX_WAIT) SEC_REPORT(WARN, "requested timeout %d (> normal max %d)", max_sec, SEC_MAX_WAIT);

  if (SeqNum == 9999) SeqNum = 0;
  ++SeqNum;
  req->req_id = secReqId(ClntPid, SeqNum);
  req->max_sec = max_sec;
  req->req_type = req_type;
  SecReqHdr h;
  h.req_type = static_cast<uint8_t>(req_type);
  h.req_id = req->req_id;
  // The wire keeps the phone's 16-bit pid, sign-extended.
  h.clnt_pid = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(ClntPid)));
  h.max_second = static_cast<uint32_t>(max_sec);
  encodeSecReqHdr(req->reqBuf, h);
  if (printing()) printSecReq(req->reqBuf, req->reqLen, getPrintVerbose());

  if (::connect(ClntFd, reinterpret_cast<struct sockaddr*>(&SrvrAddr), SrvrAddrLen) != 0) {
    int e = errno;
    SEC_REPORT(EROR, "** failed to connect() to secd, errno %d\n", e);
    if (e == ENOENT)
      secReq_failRecord(req, INTERNAL, NO_SERVICE, "srvr not running?!");
    else
      secReq_failRecord(req, SYS, static_cast<uint32_t>(e), "connect to secd failed");
    return 1;
  }
  size_t len = static_cast<size_t>(req->reqLen);
  // A daemon that stopped reading fills its queue: the send then fails after its retries
  // instead of blocking the caller for ever, unreached by the wait budget and by signals.
  constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
  errno = 0;
  ssize_t n = ::send(ClntFd, req->reqBuf, len, kSendFlags);
  for (int sends = 1; n < 0 && (errno == EINTR || errno == EAGAIN) && sends < kSends; ++sends) {
    SEC_REPORT(EROR, "send() to secd got %s, will retry", errno == EINTR ? "EINTR" : "EAGAIN");
    SleepFn(kSendRetryMs);
    errno = 0;
    n = ::send(ClntFd, req->reqBuf, len, kSendFlags);
  }
  if (n < 0 || static_cast<size_t>(n) < len) {
    int e = errno;
    SEC_REPORT(EROR, "** failed to send() to secd, errno %d", e);
    secReq_failRecord(req, SYS, static_cast<uint32_t>(e), "send to secd failed");
    return 1;
  }
  if (printing()) SEC_REPORT(DBUG, "sent req, %d b", static_cast<int>(n));
  return 0;
}

// Returns the daemon's status when a matching reply came, else REQ_FAILED. Either way the last
// error is replaced, so a successful reply with code 0 clears an older failure.
int recvSecRep(SecClntReq* req) {
  if (req == nullptr) {
    SEC_REPORT(EROR, "null req arg");
    setSecErr(INTERNAL, BAD_ARG, "null req");
    return 1;
  }
  bool switched = false;
  Outcome out = awaitReply(req, &switched);
  if (switched && setBlocking(ClntFd) != 0)
    SEC_REPORT(EROR, "** failed to restore blocking on clnt sock fd %d", ClntFd);
  if (out.matched) {
    SecRepHdr h;
    decodeSecRepHdr(req->repBuf, sizeof req->repBuf, &h);
    // Only the header of a failed reply counts, so the length is cut back to it.
    if (out.status == REQ_FAILED) req->repLen = static_cast<int>(kSecRepHdrSize);
    setSecErr(static_cast<int>(out.errcode), out.subErr, h.errtext);
    return out.status;
  }
  secReq_failRecord(req, static_cast<int>(out.errcode), out.subErr, out.text);
  return out.status;
}

}  // namespace secd
