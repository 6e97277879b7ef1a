/*
 * Checks that the IP header is removed from what a raw ICMP socket delivers. The first test feeds
 * hand-made datagrams to the header parser and compares the offset and length of the payload. The
 * second sends a real echo request over a private loopback and reads until nothing is left,
 * expecting bare ICMP messages and their sender. Both write their bytes as hex text.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fixture.h"
#include "netns.h"
#include "plat/rawsock.h"

namespace {

// Takes two digits at a time and skips blanks only between pairs, so each group needs an even
// number of digits.
std::string hexBytes(const char* hex) {
  std::string out;
  for (const char* p = hex; p[0] && p[1]; p += 2) {
    while (*p == ' ') ++p;
    out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
  }
  return out;
}

TEST(RawSock, TheIpHeaderIsTakenOffWhateverItsLength) {
  struct Case {
    const char* what;
    const char* hex;
    bool ok;
    size_t off, len;
  };
  // The low half of the first byte counts 4-byte words: 0x46 means a 24-byte header, and a total
  // length of 0x1e = 30 leaves 6. The length comes from the header, not from the bytes received:
  // 0x18 = 24 less 20 leaves 4, and the two padding bytes are ignored. 0x4f claims 60 bytes, more
  // than there are, and 0x44 only 16.
  const Case cases[] = {
      {"plain header", "4500001c 00000000 40010000 7f000001 7f000001 0000ffff 00000000", true, 20, 8},
      {"with options", "4600001e 00000000 40010000 7f000001 7f000001 01010101 0000ffff 0000", true, 24, 6},
      {"padding past the total length", "45000018 00000000 40010000 7f000001 7f000001 08000000 eeee", true, 20, 4},
      {"header longer than the datagram", "4f000018 00000000 40010000 7f000001 7f000001 08000000", false, 0, 0},
      {"header length below 20", "44000018 00000000 40010000 7f000001 7f000001 08000000", false, 0, 0},
      {"not IPv4", "6500001c 00000000 40010000 7f000001 7f000001 0000ffff 00000000", false, 0, 0},
      {"too short for a header", "4500", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string d = hexBytes(c.hex);
    size_t off = 99, len = 99;
    EXPECT_EQ(plat::ipPayload(reinterpret_cast<const uint8_t*>(d.data()), d.size(), &off, &len), c.ok);
    if (c.ok) {
      EXPECT_EQ(off, c.off);
      EXPECT_EQ(len, c.len);
    }
  }
}

// A real raw socket on a loopback of its own: what comes back is the ICMP message alone.
TEST(RawSock, AReceiveYieldsTheIcmpMessageWithItsSender) {
  // A raw ICMP socket receives copies of all ICMP traffic in its network, so on a shared one
  // foreign messages would upset the exact count below.
  ASSERT_EQ(kit::privateNetwork(), "");
  // Non-blocking, so the reading loop ends with EAGAIN once the socket is empty; a blocking one
  // would hang there.
  int fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK, IPPROTO_ICMP);
  ASSERT_GE(fd, 0);
  struct sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // An echo request with a valid checksum (id 0x1234, sequence 1, data "hi").
  std::string req = hexBytes("0800 7d61 1234 0001 6869");
  ASSERT_EQ(::sendto(fd, req.data(), req.size(), 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(req.size()));
  ::usleep(100 * 1000);
  std::vector<std::string> got;
  uint8_t buf[64];
  struct sockaddr_in from;
  for (ssize_t n; (n = plat::recvIcmp(fd, buf, sizeof buf, &from)) >= 0;) {
    got.emplace_back(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  }
  EXPECT_EQ(errno, EAGAIN);
  ::close(fd);
  // Our request as the loopback carried it, then the kernel's reply.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], req) << kit::hex(got[0]);
  // The reply has type 0 in place of 8, so its checksum is larger by 0x0800: 0x7d61 becomes
  // 0x8561.
  EXPECT_EQ(got[1], hexBytes("0000 8561 1234 0001 6869")) << kit::hex(got[1]);
}

}  // namespace
