#include "tftp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "dest.h"
#include "parseip.h"
#include "plat/msgq.h"
#include "plat/root.h"
#include "stdfds.h"
#include "xfer.h"
#include "zel/inetdmsg.h"
#include "zel/netq.h"

namespace tftp {
namespace {

void raiseFileSizeLimit() {
  struct rlimit r;
  if (::getrlimit(RLIMIT_FSIZE, &r) == 0) {
    r.rlim_cur = r.rlim_max;
    if (::setrlimit(RLIMIT_FSIZE, &r) == 0) return;
  }
  std::fprintf(stderr, "setrlimit on fsize failed : errno=%d \n", errno);
}

// The server text when the command line names none: TFTP, else the DHCP record's
// server for this command. When inetd cannot be asked there is no server at all,
// which the resolution then reports.
std::string defaultServer() {
  if (const char* env = std::getenv("TFTP")) return env;
  zel::t_dhcpInfo info;
  if (zel::getdhcpinfo(&info) != 0) return "";
  struct in_addr a;
  a.s_addr = info.tftp_shell;
  return ::inet_ntoa(a);
}

// A destination that is a folder names the file after the source's last component.
// Returns false when that path would not fit its store.
bool destinationPath(const char* dst, const char* src, std::string* out) {
  *out = dst;
  struct stat st;
  if (::stat(plat::path(dst).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!out->empty() && out->back() == '/') out->pop_back();
    const char* slash = std::strrchr(src, '/');
    *out += '/';
    *out += slash ? slash + 1 : src;
  }
  return out->size() <= kDestPathMax;
}

void tftpStatusResponse(int32_t mtype, int status) {
  int q = plat::msgget(zel::INETD_MSG_QUE, 0);
  if (q < 0) {
    int e = errno;
    std::fprintf(stderr, "inetdMsgQue has not been created : %s\n", std::strerror(e));
    std::exit(e);
  }
  // A report that cannot be sent leaves the caller without the result: that is a failure.
  if (int e = zel::sendStatusReport(q, {mtype, zel::INETD_CMD_TFTPSTATUS, status}); e != 0) {
    std::fprintf(stderr, "inetdMsgQue send failed : %s\n", std::strerror(e));
    std::exit(e);
  }
}

int finish(const Options& o, int status) {
  if (o.mtype == 0) return status;
  tftpStatusResponse(o.mtype, status);
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  raiseFileSizeLimit();
  if (!argumentsPresent(argc, argv)) return ST_BADCMD;

  if (!ping::openStandardFds()) {
    int e = errno;
    std::fprintf(stderr, "socket open failed : %s\n", std::strerror(e));
    return e;
  }
  xfer.udpSock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (xfer.udpSock < 0) {
    int e = errno;
    std::fprintf(stderr, "socket open failed : %s\n", std::strerror(e));
    return e;
  }
  int tos = 0;
  ::setsockopt(xfer.udpSock, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  xfer.expectedBlock = 1;
  xfer.lastLen = 0;
  xfer.retriesLeft = kRetries;

  Options o;
  o.server = defaultServer();
  if (int st = parseCommandLine(argc, argv, o); st >= 0) return st;
  std::string dst;
  if (!destinationPath(o.dst, o.src, &dst)) {
    std::fprintf(stderr, "destination filename too long \n");
    return ST_BADCMD;
  }

  // The server is known before the destination is touched: a name that does not
  // resolve leaves an existing destination alone.
  xfer.serverAddr = ping::pingParseIP(o.server.c_str());
  if (xfer.serverAddr == 0) return finish(o, ST_UNRESOLVED);
  xfer.serverPort = kServerPort;

  TermSignals term;
  Dest dest;
  if (int st = dest.open(dst); st != 0) return finish(o, st);
  uint32_t total = 0;
  int status = fetch(o.src, o.server.c_str(), dest, term, &total);
  if (status == ST_OK) status = dest.place(o.uid, o.gid);
  term.release();
  return finish(o, status);
}

}  // namespace tftp
