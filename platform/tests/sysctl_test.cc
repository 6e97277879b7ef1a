#include <cerrno>
#include <gtest/gtest.h>

#include "kit.h"
#include "plat/sysctl.h"

namespace {

TEST(Sysctl, ServesFilesRecordsWritesAndFailsOnMarker) {
  kit::Root root;
  root.write("/host/sysctl/8.3", std::string("\x00\x00\x01\x02\xAA\xBB", 6));
  int name[] = {8, 3};
  size_t len = 0;
  ASSERT_EQ(plat::sysctl(name, 2, nullptr, &len, nullptr, 0), 0);
  EXPECT_EQ(len, 6u);  // size query

  unsigned char buf[16] = {};
  len = sizeof buf;
  ASSERT_EQ(plat::sysctl(name, 2, buf, &len, nullptr, 0), 0);
  EXPECT_EQ(len, 6u);
  EXPECT_EQ(buf[3], 0x02);
  EXPECT_EQ(buf[5], 0xBB);

  len = 4;  // too small: what fits, and ENOMEM
  errno = 0;
  EXPECT_EQ(plat::sysctl(name, 2, buf, &len, nullptr, 0), -1);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(len, 4u);

  int missing[] = {8, 99};
  len = sizeof buf;
  EXPECT_EQ(plat::sysctl(missing, 2, buf, &len, nullptr, 0), -1);
  EXPECT_EQ(errno, ENOENT);

  int trace[] = {4, 0x31};
  const unsigned char rec[12] = {0, 0, 0, 5, 0xF0, 0, 0, 0, 0x20, 0, 0, 1};
  ASSERT_EQ(plat::sysctl(trace, 2, nullptr, nullptr, rec, sizeof rec), 0);
  int proc[] = {4, 0x34};
  ASSERT_EQ(plat::sysctl(proc, 2, nullptr, nullptr, rec, 4), 0);
  EXPECT_EQ(root.read("/host/sysctl/writes.log"),
            "4.49 12 00000005f000000020000001\n"
            "4.52 4 00000005\n");

  root.write("/host/sysctl/4.53.fail", "13\n");
  int net[] = {4, 0x35};
  errno = 0;
  EXPECT_EQ(plat::sysctl(net, 2, nullptr, nullptr, rec, sizeof rec), -1);
  EXPECT_EQ(errno, 13);
  EXPECT_EQ(root.read("/host/sysctl/writes.log"),  // the failed write is not recorded
            "4.49 12 00000005f000000020000001\n"
            "4.52 4 00000005\n");
}

}  // namespace
