// The fetch engine: which variant of the file to ask for, one "/sbin/tftpd" child per
// attempt in list order, the time-out marks, the disk-full retries, and the security
// daemon's verification of a fetched secure file.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "plat/signals.h"
#include "plat/spawn.h"
#include "quorlin.h"
#include "secd/secd_reqApi.h"

namespace quorlin {
namespace {

constexpr int kRetrySleepMs = 4000;
constexpr char kSgn[] = ".sgn";
constexpr char kEncSgn[] = ".enc.sgn";

// fork's own failures; any other failure of the spawn is the exec's.
bool forkFailed(int e) { return e == EAGAIN || e == ENOMEM || e == ENOSYS; }

// Runs one transfer and waits for it, serving signals meanwhile. The child's end is
// seen through the platform's child wait, which cannot miss a child that ended before
// the wait began; its status lands in tftpStatus. Returns false when no child could be
// created (the fork failed: logged, errno kept).
bool runTransfer(const char* server, const char* srcFile, const char* dstFile) {
  char* args[129] = {};
  args[0] = const_cast<char*>(kTftpd);
  args[1] = const_cast<char*>("-s");
  args[2] = const_cast<char*>(server);
  args[3] = const_cast<char*>(srcFile);
  args[4] = const_cast<char*>(dstFile);
  args[5] = const_cast<char*>("0");
  plat::SpawnRequest child;
  child.path = kTftpd;
  child.argv = args;
  child.defaults = plat::sigbit(plat::ZSIGALRM);  // ignored here, not in the child
  tftpStatus = kRunning;
  pid_t pid = plat::spawn(child);
  if (pid < 0) {
    if (forkFailed(errno)) {
      tftpStatus = 5;
      zel::syslog(kWarning, "tftp fork failed : %m \n");
      return false;
    }
    tftpStatus = ST_NOEXEC;  // what the child ends with when the exec fails
    return true;
  }
  tftpPid = pid;
  int sigfd = plat::sigpipeFd();
  while (tftpStatus == kRunning) {
    int st = 0;
    pid_t r = plat::waitChild(pid, &st, sigfd);
    if (r == pid) {
      childEnded(st);
      break;
    }
    if (r < 0 && errno != EINTR) {
      // Reaped by the child-signal work already, or the wait itself failed: the
      // child signal still comes and ends this loop.
      nap(50);
      continue;
    }
    serveSignals();
  }
  return true;
}

}  // namespace

uint32_t makeTFTPrequest(char* srcFile, const char* dstFile, uint32_t secure) {
  int k = 0;
  bool diskFull = false, timeout = false, slept = false;
  int tftpListTried[MAX_TFTP_SERVERS] = {};
  tftpStatus = 5;

  parseDhcpInfoIntoTftpList();
  if (tftpList[0] == 0 && tftpList[1] == 0 && tftpList[2] == 0) {
    zel::syslog(kNoticeInfo, "TFTP servers not configured - file not requested \n");
    return ST_NOTCONFIGURED;
  }
  int authVal = authServer();
  if (authVal == SRVR_NOT_FOUND) {
    zel::syslog(kNoticeInfo, "TFTP servers not found in CTL list - file not requested \n");
    return ST_NOTINCTL;
  }

  if (secure != 0) {
    zel::syslog(kNoticeInfo, "Secure file requested \n");
    if (authVal == SRVR_SECURE) {
      const char* suffix = secure == 1 ? kSgn : secure == 2 ? kEncSgn : nullptr;
      if (suffix == nullptr) {
        zel::syslog(kNoticeInfo, "illegal value passed for secure - %d, request a non-secure file  \n",
                    static_cast<int>(secure));
        secRequest = 0;
      } else if (!zel::quorAppendSuffix(srcFile, suffix)) {
        zel::syslog(kWarning, "srcFile has no room for %s - file not requested \n", suffix);
        secRequest = 0;
        return ST_BADREQ;
      } else if (secure == 1) {
        zel::syslog(kNoticeInfo, "authenticated file approved - add .sgn -- %s  \n", srcFile);
      } else {
        zel::syslog(kNoticeInfo, "encrypted file approved - add .enc.sgn -- %s  \n", srcFile);
      }
    } else if (authVal == SRVR_NONSECURE) {
      secRequest = 0;
      zel::syslog(kNoticeInfo, "Non secure file approved  -- %s  \n", srcFile);
    }
  } else {
    zel::syslog(kNoticeInfo, "Non secure file requested  \n");
  }

  for (;;) {
    // The next usable entry from k on.
    while (k < MAX_TFTP_SERVERS && tftpList[k] != 0 &&
           (tftpListCtl[k] == 0 || tftpListCtl[k] == SRVR_NOT_FOUND || tftpListAvail[k] != 0))
      ++k;
    if (k >= MAX_TFTP_SERVERS || tftpList[k] == 0) break;
    slept = false;

    const char* server = dotted(tftpList[k]);
    ++k;  // from here on the tried entry's 1-based number
    zel::syslog(kNoticeDebug, "start tftp request, server %d - %s \n", k, server);
    if (!runTransfer(server, srcFile, dstFile)) return ST_NOFORK;

    zel::syslog(kNoticeDebug, "status = %d \n", tftpStatus);
    int rc = tftpStatus;
    if (rc == 0 || rc == static_cast<int>(ST_NOFILE)) {
      for (int& a : tftpListAvail) a = 0;
      if (rc == 0 && secure != 0 && authVal == SRVR_NONSECURE) return ST_NONSECURE;
      return static_cast<uint32_t>(rc);
    }
    if (rc == static_cast<int>(ST_DISKFULL)) {
      diskFull = true;
      if (quorlinCmd.block != 0) {
        setStatus(ST_DISKFULL);
        if (replyToSender() != 0) zel::syslog(kWarning, "DISFULL - sendto() failed : %m \n");
      }
    } else if (rc == static_cast<int>(ST_TIMEOUT) || rc == static_cast<int>(ST_NOANSWER)) {
      timeout = true;
      tftpListAvail[k - 1] = kUnavailable;
      tftpListTried[k - 1] = kUnavailable;
    } else {
      return static_cast<uint32_t>(rc);
    }

    if (timeout && k == MAX_TFTP_SERVERS) {
      zel::syslog(kNoticeDebug, "tftperr timeout...  \n");
      timeout = false;
      for (int i = 0; i < MAX_TFTP_SERVERS; ++i) {
        if (tftpListTried[i] != 0) continue;
        zel::syslog(kNoticeDebug, "clear list avail %d...  \n", i);
        tftpListAvail[i] = 0;
        k = 0;
      }
      zel::syslog(kNoticeDebug, "sleep 4 secs...  \n");
      slept = true;
      nap(kRetrySleepMs);
    }

    if (diskFull) {
      zel::syslog(kNoticeDebug, "disk full...  \n");
      diskFull = false;
      for (int i = 0; i < MAX_TFTP_SERVERS; ++i) tftpListAvail[i] = tftpListTried[i] = 0;
      if (k == MAX_TFTP_SERVERS) {
        zel::syslog(kNoticeDebug, "disk full... k == MAX_TFTP_SERVERS \n");
        k = 0;
        if (!slept) {
          zel::syslog(kNoticeDebug, "reset k ---> %d, sleep 4 secs ...  \n", k);
          nap(kRetrySleepMs);
        }
      } else if (tftpList[k] == 0) {
        zel::syslog(kNoticeDebug, "disk full... only 1 server \n");
        if (k > 0) --k;
        nap(kRetrySleepMs);
      }
    }

    if (k >= MAX_TFTP_SERVERS || tftpList[k] == 0) break;
  }

  int rc = tftpStatus;
  if (rc == static_cast<int>(ST_TIMEOUT) || rc == static_cast<int>(ST_NOANSWER))
    for (int& a : tftpListAvail) a = 0;
  return static_cast<uint32_t>(rc);
}

int authFile(const char* dstFile, const char* srcFile, int secure) {
  int encrypted = secure == 2 ? 1 : 0;
  int r = secd::secReq_Auth_N_Decr(dstFile, srcFile, encrypted);
  zel::syslog(kNoticeInfo, "authorize file = %d, isEncr = %d \n", r, encrypted);
  return r;
}

}  // namespace quorlin
