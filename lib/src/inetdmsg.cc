/*
 * Converts inetd's request and reply structs to and from byte messages with fixed offsets.
 * Integers go through the big-endian helpers, addresses are copied byte for byte, and text goes
 * into fixed-width fields. The encoders write into a caller's buffer and the decoders return a
 * fresh struct; neither gets a length, so the caller must supply a buffer that covers every offset
 * used. An encoder and its decoder have to change together, since the offsets are written out in
 * both.
 */
#include "zel/inetdmsg.h"

#include <cstring>

#include "plat/be.h"

namespace zel {
namespace {

using plat::getBe32;
using plat::getBe32s;
using plat::putBe32;

// Addresses travel as their network-order bytes and stay that way in memory.
uint32_t getAddr(const uint8_t* p) {
  uint32_t a;
  std::memcpy(&a, p, 4);
  return a;
}
void putAddr(uint8_t* p, uint32_t a) { std::memcpy(p, &a, 4); }

void putWord(uint8_t* p, int32_t v) { putBe32(p, static_cast<uint32_t>(v)); }

// A NUL-terminated text field: at most width - 1 characters, the rest zero.
void putCText(uint8_t* field, size_t width, const char* text) {
  // The text gets width - 1 bytes and the last byte is set separately, so the field ends in a NUL
  // even when the text fills it.
  plat::putText(field, width - 1, text);
  field[width - 1] = 0;
}

}  // namespace

void encodeDhcpInfo(uint8_t* out, const t_dhcpInfo& d) {
  // The text fields below start 64 bytes apart, so kDhcpTextSize must not exceed 64 or one field
  // would run into the next.
  std::memset(out, 0, kDhcpInfoSize);
  putBe32(out + 0, d.state);
  putBe32(out + 4, d.status);
  putAddr(out + 8, d.my_ip_addr);
  putAddr(out + 12, d.subnet_mask);
  putAddr(out + 16, d.defaultgw);
  // Eight 4-byte addresses fill offsets 20 to 51, which is why tftp_addr starts at 52; the later
  // arrays are packed the same way.
  for (int i = 0; i < 8; ++i) putAddr(out + 20 + 4 * i, d.dns_addr[i]);
  for (int i = 0; i < 2; ++i) putAddr(out + 52 + 4 * i, d.tftp_addr[i]);
  putAddr(out + 60, d.tftp_siaddr);
  for (int i = 0; i < 2; ++i) putAddr(out + 64 + 4 * i, d.tftp_alt[i]);
  putAddr(out + 72, d.tftp_shell);
  putAddr(out + 76, d.dhcp_server);
  for (int i = 0; i < 7; ++i) putAddr(out + 80 + 4 * i, d.gw_backup[i]);
  putBe32(out + 108, d.vvlan);
  putCText(out + 112, kDhcpTextSize, d.domain_name);
  putCText(out + 176, kDhcpTextSize, d.my_name);
  putCText(out + 240, kDhcpTextSize, d.tftp_name);
  putCText(out + 304, kDhcpTextSize, d.tftp_siname);
}

t_dhcpInfo decodeDhcpInfo(const uint8_t* in) {
  t_dhcpInfo d{};
  d.state = getBe32(in + 0);
  d.status = getBe32(in + 4);
  d.my_ip_addr = getAddr(in + 8);
  d.subnet_mask = getAddr(in + 12);
  d.defaultgw = getAddr(in + 16);
  for (int i = 0; i < 8; ++i) d.dns_addr[i] = getAddr(in + 20 + 4 * i);
  for (int i = 0; i < 2; ++i) d.tftp_addr[i] = getAddr(in + 52 + 4 * i);
  d.tftp_siaddr = getAddr(in + 60);
  for (int i = 0; i < 2; ++i) d.tftp_alt[i] = getAddr(in + 64 + 4 * i);
  d.tftp_shell = getAddr(in + 72);
  d.dhcp_server = getAddr(in + 76);
  for (int i = 0; i < 7; ++i) d.gw_backup[i] = getAddr(in + 80 + 4 * i);
  d.vvlan = getBe32(in + 108);
  // The count leaves out the field's last byte, which encodeDhcpInfo sets to zero.
  plat::getText(d.domain_name, in + 112, kDhcpTextSize - 1);
  plat::getText(d.my_name, in + 176, kDhcpTextSize - 1);
  plat::getText(d.tftp_name, in + 240, kDhcpTextSize - 1);
  plat::getText(d.tftp_siname, in + 304, kDhcpTextSize - 1);
  return d;
}

// The request encoders put the command word at offset 4, so a receiver can read it here first and
// then pick the matching decoder.
int32_t inetdCommand(const uint8_t* msg) { return getBe32s(msg + 4); }

void encodeDhcpCmd(uint8_t* msg, const t_dhcpCmd& c) {
  putWord(msg + 0, c.type);
  // The command is fixed by the message kind, so t_dhcpCmd does not carry it and decodeDhcpCmd
  // skips offset 4.
  putWord(msg + 4, INETD_CMD_DHCPINFO);
  putWord(msg + 8, c.pid);
  // Bytes after the queue name are left as they were; getdhcpinfo passes a zeroed buffer for that
  // reason.
  putCText(msg + 12, kQueNameSize, c.queue);
}

t_dhcpCmd decodeDhcpCmd(const uint8_t* msg) {
  t_dhcpCmd c{};
  c.type = getBe32s(msg + 0);
  c.pid = getBe32s(msg + 8);
  plat::getText(c.queue, msg + 12, kQueNameSize);
  return c;
}

void encodeDnsCmd(uint8_t* msg, const t_dnsCmd& c) {
  putWord(msg + 0, c.type);
  putWord(msg + 4, c.cmd);
  // This word is where encodeDnsRsp puts the status, which lets request and reply share the
  // offsets of name and address.
  putWord(msg + 8, 0);
  putCText(msg + 12, kDnsNameSize, c.name);
  putAddr(msg + kDnsAddrOff, c.addr);
}

t_dnsCmd decodeDnsCmd(const uint8_t* msg) {
  t_dnsCmd c{};
  c.type = getBe32s(msg + 0);
  c.cmd = getBe32s(msg + 4);
  plat::getText(c.name, msg + 12, kDnsNameSize);
  c.addr = getAddr(msg + kDnsAddrOff);
  return c;
}

void encodePortCmd(uint8_t* msg, const t_portCmd& c) {
  putWord(msg + 0, c.type);
  putWord(msg + 4, INETD_CMD_PORTCFG);
  putWord(msg + 8, c.port);
  // The reply carries its result at this offset; the request sends zero here, so its queue name
  // starts at 16 and not at 12 as in the DHCP command.
  putWord(msg + 12, 0);
  putCText(msg + 16, kQueNameSize, c.queue);
}

t_portCmd decodePortCmd(const uint8_t* msg) {
  t_portCmd c{};
  c.type = getBe32s(msg + 0);
  c.port = getBe32s(msg + 8);
  plat::getText(c.queue, msg + 16, kQueNameSize);
  return c;
}

void encodeDynTftpCmd(uint8_t* msg, const t_dynTftpCmd& c) {
  putWord(msg + 0, c.type);
  putWord(msg + 4, INETD_CMD_DYNTFTP);
  putWord(msg + 8, c.pid);
  // Clears offsets 12 to 19, so the encoder sets 20 bytes in total.
  std::memset(msg + 12, 0, 8);
}

t_dynTftpCmd decodeDynTftpCmd(const uint8_t* msg) {
  // The initialisers follow the struct's field order, and the command word at offset 4 is passed
  // over.
  return {getBe32s(msg + 0), getBe32s(msg + 8)};
}

void encodeStatusRsp(uint8_t* msg, const t_inetdStatusRsp& r) {
  putWord(msg + 0, r.mtype);
  putWord(msg + 4, r.cmd);
  putWord(msg + 8, r.status);
}

t_inetdStatusRsp decodeStatusRsp(const uint8_t* msg) {
  return {getBe32s(msg + 0), getBe32s(msg + 4), getBe32s(msg + 8)};
}

void encodeDhcpMsg(uint8_t* msg, int32_t type, const t_dhcpInfo& info) {
  putWord(msg, type);
  // The type word shifts the whole block by 4, so my_ip_addr, at 8 within the block, lands at 12
  // in the message. getdhcpinfo decodes from msg + 4 to match.
  encodeDhcpInfo(msg + 4, info);
}

void encodeDnsRsp(uint8_t* msg, const t_dnsRsp& r) {
  putWord(msg + 0, r.type);
  putWord(msg + 4, r.cmd);
  putWord(msg + 8, r.status);
  putCText(msg + 12, kDnsNameSize, r.name);
  // Every slot is sent, used or not. The receiver's fillResult stops at the first zero address, so
  // unused slots must be zero.
  for (size_t i = 0; i < kDnsRspAddrs; ++i) putAddr(msg + kDnsAddrOff + 4 * i, r.addr[i]);
}

t_dnsRsp decodeDnsRsp(const uint8_t* msg) {
  t_dnsRsp r{};
  r.type = getBe32s(msg + 0);
  r.cmd = getBe32s(msg + 4);
  r.status = getBe32s(msg + 8);
  plat::getText(r.name, msg + 12, kDnsNameMax);
  for (size_t i = 0; i < kDnsRspAddrs; ++i) r.addr[i] = getAddr(msg + kDnsAddrOff + 4 * i);
  return r;
}

void encodePortRsp(uint8_t* msg, const t_portRsp& r) {
  putWord(msg + 0, r.type);
  putWord(msg + 4, r.cmd);
  putWord(msg + 8, r.port);
  putWord(msg + 12, r.result);
}

t_portRsp decodePortRsp(const uint8_t* msg) {
  return {getBe32s(msg + 0), getBe32s(msg + 4), getBe32s(msg + 8), getBe32s(msg + 12)};
}

void encodeDynTftpRsp(uint8_t* msg, const t_dynTftpRsp& r) {
  putWord(msg + 0, r.type);
  putWord(msg + 4, r.cmd);
  putWord(msg + 8, r.pid);
  putAddr(msg + 12, r.addr);
}

t_dynTftpRsp decodeDynTftpRsp(const uint8_t* msg) {
  // The address is read with getAddr, not getBe32, because it must stay in network order.
  return {getBe32s(msg + 0), getBe32s(msg + 4), getBe32s(msg + 8), getAddr(msg + 12)};
}

}  // namespace zel
