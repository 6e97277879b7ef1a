/*
 * Builds a Conf from configuration text. simconf::forEachLine hands over one line at a time as
 * words, and apply takes the first word as the keyword: two tables map the DHCP keywords to their
 * place in the record, and the other keywords have a branch each. An empty string from apply means
 * the line was taken. Everything collects in a local Conf that is moved to the caller once all
 * lines have passed, so an error in a late line discards the earlier ones too.
 */
#include "conf.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>

#include "plat/num.h"
#include "simconf.h"

namespace inetdsim {
namespace {

using zel::t_dhcpInfo;

// Words and addresses of the DHCP record, by the record's own field names.
struct WordField {
  const char* key;
  uint32_t* (*at)(t_dhcpInfo&);
  // Length of the array that at() points to. It may not exceed 8, the size of the buffer apply
  // copies from.
  int slots;
  bool address;
};
const WordField kWords[] = {
    {"state", [](t_dhcpInfo& d) { return &d.state; }, 1, false},
    {"status", [](t_dhcpInfo& d) { return &d.status; }, 1, false},
    {"my_ip_addr", [](t_dhcpInfo& d) { return &d.my_ip_addr; }, 1, true},
    {"subnet_mask", [](t_dhcpInfo& d) { return &d.subnet_mask; }, 1, true},
    {"defaultgw", [](t_dhcpInfo& d) { return &d.defaultgw; }, 1, true},
    {"dns_addr", [](t_dhcpInfo& d) { return d.dns_addr; }, 8, true},
    {"tftp_addr", [](t_dhcpInfo& d) { return d.tftp_addr; }, 2, true},
    {"tftp_siaddr", [](t_dhcpInfo& d) { return &d.tftp_siaddr; }, 1, true},
    {"tftp_alt", [](t_dhcpInfo& d) { return d.tftp_alt; }, 2, true},
    {"tftp_shell", [](t_dhcpInfo& d) { return &d.tftp_shell; }, 1, true},
    {"dhcp_server", [](t_dhcpInfo& d) { return &d.dhcp_server; }, 1, true},
    {"gw_backup", [](t_dhcpInfo& d) { return d.gw_backup; }, 7, true},
    {"vvlan", [](t_dhcpInfo& d) { return &d.vvlan; }, 1, false},
};

struct TextField {
  const char* key;
  char* (*at)(t_dhcpInfo&);
};
const TextField kTexts[] = {
    {"domain_name", [](t_dhcpInfo& d) { return d.domain_name; }},
    {"my_name", [](t_dhcpInfo& d) { return d.my_name; }},
    {"tftp_name", [](t_dhcpInfo& d) { return d.tftp_name; }},
    {"tftp_siname", [](t_dhcpInfo& d) { return d.tftp_siname; }},
};

bool number(const std::string& text, uint32_t* out) {
  char* end;
  // A successful conversion does not reset errno, so an old ERANGE would make a good number fail.
  errno = 0;
  // Base 0 takes hex as well as decimal: 0x10000 gives 65536.
  uint32_t v = plat::strtoul32(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
  *out = v;
  return true;
}

bool address(const std::string& text, uint32_t* out) {
  struct in_addr a;
  // Wants all four parts, so 10.0.0 is refused. The result is already in network order.
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  *out = a.s_addr;
  return true;
}

// Applies one line's words to c; an empty string when they are good, else why not.
std::string apply(const std::vector<std::string>& w, Conf& c) {
  const std::string& key = w[0];
  size_t values = w.size() - 1;
  for (const WordField& f : kWords) {
    if (key != f.key) continue;
    if (values < 1 || values > static_cast<size_t>(f.slots))
      return key + " takes " + (f.slots == 1 ? "one value" : "1 to " + std::to_string(f.slots) + " values");
    // Values are parsed here first, so a bad one leaves the record alone. Slots without a value
    // stay zero and are copied too: dns_addr with two addresses clears the other six, even if an
    // earlier line had set them.
    uint32_t got[8] = {};
    for (size_t i = 0; i < values; ++i) {
      bool ok = f.address ? address(w[i + 1], &got[i]) : number(w[i + 1], &got[i]);
      if (!ok) return std::string("bad ") + (f.address ? "address" : "number") + " \"" + w[i + 1] + "\"";
    }
    std::memcpy(f.at(c.dhcp), got, sizeof(uint32_t) * static_cast<size_t>(f.slots));
    return {};
  }
  for (const TextField& f : kTexts) {
    if (key != f.key) continue;
    if (values > 1) return key + " takes one word";
    std::string v = values ? w[1] : std::string();
    // One byte of the field is kept for the terminator.
    if (v.size() >= zel::kDhcpTextSize) return key + " is longer than 63 characters";
    char* field = f.at(c.dhcp);
    // Clears what a longer earlier value left behind. A keyword without a word leaves the field
    // empty.
    std::memset(field, 0, zel::kDhcpTextSize);
    std::memcpy(field, v.data(), v.size());
    return {};
  }
  if (key == "dyntftp") {
    if (values != 1) return "dyntftp takes one address";
    if (!address(w[1], &c.dyntftp)) return "bad address \"" + w[1] + "\"";
    return {};
  }
  if (key == "port") {
    uint32_t port, result;
    if (values != 2) return "port takes the port argument and the result word";
    if (!number(w[1], &port)) return "bad number \"" + w[1] + "\"";
    if (!number(w[2], &result)) return "bad number \"" + w[2] + "\"";
    // The last line for a port wins, and the list holds each port once.
    std::erase_if(c.ports, [&](const auto& p) { return p.first == static_cast<int32_t>(port); });
    c.ports.emplace_back(static_cast<int32_t>(port), static_cast<int32_t>(result));
    return {};
  }
  if (key == "notfound") {
    uint32_t v;
    if (values != 1 || !number(w[1], &v)) return "notfound takes one number";
    c.notfound = static_cast<int32_t>(v);
    return {};
  }
  if (key == "host") {
    if (values < 1) return "host takes a name and its addresses";
    if (w[1].size() > zel::kDnsNameMax) return "host name is longer than 255 characters";
    // values counts the name as well. dns() in serve.cc copies the addresses without a check of
    // its own, so it depends on this limit.
    if (values - 1 > zel::kDnsRspAddrs)
      return "host takes at most " + std::to_string(zel::kDnsRspAddrs) + " addresses";
    Host h{w[1], {}};
    for (size_t i = 2; i < w.size(); ++i) {
      uint32_t a;
      if (!address(w[i], &a)) return "bad address \"" + w[i] + "\"";
      h.addrs.push_back(a);
    }
    c.hosts.push_back(std::move(h));
    return {};
  }
  return "unknown keyword \"" + key + "\"";
}

}  // namespace

bool parseConf(std::string_view text, Conf* out, std::string* error) {
  Conf c;
  if (!simconf::forEachLine(text, [&](const std::vector<std::string>& w) { return apply(w, c); }, error)) return false;
  *out = std::move(c);
  return true;
}

}  // namespace inetdsim
