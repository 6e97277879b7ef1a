// The client's public settings, the socket-mode routines of the reply wait, and the
// address utilities offered to programs.
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "secd/secd_common.h"
#include "zel/netq.h"

namespace secd {
namespace {

char IpFromDnsBuf[32];
char DnsFromIpBuf[64];

// The flags, or -1 after reporting why not in the name of the public routine fn.
int statusFlags(int sock, const char* fn) {
  if (sock < 0) {
    SEC_REPORT_AS(EROR, fn, "invalid sock %d", sock);
    return -1;
  }
  int flags = ::fcntl(sock, F_GETFL);
  if (flags < 0) SEC_REPORT_AS(EROR, fn, "fcntl() F_GETFL failed on sock %d", sock);
  return flags;
}

// The phone's non-blocking file-status flag is the host's O_NONBLOCK.
int changeBlocking(int sock, bool nonBlocking, const char* fn) {
  int flags = statusFlags(sock, fn);
  if (flags < 0) return 1;
  flags = nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  if (::fcntl(sock, F_SETFL, flags) == 0) return 0;
  if (nonBlocking)
    SEC_REPORT_AS(EROR, fn, "failed to set non-blocking on sock %d", sock);
  else
    SEC_REPORT_AS(EROR, fn, "failed to set blocking on sock %d", sock);
  return 1;
}

}  // namespace

void sec_setAppName(const char* name) {
  if (name != nullptr) setProgName(name);
}
void sec_setDebug(int debug) { setPrintDebug(debug == 1 ? 1 : 0); }
void sec_setVerbose(int verbose) { setPrintVerbose(verbose == 1 ? 1 : 0); }
void sec_useSyslog(int syslog) { setUseSyslog(syslog == 1 ? 1 : 0); }

int isBlocking(int sock) {
  int flags = statusFlags(sock, __func__);
  if (flags < 0) return 0;
  return (flags & O_NONBLOCK) ? 0 : 1;
}

int setBlocking(int sock) { return changeBlocking(sock, false, __func__); }

int setNonBlocking(int sock) { return changeBlocking(sock, true, __func__); }

int isLocalAddr(const char* hostAddr) { return hostAddr != nullptr && std::strchr(hostAddr, '/') != nullptr; }

int isAddrDotDecimal(const char* addr) {
  if (addr == nullptr) return 0;
  constexpr int kMaxChars = 16;  // "255.255.255.255" and one more
  int parts = 0, digits = 0, value = 0, i = 0;
  auto close = [&] {
    if (digits == 0) return false;
    ++parts;
    digits = value = 0;
    return true;
  };
  for (; i < kMaxChars && addr[i] != '\0'; ++i) {
    char c = addr[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      value = value * 10 + (c - '0');
      ++digits;
      if (value > 255) return 0;  // stop before the number can grow without bound
    } else if (c != '.' || !close()) {
      return 0;
    }
  }
  // Text beyond what was examined is not part of an address.
  if (i == kMaxChars && addr[i] != '\0') return 0;
  return close() && parts == 4 ? 1 : 0;
}

const char* ipFromDns(const char* dns) {
  IpFromDnsBuf[0] = '\0';
  if (dns == nullptr) return IpFromDnsBuf;
  struct hostent* h = zel::gethostbyname(dns);
  if (h == nullptr || h->h_addr_list == nullptr || h->h_addr_list[0] == nullptr) return IpFromDnsBuf;
  char dotted[INET_ADDRSTRLEN];
  if (::inet_ntop(AF_INET, h->h_addr_list[0], dotted, sizeof dotted) != nullptr)
    std::snprintf(IpFromDnsBuf, sizeof IpFromDnsBuf, "%s", dotted);
  return IpFromDnsBuf;
}

const char* dnsFromIp(const char* ip) {
  DnsFromIpBuf[0] = '\0';
  if (ip == nullptr) return DnsFromIpBuf;
  struct in_addr a;
  if (::inet_aton(ip, &a) == 0) return DnsFromIpBuf;
  struct hostent* h = zel::gethostbyaddr(&a, sizeof a, AF_INET);
  if (h == nullptr || h->h_name == nullptr) return DnsFromIpBuf;
  const char* name = h->h_name;
  while (*name != '\0' && !std::isalpha(static_cast<unsigned char>(*name))) ++name;
  std::snprintf(DnsFromIpBuf, sizeof DnsFromIpBuf, "%s", name);
  return DnsFromIpBuf;
}

}  // namespace secd
