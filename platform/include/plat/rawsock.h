// Raw ICMP sockets as the phone offers them: a receive yields the ICMP message alone.
// The host's raw IPv4 sockets put the IP header in front of it; it is taken off here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/types.h>

namespace plat {

// Where the payload of an IPv4 datagram lies: false when the bytes do not start with
// a well-formed IPv4 header (version 4, a header length of 20 to 60 bytes that the
// datagram holds). A total length shorter than the bytes received bounds the payload.
bool ipPayload(const uint8_t* dgram, size_t len, size_t* off, size_t* payloadLen);

// Receives the next ICMP message into buf (at most size bytes of it) with its sender.
// Returns the bytes stored, or -1 with errno (EAGAIN on a non-blocking socket when
// nothing waits). Datagrams without a well-formed IPv4 header are passed over.
ssize_t recvIcmp(int fd, void* buf, size_t size, struct sockaddr_in* from);

}  // namespace plat
