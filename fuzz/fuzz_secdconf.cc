// The secd stand-in's configuration reader: any file is taken whole or refused whole,
// and what it takes fits the fields the stand-in answers with.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "conf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  secdsim::Conf conf;
  conf.update = -7;
  std::string error;
  bool ok = secdsim::parseConf(std::string_view(reinterpret_cast<const char*>(data), size), &conf, &error);
  if (ok != error.empty() || (!ok && conf.update != -7)) std::abort();
  for (const auto& [index, item] : conf.items)
    if (strnlen(item.ipAddr, sizeof item.ipAddr) == sizeof item.ipAddr ||
        strnlen(item.dnsName, sizeof item.dnsName) == sizeof item.dnsName || item.index != index)
      std::abort();
  for (const auto& [type, how] : conf.behaviour)
    if (type < 0 || type > 255 || how.shortBytes > secd::kSecMsgMax || how.errtext.size() > secd::kErrTextSize ||
        how.wrongIds < 0 || how.wrongIds > 10)
      std::abort();
  return 0;
}
