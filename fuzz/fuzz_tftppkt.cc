// Datagrams from a TFTP server, as tftp receives them: a cleared 516-byte buffer and
// the length the receive reports, which may be longer. Nothing is read past the bytes
// that arrived and fit.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Allocated to the exact size, so a read past it is caught.
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(tftp::kPktMax));
  std::memset(buf, 0, tftp::kPktMax);
  size_t held = size < tftp::kPktMax ? size : tftp::kPktMax;
  std::memcpy(buf, data, held);
  tftp::Packet p = tftp::decodePacket(buf, size);
  if (p.dataLen > tftp::kDataMax) std::abort();
  if (!p.text.empty()) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(p.text.data());
    if (t < buf + 4 || t + p.text.size() > buf + held) std::abort();
    if (std::memchr(t, 0, p.text.size()) != nullptr) std::abort();
  }
  std::free(buf);
  return 0;
}
