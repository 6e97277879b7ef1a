/*
 * Receives IPv4 datagrams that arrive with their IP header and hands the caller the payload alone.
 */
#include "plat/rawsock.h"

#include <cstring>
#include <sys/socket.h>
#include <vector>

#include "plat/be.h"

namespace plat {

namespace {
constexpr size_t kIpHeaderMin = 20;
constexpr size_t kIpHeaderMax = 60;
}  // namespace

bool ipPayload(const uint8_t* dgram, size_t len, size_t* off, size_t* payloadLen) {
  if (len < kIpHeaderMin || (dgram[0] >> 4) != 4) return false;
  // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
  size_t header = static_cast<size_t>(dgram[0] & 0x0f) * 4;
  if (header < kIpHeaderMin || header > len) return false;
  size_t total = getBe16(dgram + 2);
  // Cuts bytes received past the datagram's stated end; a total outside that range is ignored.
  if (total >= header && total < len) len = total;
  *off = header;
  *payloadLen = len - header;
  return true;
}

ssize_t recvIcmp(int fd, void* buf, size_t size, struct sockaddr_in* from) {
  // The largest header is 15 * 4 = 60 bytes, so a payload of size bytes still fits.
  std::vector<uint8_t> dgram(size + kIpHeaderMax);
  for (;;) {
    socklen_t fromLen = sizeof *from;
    ssize_t n = ::recvfrom(fd, dgram.data(), dgram.size(), 0, reinterpret_cast<struct sockaddr*>(from),
                           &fromLen);
    if (n < 0) return -1;
    size_t off, len;
    if (!ipPayload(dgram.data(), static_cast<size_t>(n), &off, &len)) continue;
    if (len > size) len = size;
    std::memcpy(buf, dgram.data() + off, len);
    return static_cast<ssize_t>(len);
  }
}

}  // namespace plat
