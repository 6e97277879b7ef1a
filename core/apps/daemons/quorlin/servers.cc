// The server list, rebuilt from fresh DHCP information for every request, and the
// security daemon's verdict on it.
#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <unistd.h>

#include "quorlin.h"
#include "secd/secd_reqApi.h"
#include "zel/netq.h"

namespace quorlin {
namespace {

constexpr unsigned kSilentDhcpAlarm = 15;    // seconds
constexpr uint32_t kNoTftpSearch = 0x10000;  // DHCP status bit: look no further than the alternates

// A dotted address in a name field is used as it stands, without a lookup.
bool dottedName(const char* name, uint32_t* addr) {
  in_addr_t a = ::inet_addr(name);
  if (a == 0 || a == INADDR_NONE) return false;
  *addr = a;
  return true;
}

// A name source: its address when dotted, else what the resolver finds. true when
// the source decided the list (*rc set), false when it was empty.
bool fromName(const char* name, int* rc) {
  if (name[0] == '\0') return false;
  uint32_t a;
  if (dottedName(name, &a)) {
    tftpList[0] = a;
    *rc = 0;
  } else {
    *rc = resolveTftpName(name, 0);
  }
  return true;
}

}  // namespace

const char* dotted(uint32_t addr) {
  static char bufs[4][INET_ADDRSTRLEN];
  static int next = 0;
  char* b = bufs[next];
  next = (next + 1) % 4;
  struct in_addr a;
  a.s_addr = addr;
  if (::inet_ntop(AF_INET, &a, b, INET_ADDRSTRLEN) == nullptr) std::strcpy(b, "0.0.0.0");
  return b;
}

int parseDhcpInfoIntoTftpList() {
  zel::t_dhcpInfo fresh{};
  InetdWait w;
  if (zel::getdhcpinfo(&fresh) != 0) {
    ::alarm(kSilentDhcpAlarm);
    return 0;
  }
  uint32_t dyn = 0;
  if (zel::getdynamictftp(&dyn) == 0) dyntftp = dyn;
  dhcpInfo = fresh;
  for (uint32_t& a : tftpList) a = 0;

  const zel::t_dhcpInfo& d = dhcpInfo;
  int rc = 0;
  if (dyntftp != 0) {
    tftpList[0] = dyntftp;
  } else if (d.tftp_alt[0] != 0) {
    tftpList[0] = d.tftp_alt[0];
    tftpList[1] = d.tftp_alt[1];
  } else if (d.status & kNoTftpSearch) {
    return 0;
  } else if (d.tftp_addr[0] != 0) {
    tftpList[0] = d.tftp_addr[0];
    tftpList[1] = d.tftp_addr[1];
  } else if (fromName(d.tftp_name, &rc)) {
  } else if (d.tftp_siaddr != 0) {
    tftpList[0] = d.tftp_siaddr;
  } else {
    fromName(d.tftp_siname, &rc);
  }
  return rc;
}

int resolveTftpName(const char* szname, int index) {
  struct hostent* h;
  {
    InetdWait w;
    h = zel::gethostbyname(szname);
  }
  if (h == nullptr) {
    zel::syslog(kInfoDebug, "resolve --- error, h_errno = %d \n", h_errno);
    return -h_errno;
  }
  // The first usable address fills entry index and moves it on; a second fills that
  // next entry and ends the walk.
  bool first = true;
  for (char** p = h->h_addr_list; p != nullptr && *p != nullptr && index < MAX_TFTP_SERVERS; ++p) {
    uint32_t a;
    std::memcpy(&a, *p, sizeof a);
    if (a == 0 || a == INADDR_NONE) continue;
    tftpList[index] = a;
    if (!first) break;
    first = false;
    ++index;
  }
  return index;
}

int authServer() {
  int verdict = SRVR_NOT_FOUND;
  for (int& c : tftpListCtl) c = 0;
  zel::syslog(kNoticeInfo, "auth server - tftpList[0] = %s \n", dotted(tftpList[0]));
  for (int i = 0; i < MAX_TFTP_SERVERS; ++i) {
    if (tftpList[i] == 0) continue;
    const char* addr = dotted(tftpList[i]);
    zel::syslog(kNoticeInfo, "look up server - %d \n", i);
    int v = secd::secReq_LookupSrvr(addr, secd::SRVR_TFTP);
    zel::syslog(kNoticeInfo, "secVal = 0x%x \n", v);
    switch (v) {
      case SRVR_SECURE:
        tftpListCtl[i] = v;
        zel::syslog(kNoticeInfo, "%s is a secure server \n", addr);
        break;
      case SRVR_LOOKUP_FAILED:
        tftpListCtl[i] = v;
        zel::syslog(kNoticeInfo, "return - NONsecure server *** secReq_LookupSrvr failed *** \n");
        break;
      case SRVR_NONSECURE:
        tftpListCtl[i] = v;
        zel::syslog(kNoticeInfo, "%s is a NONsecure server \n", addr);
        break;
      case SRVR_NOT_FOUND:
        tftpListCtl[i] = v;
        zel::syslog(kNoticeInfo, "%s could not be found \n", addr);
        break;
      default:
        break;
    }
  }
  for (int i = 0; i < MAX_TFTP_SERVERS; ++i) {
    if (tftpList[i] == 0) continue;
    switch (tftpListCtl[i]) {
      case SRVR_SECURE:
        zel::syslog(kNoticeInfo, "retval = SRVR_SECURE \n");
        return SRVR_SECURE;
      case SRVR_LOOKUP_FAILED:
        zel::syslog(kNoticeInfo, "retval = SRVR_NONSECURE \n");
        return SRVR_NONSECURE;
      case SRVR_NONSECURE:
        zel::syslog(kNoticeInfo, "temp retval = SRVR_NONSECURE, keep looking \n");
        verdict = SRVR_NONSECURE;
        break;
      case SRVR_NOT_FOUND:
        zel::syslog(kNoticeInfo, "retval = SRVR_NOT_FOUND, keep looking \n");
        break;
      default:
        break;
    }
  }
  zel::syslog(kNoticeInfo, "retval = %d \n", verdict);
  return verdict;
}

}  // namespace quorlin
