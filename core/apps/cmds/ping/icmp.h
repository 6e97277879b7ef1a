// ICMP echo messages (RFC 792) as ping sends and judges them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ping {

constexpr size_t kIcmpHeader = 8;
constexpr size_t kMaxData = 1400;    // data bytes a request may carry
constexpr uint8_t ICMP_ECHOREPLY = 0;
constexpr uint8_t ICMP_ECHO = 8;

// The Internet checksum of RFC 1071 over len bytes: 16-bit big-endian words summed in
// 32 bits (an odd last byte padded with zero), the carries folded back twice, complemented.
uint16_t icmpChksum(const uint8_t* data, size_t len);

// Writes an echo request of dataLen data bytes (byte k holds k modulo 256) into out,
// which holds kIcmpHeader + dataLen bytes; returns that length.
size_t buildEchoRequest(uint8_t* out, size_t dataLen, uint16_t ident, uint16_t seq);

enum class Reply {
  NotReply,  // not an echo reply: our own request seen on loopback, an error message...
  Bad,       // an echo reply that is short or does not carry our data pattern
  Good,
};

// How one received ICMP message of len bytes stands against requests of dataLen data
// bytes; *ident gets its identifier when it is an echo reply.
Reply judgeReply(const uint8_t* msg, size_t len, size_t dataLen, uint16_t* ident);

}  // namespace ping
