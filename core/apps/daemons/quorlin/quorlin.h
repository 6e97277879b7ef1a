// quorlin: the phone's TFTP client daemon. It serves fetch requests (TC_REQUEST) and
// server questions (TC_SERVER) arriving as t_quorlinCmd records on the local datagram
// socket "/usr/tmp/quorlinSock", one record at a time, rebuilding its list of TFTP
// servers from fresh DHCP information for each, and runs "/sbin/tftpd" once per
// attempt. The daemon's state is module-level, as in any single-threaded daemon; the
// signal handlers only note the signal, and its work runs in the main flow.
#pragma once
#include <cstdint>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include "plat/trace.h"
#include "zel/inetdmsg.h"
#include "zel/quorlincmd.h"

namespace quorlin {

constexpr char kTraceName[] = "quorlin";
constexpr char kTftpd[] = "/sbin/tftpd";

// Trace categories of the master file, and the priority words of the messages.
constexpr uint32_t TRTC_INFO = 1;
constexpr uint32_t TRTC_DEBUG = 2;
constexpr uint32_t kNoticeInfo = zel::LOG_NOTICE | TRTC_INFO;    // 0x40000001
constexpr uint32_t kNoticeDebug = zel::LOG_NOTICE | TRTC_DEBUG;  // 0x40000002
constexpr uint32_t kInfoInfo = zel::LOG_INFO | TRTC_INFO;        // 0x20000001
constexpr uint32_t kInfoDebug = zel::LOG_INFO | TRTC_DEBUG;      // 0x20000002
constexpr uint32_t kWarning = zel::LOG_WARNING;                  // 0x60000000
constexpr uint32_t kError = zel::LOG_ERR;                        // 0x80000000

constexpr int MAX_TFTP_SERVERS = 3;

// Security verdicts on a server (tftpListCtl) and on a fetched file.
constexpr int SRVR_LOOKUP_FAILED = 1;
constexpr int SRVR_SECURE = 9;
constexpr int SRVR_NONSECURE = 10;
constexpr int SRVR_NOT_FOUND = 11;
constexpr int VFY_SUCCESS = 12;
constexpr int VFY_DECR_SUCCESS = 14;
constexpr int kUnavailable = 11;  // tftpListAvail / tftpListTried: it timed out

// The status word of a reply.
constexpr uint32_t ST_OK = 0;
constexpr uint32_t ST_NOFILE = 2;         // the transfer program's final "file not found"
constexpr uint32_t ST_DISKFULL = 4;       // interim, while the fetch is retried
constexpr uint32_t ST_NOSERVER = 5;       // every usable server marked unavailable
constexpr uint32_t ST_NOEXEC = 8;         // the transfer program could not be started
constexpr uint32_t ST_BADREQ = 9;         // a record that cannot be served as it stands
constexpr uint32_t ST_TIMEOUT = 10;
constexpr uint32_t ST_NOANSWER = 11;
constexpr uint32_t ST_KILLED = 12;        // the transfer program was ended by a signal
constexpr uint32_t ST_NOFORK = 13;
constexpr uint32_t ST_NOTCONFIGURED = 17;
constexpr uint32_t ST_NOTINCTL = 18;
constexpr uint32_t ST_NONSECURE = 20;
constexpr uint32_t ST_DNSNAME = 22;
constexpr uint32_t ST_DNSFAIL = 23;
constexpr uint32_t kVfyFailBase = 0x100;
constexpr int kRunning = 99;              // tftpStatus while a child runs

// --- state (quorlin.cc) ---
extern int sock;
extern uint8_t* rcvbuf;
extern zel::t_quorlinCmd quorlinCmd;
extern ssize_t rcvlen;
extern struct sockaddr_un rcvAddr;
extern socklen_t rcvAddrLen;
extern pid_t tcPid;
extern zel::t_dhcpInfo dhcpInfo;
extern uint32_t dyntftp;
extern uint32_t tftpList[MAX_TFTP_SERVERS];     // network order, 0 = empty
extern int tftpListCtl[MAX_TFTP_SERVERS];
extern int tftpListAvail[MAX_TFTP_SERVERS];
extern int tftpStatus;
extern pid_t tftpPid;                           // full width; 0 when none runs
extern uint32_t secRequest;

// --- command socket (cmdsock.cc) ---
// The socket bound owner-only at the command path, taking the senders' credentials:
// the socket, or -1 with errno (*step says which call failed: 1 socket, 2 bind).
int openCommandSocket(int* step);
// Waits for the next datagram, serving signals meanwhile, and receives it into the
// cleared record buffer; sets rcvlen, rcvAddr, rcvAddrLen. Returns false for a
// datagram that is not to be served (refused sender, failed receive).
bool receiveCommand();
// Sends the record buffer's first rcvlen bytes back to the sender; 0 or -1 with errno.
int replyToSender();
// The sender's socket path as a phone path ("" when it has none).
const char* senderPath();

// --- signals (signals.cc) ---
void installHandlers();
// Does the work of every signal noted since the last call.
void serveSignals();
// Takes the transfer child's wait status into tftpStatus; no child runs any more.
void childEnded(int waitStatus);
// Sleeps ms milliseconds, serving signals as they come.
void nap(int ms);
// Held over a query to inetd. The support library's wait for inetd's answer watches no
// signal pipe and has no time limit, so meanwhile signal 23 ends the daemon from its
// handler, at once and untraced (a handler may not trace).
class InetdWait {
 public:
  InetdWait();
  ~InetdWait();
  InetdWait(const InetdWait&) = delete;
  InetdWait& operator=(const InetdWait&) = delete;
};

// --- server list (servers.cc) ---
int parseDhcpInfoIntoTftpList();
int resolveTftpName(const char* szname, int index);
int authServer();
// The dotted form of a list address, in one of a few rotating static buffers.
const char* dotted(uint32_t addr);

// --- fetch engine (fetch.cc) ---
uint32_t makeTFTPrequest(char* srcFile, const char* dstFile, uint32_t secure);
int authFile(const char* dstFile, const char* srcFile, int secure);

// --- commands (quorlin.cc) ---
// Puts a status into the record buffer, as the reply carries it.
void setStatus(uint32_t status);

}  // namespace quorlin
