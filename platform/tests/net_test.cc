// The phone's network parameters: call 38 records and sets them, a fresh socket
// reports the IP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include "kit.h"
#include "plat/net.h"

namespace {

// Returns the address in host byte order, so it compares directly with constants such as
// 0x0A140032, which is 10.20.0.50. A failed call gives 1, which stays distinct from the 0 expected
// when no parameters exist.
uint32_t localIp() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  int rc = plat::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return rc == 0 ? ntohl(a.sin_addr.s_addr) : 1;
}

TEST(Net, CallThirtyEightSetsWhatSocketsReport) {
  kit::Root root;
  root.activate();
  plat::NetParams p;
  ASSERT_TRUE(plat::netParams(&p));  // the skeleton's defaults
  EXPECT_EQ(p.ip, 0x0A140032u);
  EXPECT_EQ(localIp(), 0x0A140032u);
  EXPECT_EQ(plat::setNetParams({0x0A010203, 0xFFFF0000, 0x0A010001}), 0);
  ASSERT_TRUE(plat::netParams(&p));
  EXPECT_EQ(p.mask, 0xFFFF0000u);
  EXPECT_EQ(p.gateway, 0x0A010001u);
  EXPECT_EQ(localIp(), 0x0A010203u);
  // Six arguments are logged though only three are given; the rest appear as zero.
  EXPECT_EQ(root.read("/host/calls.log"), "38 0xa010203 0xffff0000 0xa010001 0x0 0x0 0x0\n");
  root.remove("/host/net");
  EXPECT_FALSE(plat::netParams(&p));
  EXPECT_EQ(localIp(), 0u);
}

}  // namespace
