// Datagrams a raw ICMP socket delivers: the IP header taken off, then the message
// judged against requests of some size. A good reply always carries the whole pattern.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "icmp.h"
#include "plat/rawsock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t dataLen = ((data[0] << 8) | data[1]) % (ping::kMaxData + 1);
  std::vector<uint8_t> dgram(data + 2, data + size);
  size_t off = 0, len = 0;
  if (!plat::ipPayload(dgram.data(), dgram.size(), &off, &len)) return 0;
  if (off < 20 || off + len > dgram.size()) std::abort();
  std::vector<uint8_t> msg(dgram.begin() + static_cast<long>(off), dgram.begin() + static_cast<long>(off + len));
  uint16_t ident = 0;
  ping::Reply r = ping::judgeReply(msg.data(), msg.size(), dataLen, &ident);
  if (r == ping::Reply::Good) {
    if (msg.size() < ping::kIcmpHeader + dataLen || msg[0] != 0 || msg[1] != 0) std::abort();
    for (size_t k = 0; k < dataLen; ++k)
      if (msg[ping::kIcmpHeader + k] != static_cast<uint8_t>(k)) std::abort();
  }
  return 0;
}
