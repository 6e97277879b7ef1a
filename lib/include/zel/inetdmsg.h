// The messages exchanged with the network-services daemon inetd on the named queues:
// queue names, command numbers, sizes and one codec per record.
//
// Every message starts with a 32-bit big-endian type word; offsets below count from
// it. Words are big-endian; IPv4 addresses are kept as their four bytes in network
// order, so a uint32_t address here is what goes into a socket address unchanged.
//
// Decoders read a buffer of the record's full size in which whatever did not arrive
// is zero (the receive paths clear their buffers first); they never read past it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zel {

// Queues.
inline constexpr char INETD_MSG_QUE[] = "inetd_msg_que";          // requests and status reports
inline constexpr char DHCP_GET_MSG_QUE[] = "dhcp_get_msg_que";    // + pid in decimal
inline constexpr char PCD_RSP_QUE[] = "pcd_rsp_que";              // + pid in decimal
inline constexpr char DNS_QUERY_MSG_QUE[] = "dns_query_msg_que";  // DNS replies of every process
inline constexpr char DYN_MSG_QUE[] = "dyn_msg_que";              // dynamic-TFTP replies

// Commands: the word at +4 of every request.
constexpr int32_t INETD_CMD_DHCPINFO = 5;
constexpr int32_t INETD_CMD_TFTPSTATUS = 6;
constexpr int32_t INETD_CMD_DNSBYNAME = 7;
constexpr int32_t INETD_CMD_DNSBYADDR = 9;
constexpr int32_t INETD_CMD_PORTCFG = 19;
constexpr int32_t INETD_CMD_PINGSTATUS = 0x16;
constexpr int32_t INETD_CMD_DYNTFTP = 0x44;

// Sizes of whole messages, type word included.
constexpr size_t kInetdReqSize = 512;    // every request is built in a zeroed buffer this big
constexpr size_t kDynTftpCmdSize = 20;   // of which the dynamic-TFTP query sends this much
constexpr size_t kDhcpMsgSize = 372;
constexpr size_t kDnsRspSize = 440;
constexpr size_t kPortRspSize = 48;
constexpr size_t kDynTftpRspSize = 20;
// Text bytes sent after the type word.
constexpr size_t kInetdReqText = kInetdReqSize - 4;
constexpr size_t kDynTftpCmdText = kDynTftpCmdSize - 4;

constexpr size_t kDhcpInfoSize = 368;
constexpr size_t kQueNameSize = 32;    // reply-queue name fields, NUL-padded
constexpr size_t kDnsNameSize = 256;   // host name fields, NUL-terminated
constexpr size_t kDnsNameMax = kDnsNameSize - 1;
constexpr size_t kDnsAddrOff = 268;    // request address / reply address list
constexpr size_t kDnsRspAddrs = (kDnsRspSize - kDnsAddrOff) / 4;  // slots a reply holds

constexpr size_t kDhcpTextSize = 64;

// The DHCP information record. Words are host values; addresses network order.
struct t_dhcpInfo {
  uint32_t state;
  uint32_t status;
  uint32_t my_ip_addr;
  uint32_t subnet_mask;
  uint32_t defaultgw;
  uint32_t dns_addr[8];
  uint32_t tftp_addr[2];
  uint32_t tftp_siaddr;
  uint32_t tftp_alt[2];
  uint32_t tftp_shell;
  uint32_t dhcp_server;
  uint32_t gw_backup[7];
  uint32_t vvlan;
  char domain_name[kDhcpTextSize];
  char my_name[kDhcpTextSize];
  char tftp_name[kDhcpTextSize];
  char tftp_siname[kDhcpTextSize];
};

// The 368 bytes of the record. Texts are written terminated (at most 63 characters).
void encodeDhcpInfo(uint8_t* out, const t_dhcpInfo& info);
// Texts come back terminated even when the sender filled all 64 bytes, so a caller's
// string functions never run into the next field.
t_dhcpInfo decodeDhcpInfo(const uint8_t* in);

// The command word of a request (or status report).
int32_t inetdCommand(const uint8_t* msg);

// --- Requests (encoders write into a zeroed kInetdReqSize buffer) ---

// t_dhcpCmd: +0 type, +4 5, +8 pid, +12 reply-queue name.
struct t_dhcpCmd {
  int32_t type;
  int32_t pid;
  char queue[kQueNameSize + 1];  // decoded bounded; a name of 32 characters is unterminated on the wire
};
void encodeDhcpCmd(uint8_t* msg, const t_dhcpCmd& c);
t_dhcpCmd decodeDhcpCmd(const uint8_t* msg);

// t_dnsCmd: +0 type, +4 7 or 9, +8 zero, +12 name (by name), +268 address (by address).
struct t_dnsCmd {
  int32_t type;
  int32_t cmd;
  char name[kDnsNameSize + 1];
  uint32_t addr;
};
void encodeDnsCmd(uint8_t* msg, const t_dnsCmd& c);
t_dnsCmd decodeDnsCmd(const uint8_t* msg);

// t_portCmd: +0 type, +4 19, +8 port, +12 zero, +16 reply-queue name.
struct t_portCmd {
  int32_t type;
  int32_t port;
  char queue[kQueNameSize + 1];
};
void encodePortCmd(uint8_t* msg, const t_portCmd& c);
t_portCmd decodePortCmd(const uint8_t* msg);

// t_dynTftpCmd: +0 type, +4 68, +8 pid, +12 eight zero bytes.
struct t_dynTftpCmd {
  int32_t type;
  int32_t pid;
};
void encodeDynTftpCmd(uint8_t* msg, const t_dynTftpCmd& c);
t_dynTftpCmd decodeDynTftpCmd(const uint8_t* msg);

// The status reports of the tftp and ping commands share one layout:
// +0 mtype, +4 command (6 or 0x16), +8 status, then zeros; no reply.
struct t_inetdStatusRsp {
  int32_t mtype;
  int32_t cmd;
  int32_t status;
};
using t_inetdTftpRsp = t_inetdStatusRsp;
using t_inetdPingRsp = t_inetdStatusRsp;
void encodeStatusRsp(uint8_t* msg, const t_inetdStatusRsp& r);
t_inetdStatusRsp decodeStatusRsp(const uint8_t* msg);

// --- Replies ---

// t_dhcpMsg (kDhcpMsgSize): +0 type, +4 the record.
void encodeDhcpMsg(uint8_t* msg, int32_t type, const t_dhcpInfo& info);

// t_dnsRsp (kDnsRspSize): +0 type, +4 command (not read by the asker), +8 status,
// +12 official name, +268 addresses, the list ending at the first zero word.
struct t_dnsRsp {
  int32_t type;
  int32_t cmd;
  int32_t status;
  char name[kDnsNameSize];            // decoded cut to 255 characters and terminated
  uint32_t addr[kDnsRspAddrs];        // every slot, zeros included
};
void encodeDnsRsp(uint8_t* msg, const t_dnsRsp& r);
t_dnsRsp decodeDnsRsp(const uint8_t* msg);

// t_portRsp (kPortRspSize): +0 type, +4 command, +8 port, +12 the result word.
struct t_portRsp {
  int32_t type;
  int32_t cmd;
  int32_t port;
  int32_t result;
};
void encodePortRsp(uint8_t* msg, const t_portRsp& r);
t_portRsp decodePortRsp(const uint8_t* msg);

// t_dynTftpRsp (kDynTftpRspSize): +0 type, +4 command, +8 pid, +12 the server's address.
struct t_dynTftpRsp {
  int32_t type;
  int32_t cmd;
  int32_t pid;
  uint32_t addr;
};
void encodeDynTftpRsp(uint8_t* msg, const t_dynTftpRsp& r);
t_dynTftpRsp decodeDynTftpRsp(const uint8_t* msg);

}  // namespace zel
