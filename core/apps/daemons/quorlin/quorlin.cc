// quorlin's start-up, its receive loop and the two commands.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "plat/proc.h"
#include "quorlin.h"
#include "secd/secd_common.h"
#include "secd/secd_reqApi.h"
#include "zel/netq.h"
#include "zel/procentry.h"
#include "zel/trchelp.h"

namespace quorlin {

// Brings the daemon up, then handles one record at a time for as long as it runs. A datagram goes
// from rcvbuf through the decoder into quorlinCmd, a command function changes that record in
// place, and reply() encodes it back over rcvbuf for sending. Both hold just the current request,
// so a command has to finish before the next receive. The signal handlers, the socket and the
// buffer must exist before the loop starts.
int sock = -1;
uint8_t* rcvbuf = nullptr;
zel::t_quorlinCmd quorlinCmd;
ssize_t rcvlen = 0;
struct sockaddr_un rcvAddr;
socklen_t rcvAddrLen = 0;
pid_t tcPid = 0;
zel::t_dhcpInfo dhcpInfo;
uint32_t dyntftp = 0;
uint32_t tftpList[MAX_TFTP_SERVERS];
int tftpListCtl[MAX_TFTP_SERVERS];
int tftpListAvail[MAX_TFTP_SERVERS];
int tftpStatus = 0;
pid_t tftpPid = 0;
uint32_t secRequest = 0;

void setStatus(uint32_t status) {
  quorlinCmd.status = status;
  zel::encodeQuorlinCmd(rcvbuf, quorlinCmd);
}

namespace {

void reply() {
  // A request with block 0 is carried out but gets no answer.
  if (quorlinCmd.block == 0) return;
  zel::encodeQuorlinCmd(rcvbuf, quorlinCmd);
  if (replyToSender() == 0) return;
  // %m prints errno, so nothing that could change it may come between the failed send and these
  // messages.
  if (quorlinCmd.cmd == zel::TC_SERVER)
    zel::syslog(kWarning, "TC_SERVER - sendto() failed : %m \n");
  else
    zel::syslog(kWarning, "TC_REQUEST - sendto() failed : %m \n");
}

void tcRequest() {
  zel::t_quorlinCmd& c = quorlinCmd;
  // A name without its terminator would be read past its field.
  if (!zel::quorTextFits(c.srcFile, zel::kQuorFileSize) || !zel::quorTextFits(c.dstFile, zel::kQuorFileSize)) {
    zel::syslog(kWarning, "tftp request from %s refused - srcFile or dstFile not terminated \n", senderPath());
    c.status = ST_BADREQ;
    reply();
    return;
  }
  zel::syslog(kNoticeInfo, "tftp request rcv'd from %s, srcFile = %s, dstFile = %s \n", senderPath(), c.srcFile,
              c.dstFile);
  secRequest = c.secure;
  // srcFile is passed writable: the fetch may extend it, as in a.cnf to a.cnf.sgn, and both
  // authFile and the reply then use the fetched name.
  uint32_t status = makeTFTPrequest(c.srcFile, c.dstFile, c.secure);
  if (secRequest != 0 && status == 0) {
    int r = authFile(c.dstFile, c.srcFile, static_cast<int>(secRequest));
    // The base keeps verdicts apart from transfer statuses: verdict 13 becomes 0x10D, where a bare
    // 11 would read as ST_NOANSWER.
    if (r != VFY_SUCCESS && r != VFY_DECR_SUCCESS) status = static_cast<uint32_t>(r) + kVfyFailBase;
  }
  c.status = status;
  reply();
}

void tcServer() {
  zel::t_quorlinCmd& c = quorlinCmd;
  int index = static_cast<int>(c.serverIndex);
  zel::syslog(kInfoDebug, "request server %d from %s \n", index, senderPath());
  int rc = parseDhcpInfoIntoTftpList();
  // A failed lookup returns -h_errno, so -1 is an unknown host and -2 falls to the last branch.
  // Unreadable DHCP information gives 0 and leaves the previous list standing.
  if (rc >= 0) {
    c.status = ST_OK;
  } else if (rc == -1) {
    c.status = ST_DNSNAME;
    zel::syslog(kInfoInfo, "couldn't resolve the server's DNS name \n");
  } else {
    c.status = ST_DNSFAIL;
    zel::syslog(kInfoInfo, "couldn't find a DNS server \n");
  }
  // The unsigned comparison also refuses 0xFFFFFFFF, which index holds as -1. An empty entry
  // passes and is named by the all-zero address.
  if (c.serverIndex < static_cast<uint32_t>(MAX_TFTP_SERVERS)) {
    std::snprintf(c.server, sizeof c.server, "%s", dotted(tftpList[c.serverIndex]));
  } else {
    // No list entry has that number: nothing to name.
    zel::syslog(kWarning, "request server %d refused - no such list entry \n", index);
    c.status = ST_BADREQ;
    c.server[0] = '\0';
  }
  reply();
  zel::syslog(kNoticeInfo, "request server %d ---> %s \n", index, c.server);
}

}  // namespace

int main(int, char**, char**) {
  zel::openlog("quorlin: ", 0x10000000, 0);
  int e = zel::settrcvalues(kTraceName, 0);
  if (e != 0) zel::syslog(kError, "trc process returns error code %X\n", e);
  if (zel::trcexist(kTraceName) == 0) {
    zel::settrctrace(1);
    zel::syslog(kError, "%s master trc is missing!\n", kTraceName);
  }
  // Must precede the first InetdWait, which reads the signal pipe made here.
  installHandlers();
  tcPid = plat::getpid();
  zel::syslog(kNoticeInfo, "pid = %d \n", static_cast<int>(tcPid));
  {
    InetdWait w;
    zel::getdhcpinfo(&dhcpInfo);
  }

  int step = 0;
  sock = openCommandSocket(&step);
  if (sock < 0) return step == 1 ? 2 : errno;
  rcvbuf = static_cast<uint8_t*>(std::malloc(zel::kQuorlinCmdSize));
  if (rcvbuf == nullptr) std::exit(200);
  secd::secReq_setSleep(nap);  // the secd client's waits serve signals too
  secd::sec_setAppName("quorcl");
  secd::secReq_initClient();

  for (;;) {
    bool serve = receiveCommand();
    // Decoded even when the datagram is skipped, so quorlinCmd never keeps the previous request.
    quorlinCmd = zel::decodeQuorlinCmd(rcvbuf);
    if (!serve) continue;
    switch (quorlinCmd.cmd) {
      case zel::TC_REQUEST:
        tcRequest();
        break;
      case zel::TC_SERVER:
        tcServer();
        break;
      default:
        break;
    }
  }
}

}  // namespace quorlin

ZEL_PROGRAM("quorlin", quorlin::main)
