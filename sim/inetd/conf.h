// The stand-in's configuration: what it answers to each query.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zel/inetdmsg.h"

namespace inetdsim {

// Phone paths of the configuration file and of the record of what arrived.
inline constexpr char kConfPath[] = "/etc/inetd/sim.conf";
inline constexpr char kLogPath[] = "/var/log/inetd.log";

struct Host {
  std::string name;              // the official name, given back by both lookups
  std::vector<uint32_t> addrs;   // network order
};

struct Conf {
  zel::t_dhcpInfo dhcp{};
  uint32_t dyntftp = 0;                            // network order; 0: none known
  std::vector<Host> hosts;
  std::vector<std::pair<int32_t, int32_t>> ports;  // port argument, result word
  int32_t notfound = 1;                            // status of a lookup that finds nothing
};

// Reads the text of a configuration file. On a bad line returns false with
// "line N: why" in error and leaves out as it was.
bool parseConf(std::string_view text, Conf* out, std::string* error);

}  // namespace inetdsim
