/*
 * Builds outgoing packets and splits received ones, without any I/O. The encoders write into the
 * caller's buffer, and a decoded Packet points into the receive buffer, so it is good only until
 * that is reused.
 */
#include "packet.h"

#include <cstring>

#include "plat/be.h"

namespace tftp {

size_t encodeRrq(uint8_t* out, std::string_view name) {
  static constexpr char kMode[] = "octet";
  plat::putBe16(out, OP_RRQ);
  std::memcpy(out + 2, name.data(), name.size());
  out[2 + name.size()] = 0;
  // sizeof counts the terminator: the name a.cnf gives 2 + 5 + 1 + 6 = 14 bytes.
  std::memcpy(out + 3 + name.size(), kMode, sizeof kMode);
  return name.size() + kRrqExtra;
}

size_t encodeAck(uint8_t* out, uint16_t block) {
  plat::putBe16(out, OP_ACK);
  plat::putBe16(out + 2, block);
  return 4;
}

size_t encodeError(uint8_t* out, uint16_t code, std::string_view text) {
  // At most 253 characters fit beside the header and the terminator.
  if (text.size() > kLastPktSize - 5) text = text.substr(0, kLastPktSize - 5);
  plat::putBe16(out, OP_ERROR);
  plat::putBe16(out + 2, code);
  std::memcpy(out + 4, text.data(), text.size());
  out[4 + text.size()] = 0;
  return text.size() + 5;
}

Packet decodePacket(const uint8_t* buf, size_t len) {
  Packet p{};
  p.opcode = plat::getBe16(buf);
  p.word = plat::getBe16(buf + 2);
  p.len = len;
  // A length of 600 is held as 516 and gives 512 data bytes, while len stays 600 so the caller can
  // tell.
  size_t held = len < kPktMax ? len : kPktMax;
  p.data = buf + 4;
  p.dataLen = held > 4 ? held - 4 : 0;
  if (p.opcode == OP_ERROR && held > 4) {
    const char* text = reinterpret_cast<const char*>(buf + 4);
    p.text = std::string_view(text, strnlen(text, held - 4));
  }
  return p;
}

}  // namespace tftp
