// TFTP packets of a read transfer (RFC 1350), big-endian 16-bit fields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tftp {

constexpr uint16_t OP_RRQ = 1;
constexpr uint16_t OP_DATA = 3;
constexpr uint16_t OP_ACK = 4;
constexpr uint16_t OP_ERROR = 5;

constexpr size_t kDataMax = 512;
constexpr size_t kPktMax = 4 + kDataMax;  // the receive buffer
constexpr size_t kLastPktSize = 258;      // the store of the last packet sent
constexpr size_t kRrqExtra = 9;           // opcode, two terminators and "octet"
constexpr size_t kSrcNameMax = kLastPktSize - kRrqExtra;

// Each writes into out (kLastPktSize bytes) and returns the packet's length.
// The request's name is at most kSrcNameMax characters; an ERROR text is cut to fit.
size_t encodeRrq(uint8_t* out, std::string_view name);
size_t encodeAck(uint8_t* out, uint16_t block);
size_t encodeError(uint8_t* out, uint16_t code, std::string_view text);

// A received datagram. buf is the kPktMax-byte receive buffer, cleared before the
// receive; len is the datagram's length as the receive reports it, which may exceed
// the buffer. Fields a short datagram lacks read as the buffer's zeros.
struct Packet {
  uint16_t opcode;
  uint16_t word;          // DATA: the block number; ERROR: the error code
  size_t len;             // as received
  const uint8_t* data;    // DATA: the bytes after the header
  size_t dataLen;         // DATA: len - 4 (only meaningful for 4 <= len <= kPktMax)
  std::string_view text;  // ERROR: the message, up to its terminator or the received end
};
Packet decodePacket(const uint8_t* buf, size_t len);

}  // namespace tftp
