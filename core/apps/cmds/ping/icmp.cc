/*
 * Numbers a request's data bytes from zero and expects the same count back in a reply, so the fill
 * loop and the comparing loop must keep one pattern.
 */
#include "icmp.h"

#include "plat/be.h"

namespace ping {

uint16_t icmpChksum(const uint8_t* data, size_t len) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < len; i += 2) sum += plat::getBe16(data + i);
  if (i < len) sum += static_cast<uint32_t>(data[i]) << 8;
  // A sum of 0x1ffff folds to 0x10000, which carries once more; the next line makes it 0x10001,
  // and the cast keeps 0x0001.
  sum = (sum >> 16) + (sum & 0xffff);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum);
}

size_t buildEchoRequest(uint8_t* out, size_t dataLen, uint16_t ident, uint16_t seq) {
  size_t len = kIcmpHeader + dataLen;
  out[0] = ICMP_ECHO;
  out[1] = 0;
  plat::putBe16(out + 2, 0);
  plat::putBe16(out + 4, ident);
  plat::putBe16(out + 6, seq);
  for (size_t k = 0; k < dataLen; ++k) out[kIcmpHeader + k] = static_cast<uint8_t>(k);
  plat::putBe16(out + 2, icmpChksum(out, len));
  return len;
}

Reply judgeReply(const uint8_t* msg, size_t len, size_t dataLen, uint16_t* ident) {
  if (len < kIcmpHeader || msg[0] != ICMP_ECHOREPLY || msg[1] != 0) return Reply::NotReply;
  *ident = plat::getBe16(msg + 4);
  if (len < kIcmpHeader + dataLen) return Reply::Bad;
  for (size_t k = 0; k < dataLen; ++k)
    if (msg[kIcmpHeader + k] != static_cast<uint8_t>(k)) return Reply::Bad;
  return Reply::Good;
}

}  // namespace ping
