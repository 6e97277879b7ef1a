/*
 * Turns one request message into an Answer, working from the Conf alone and keeping nothing
 * between messages. answer() reads the command word and passes a query to its handler, which
 * decodes it, looks up the result and writes the log line; if a reply is due, it also names the
 * queue and encodes the reply into a zeroed buffer. Replies repeat the request's type word, by
 * which an asker can pick its own from a shared queue. An empty queue name tells the caller to
 * send nothing.
 */
#include "serve.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "plat/be.h"
#include "simconf.h"

namespace inetdsim {
namespace {

using namespace zel;

using simconf::clean;

std::string dotted(uint32_t addr) {
  char b[INET_ADDRSTRLEN];
  struct in_addr a;
  a.s_addr = addr;
  return ::inet_ntop(AF_INET, &a, b, sizeof b) ? b : "?";
}

// A reply-queue name as the asker builds it: the prefix and a process id in decimal.
bool replyQueue(const char* name, const char* prefix) {
  // With the prefix pcd_rsp_que, the name pcd_rsp_que4242 passes, while the bare prefix and
  // pcd_rsp_queX fail.
  size_t n = std::strlen(prefix);
  if (std::strncmp(name, prefix, n) != 0 || name[n] == '\0') return false;
  if (std::strlen(name) >= kQueNameSize) return false;
  for (const char* p = name + n; *p; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

// text leaves out the type word: a 12-byte message is logged as size 8.
std::string head(const char* what, int32_t type, size_t text) {
  return std::string(what) + " type " + std::to_string(type) + " size " + std::to_string(text);
}

const Host* byName(const Conf& c, const char* name) {
  // When a name occurs twice, the first host in file order wins.
  for (const Host& h : c.hosts)
    if (strcasecmp(h.name.c_str(), name) == 0) return &h;
  return nullptr;
}

const Host* byAddr(const Conf& c, uint32_t addr) {
  for (const Host& h : c.hosts)
    for (uint32_t a : h.addrs)
      if (a == addr) return &h;
  return nullptr;
}

void dhcpInfo(const Conf& c, const uint8_t* msg, size_t text, Answer& a) {
  t_dhcpCmd cmd = decodeDhcpCmd(msg);
  if (!replyQueue(cmd.queue, DHCP_GET_MSG_QUE)) {
    a.log = head("refused dhcpinfo", cmd.type, text) + " queue " + clean(cmd.queue);
    return;
  }
  a.log = head("query dhcpinfo", cmd.type, text) + " queue " + cmd.queue;
  a.queue = cmd.queue;
  a.reply.assign(kDhcpMsgSize, 0);
  encodeDhcpMsg(a.reply.data(), cmd.type, c.dhcp);
}

void dns(const Conf& c, const uint8_t* msg, size_t text, Answer& a) {
  t_dnsCmd cmd = decodeDnsCmd(msg);
  t_dnsRsp rsp{};
  rsp.type = cmd.type;
  rsp.cmd = cmd.cmd;
  const Host* h = nullptr;
  if (cmd.cmd == INETD_CMD_DNSBYNAME) {
    // A name that fills its field has no terminator: no such name can be known.
    if (std::strlen(cmd.name) <= kDnsNameMax) h = byName(c, cmd.name);
    a.log = head("query dnsbyname", cmd.type, text) + " name " + clean(cmd.name);
    if (h) {
      // There is no bound here because the host keyword refuses more than kDnsRspAddrs addresses.
      for (size_t i = 0; i < h->addrs.size(); ++i) rsp.addr[i] = h->addrs[i];
    }
  } else {
    h = byAddr(c, cmd.addr);
    a.log = head("query dnsbyaddr", cmd.type, text) + " addr " + dotted(cmd.addr);
    // Gives back just the address asked for, even when the host has several.
    if (h) rsp.addr[0] = cmd.addr;
  }
  if (h) {
    std::memcpy(rsp.name, h->name.c_str(), h->name.size() + 1);
  } else {
    // A failed lookup is still answered. The status tells the asker, and the name and addresses
    // stay zero.
    rsp.status = c.notfound;
  }
  a.log += " status " + std::to_string(rsp.status);
  a.queue = DNS_QUERY_MSG_QUE;
  a.reply.assign(kDnsRspSize, 0);
  encodeDnsRsp(a.reply.data(), rsp);
}

void portCfg(const Conf& c, const uint8_t* msg, size_t text, Answer& a) {
  t_portCmd cmd = decodePortCmd(msg);
  if (!replyQueue(cmd.queue, PCD_RSP_QUE)) {
    a.log = head("refused portcfg", cmd.type, text) + " queue " + clean(cmd.queue);
    return;
  }
  // A port the configuration does not list is answered with 0.
  int32_t result = 0;
  for (const auto& [port, value] : c.ports)
    if (port == cmd.port) result = value;
  a.log = head("query portcfg", cmd.type, text) + " port " + std::to_string(cmd.port) + " queue " +
          cmd.queue + " result " + std::to_string(result);
  a.queue = cmd.queue;
  a.reply.assign(kPortRspSize, 0);
  encodePortRsp(a.reply.data(), {cmd.type, INETD_CMD_PORTCFG, cmd.port, result});
}

void dynTftp(const Conf& c, const uint8_t* msg, size_t text, Answer& a) {
  t_dynTftpCmd cmd = decodeDynTftpCmd(msg);
  a.log = head("query dyntftp", cmd.type, text) + " addr " + dotted(c.dyntftp);
  a.queue = DYN_MSG_QUE;
  a.reply.assign(kDynTftpRspSize, 0);
  // With no server configured the reply still goes out, carrying address 0.
  encodeDynTftpRsp(a.reply.data(), {cmd.type, INETD_CMD_DYNTFTP, cmd.pid, c.dyntftp});
}

}  // namespace

Answer answer(const Conf& conf, const uint8_t* msg, size_t text) {
  Answer a;
  // Read before the command is known, for the messages that are logged without a handler.
  int32_t type = plat::getBe32s(msg);
  switch (int32_t cmd = inetdCommand(msg)) {
    case INETD_CMD_DHCPINFO:
      dhcpInfo(conf, msg, text, a);
      break;
    case INETD_CMD_DNSBYNAME:
    case INETD_CMD_DNSBYADDR:
      dns(conf, msg, text, a);
      break;
    case INETD_CMD_PORTCFG:
      portCfg(conf, msg, text, a);
      break;
    case INETD_CMD_DYNTFTP:
      dynTftp(conf, msg, text, a);
      break;
    case INETD_CMD_TFTPSTATUS:
    case INETD_CMD_PINGSTATUS: {
      // Reports get no reply, so the queue name stays empty.
      t_inetdStatusRsp r = decodeStatusRsp(msg);
      a.log = head(cmd == INETD_CMD_TFTPSTATUS ? "report tftp" : "report ping", type, text) +
              " status " + std::to_string(r.status);
      break;
    }
    default:
      a.log = head("unknown", type, text) + " cmd " + std::to_string(cmd);
      break;
  }
  return a;
}

}  // namespace inetdsim
