#include "zel/netq.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>

#include "plat/msgq.h"
#include "plat/proc.h"
#include "plat/trace.h"

namespace zel {
namespace {

struct FreeBuf {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Buf = std::unique_ptr<uint8_t, FreeBuf>;

Buf zeroed(size_t size) { return Buf(static_cast<uint8_t*>(std::calloc(1, size))); }

// Queries and replies carry the whole process id: the type word has 32 bits, and a
// narrowed id would turn into 0 or a negative type (refused by the queue) above 32767,
// or let two processes whose ids differ by 65536 take each other's DNS replies.
int32_t ownPid() { return static_cast<int32_t>(plat::getpid()); }

// perror, keeping errno for the caller's return value.
int report(const char* text) {
  int e = errno;
  std::perror(text);
  errno = e;
  return e;
}

int sendRequest(int queue, const uint8_t* msg, size_t text) {
  for (;;) {
    if (plat::msgsnd(queue, msg, text, 0) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// Receives this process's reply into a buffer of the reply's whole size. The buffer is
// cleared first, so what a short reply leaves out reads as zero, never as bytes of the
// request; a reply longer than the buffer is cut to it rather than left on the queue,
// where it would block every later reply to this process. A signal does not end the
// wait: the reply is still coming, and giving up would leave it behind to be taken
// for the answer to this process's next query. Returns the text bytes received or -1.
ssize_t receiveReply(int queue, uint8_t* msg, size_t size, int32_t pid) {
  std::memset(msg, 0, size);
  for (;;) {
    ssize_t n = plat::msgrcv(queue, msg, size - 4, pid, plat::ZMSG_NOERROR);
    if (n >= 0 || errno != EINTR) return n;
  }
}

void replyQueueName(char (&name)[kQueNameSize], const char* prefix, int32_t pid) {
  std::memset(name, 0, sizeof name);
  std::snprintf(name, sizeof name, "%s%d", prefix, static_cast<int>(pid));
}

// Text bytes a reply must carry to hold the word that is read from it.
constexpr ssize_t kDnsStatusEnd = 8;  // status at +8
constexpr ssize_t kWord12End = 12;    // result or address at +12

int dhcpGetMsgQue = -1;
int dnsNameMsgQue = -1;
int dnsAddrMsgQue = -1;

// One lookup function's static result.
struct DnsResult {
  struct hostent hostEnt;
  char retName[kDnsNameSize];
  char* addrList[9];
  uint32_t ipAddr[9];
};
DnsResult byNameResult;
DnsResult byAddrResult;

struct DnsTexts {
  const char* queueFailed;
  const char* allocFailed;
  const char* noInetd;
  const char* sendFailed;
};
constexpr DnsTexts kByNameTexts = {
    "GETHOSTBYNAME: dnsNameMsgQue create failed\n",
    "GETHOSTBYNAME: DNS command memory allocation failed\n",
    "GETHOSTBYNAME: inetdMsgQue has not been created\n",
    "GETHOSTBYNAME: Sending message failed\n",
};
constexpr DnsTexts kByAddrTexts = {
    "GETHOSTBYADDR: dnsAddrMsgQue create failed\n",
    "GETHOSTBYADDR: DNS command memory allocation failed\n",
    "GETHOSTBYADDR: inetdMsgQue has not been created\n",
    "GETHOSTBYADDR: Sending message failed\n",
};

struct hostent* dnsFail(const char* text, int herr) {
  if (text) zel::syslog(LOG_ERR, "%s", text);
  h_errno = herr;
  return nullptr;
}

struct hostent* fillResult(DnsResult& r, const t_dnsRsp& rsp) {
  std::memcpy(r.retName, rsp.name, sizeof r.retName);  // already cut to 255 and terminated
  size_t n = 0;
  while (n < 8 && rsp.addr[n] != 0) {
    r.ipAddr[n] = rsp.addr[n];
    r.addrList[n] = reinterpret_cast<char*>(&r.ipAddr[n]);
    ++n;
  }
  r.addrList[n] = nullptr;
  r.hostEnt.h_name = r.retName;
  r.hostEnt.h_aliases = nullptr;
  r.hostEnt.h_addrtype = AF_INET;
  r.hostEnt.h_length = 4;
  r.hostEnt.h_addr_list = r.addrList;
  h_errno = 0;
  return &r.hostEnt;
}

// The part both lookups share once the argument is accepted.
struct hostent* dnsLookup(t_dnsCmd cmd, int& queueId, const DnsTexts& texts, DnsResult& result) {
  int32_t pid = ownPid();
  queueId = plat::msgget(DNS_QUERY_MSG_QUE, plat::ZIPC_CREAT);
  if (queueId < 0) return dnsFail(texts.queueFailed, 3);
  Buf msg = zeroed(kInetdReqSize);
  if (!msg) return dnsFail(texts.allocFailed, 3);
  cmd.type = pid;
  encodeDnsCmd(msg.get(), cmd);
  int inetdMsgQue = plat::msgget(INETD_MSG_QUE, 0);
  if (inetdMsgQue < 0) return dnsFail(texts.noInetd, 3);
  if (sendRequest(inetdMsgQue, msg.get(), kInetdReqText) != 0) return dnsFail(texts.sendFailed, 3);

  ssize_t n = receiveReply(queueId, msg.get(), kDnsRspSize, pid);
  if (n < kDnsStatusEnd) return dnsFail(nullptr, 2);  // nothing, or no status in it
  t_dnsRsp rsp = decodeDnsRsp(msg.get());
  if (rsp.status != 0) return dnsFail(nullptr, cmd.cmd == INETD_CMD_DNSBYNAME ? rsp.status : -1);
  return fillResult(result, rsp);
}

}  // namespace

int getdhcpinfo(t_dhcpInfo* out) {
  int32_t pid = ownPid();
  t_dhcpCmd cmd{};
  cmd.type = pid;
  cmd.pid = pid;
  char queueName[kQueNameSize];
  replyQueueName(queueName, DHCP_GET_MSG_QUE, pid);
  std::memcpy(cmd.queue, queueName, sizeof queueName);

  Buf req = zeroed(kInetdReqSize);
  if (!req) {
    errno = ENOMEM;
    report("getdhcpinfo: pDhcpCmd malloc failed \n");
    return ENOMEM;
  }
  encodeDhcpCmd(req.get(), cmd);
  int inetdMsgQue = plat::msgget(INETD_MSG_QUE, 0);
  if (inetdMsgQue < 0) return report("getdhcpinfo: inetdMsgQue has not been created \n");
  dhcpGetMsgQue = plat::msgget(queueName, plat::ZIPC_CREAT);
  if (dhcpGetMsgQue < 0) return report("getdhcpinfo: dhcpGetMsgQue create failed \n");
  if (sendRequest(inetdMsgQue, req.get(), kInetdReqText) != 0)
    return report("getdhcpinfo: msgsnd ( inetdMsgQue ) failed *** \n");
  req.reset();

  Buf msg = zeroed(kDhcpMsgSize);
  if (!msg) {
    errno = ENOMEM;
    report("getdhcpinfo: pDhcpMsg malloc failed \n");
    return ENOMEM;
  }
  if (receiveReply(dhcpGetMsgQue, msg.get(), kDhcpMsgSize, pid) < 0) return errno;
  *out = decodeDhcpInfo(msg.get() + 4);
  return 0;
}

int getdynamictftp(uint32_t* out) {
  int32_t pid = ownPid();
  int dynMsgQue = plat::msgget(DYN_MSG_QUE, plat::ZIPC_CREAT);
  if (dynMsgQue < 0) return report("getdynamictftp: DYNAMIC_MESSAGE_QUE create failed \n");
  Buf msg = zeroed(kInetdReqSize);
  if (!msg) {
    errno = ENOMEM;
    return ENOMEM;
  }
  encodeDynTftpCmd(msg.get(), {pid, pid});
  int inetdMsgQue = plat::msgget(INETD_MSG_QUE, 0);
  if (inetdMsgQue < 0) return report("getdynamictftp: inetdMsgQue has not been created \n");
  if (sendRequest(inetdMsgQue, msg.get(), kDynTftpCmdText) != 0) return errno;
  ssize_t n = receiveReply(dynMsgQue, msg.get(), kDynTftpRspSize, pid);
  if (n < 0) return errno;
  if (n < kWord12End) return EBADMSG;  // the address did not come with it
  *out = decodeDynTftpRsp(msg.get()).addr;
  return 0;
}

struct hostent* gethostbyname(const char* name) {
  if (name == nullptr) return dnsFail("GETHOSTBYNAME: NULL Parameter\n", 3);
  size_t len = strnlen(name, kDnsNameSize);
  if (len >= kDnsNameSize) return dnsFail("GETHOSTBYNAME: Parameter values too long\n", 3);
  if (len == 0) return dnsFail("GETHOSTBYNAME: Empty Parameter\n", 1);
  t_dnsCmd cmd{};
  cmd.cmd = INETD_CMD_DNSBYNAME;
  std::memcpy(cmd.name, name, len + 1);
  return dnsLookup(cmd, dnsNameMsgQue, kByNameTexts, byNameResult);
}

struct hostent* gethostbyaddr(const void* addr, socklen_t, int) {
  if (addr == nullptr) return dnsFail("GETHOSTBYADDR: NULL Parameter\n", 3);
  const uint8_t* bytes = static_cast<const uint8_t*>(addr);
  if (bytes[0] == 0) {
    report("GETHOSTBYADDR: Empty Parameter\n");
    h_errno = 1;
    return nullptr;
  }
  t_dnsCmd cmd{};
  cmd.cmd = INETD_CMD_DNSBYADDR;
  std::memcpy(&cmd.addr, bytes, 4);
  return dnsLookup(cmd, dnsAddrMsgQue, kByAddrTexts, byAddrResult);
}

int getportcfg(int port) {
  int32_t pid = ownPid();
  char queueName[kQueNameSize];
  replyQueueName(queueName, PCD_RSP_QUE, pid);
  int inetdMsgQue = plat::msgget(INETD_MSG_QUE, 0);
  if (inetdMsgQue < 0) {
    zel::syslog(LOG_ERR, "getportcfg: inetdMsgQue has not been created : %m  \n");
    return -1;
  }
  Buf req = zeroed(kInetdReqSize);
  if (!req) {
    zel::syslog(LOG_ERR, "getportcfg: pPortCmd malloc failed \n");
    errno = ENOMEM;
    return -1;
  }
  t_portCmd cmd{};
  cmd.type = pid;
  cmd.port = port;
  std::memcpy(cmd.queue, queueName, sizeof queueName);
  encodePortCmd(req.get(), cmd);
  int pcdRspQue = plat::msgget(queueName, plat::ZIPC_CREAT);
  if (pcdRspQue < 0) {
    zel::syslog(LOG_ERR, "getportcfg: pcdRspQue open failed : %m  \n");
    return -1;
  }
  Buf rsp = zeroed(kInetdReqSize);
  if (!rsp) {
    zel::syslog(LOG_ERR, "getportcfg: pcdRsp malloc failed \n");
    errno = ENOMEM;
    return -1;
  }
  if (sendRequest(inetdMsgQue, req.get(), kInetdReqText) != 0) {
    zel::syslog(LOG_ERR, "getportcfg: msgsnd ( inetdMsgQue ) failed : %m \n");
    return -1;
  }
  ssize_t n = receiveReply(pcdRspQue, rsp.get(), kPortRspSize, pid);
  if (n >= 0 && n < kWord12End) errno = EBADMSG;  // the result word did not come with it
  if (n < kWord12End) {
    zel::syslog(LOG_ERR, "getportcfg: error receiving status response : %m \n");
    return -1;
  }
  return decodePortRsp(rsp.get()).result;
}

int sendStatusReport(int inetdMsgQue, const t_inetdStatusRsp& report) {
  uint8_t msg[kInetdReqSize] = {};
  encodeStatusRsp(msg, report);
  return sendRequest(inetdMsgQue, msg, kInetdReqText) == 0 ? 0 : errno;
}

}  // namespace zel
