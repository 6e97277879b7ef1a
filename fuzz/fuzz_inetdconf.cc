// The inetd stand-in's configuration reader: any file is taken whole or refused whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inetdsim::Conf conf;
  conf.notfound = -7;
  std::string error;
  bool ok = inetdsim::parseConf(std::string_view(reinterpret_cast<const char*>(data), size), &conf, &error);
  if (ok != error.empty() || (!ok && conf.notfound != -7)) std::abort();
  for (const inetdsim::Host& h : conf.hosts)
    if (h.name.size() > zel::kDnsNameMax || h.addrs.size() > zel::kDnsRspAddrs) std::abort();
  return 0;
}
