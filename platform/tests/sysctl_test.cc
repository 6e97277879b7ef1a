/*
 * Checks plat::sysctl against files placed in a kit::Root tree. The numbers of a name, joined with
 * dots in decimal, pick a file under /host/sysctl: a read returns its bytes, a write becomes a
 * text line in writes.log, and a .fail file turns the call into an error. The length goes in as
 * the buffer's room and comes out as a size, so it is set again before each read.
 */
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include "kit.h"
#include "plat/sysctl.h"

namespace {

TEST(Sysctl, ServesFilesRecordsWritesAndFailsOnMarker) {
  kit::Root root;
  // The explicit length 6 matters: the value starts with a NUL, and a plain C string would end
  // there and leave the file empty.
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

  // 0x31 is 49, so this name is logged as 4.49, followed by the byte count and the bytes in hex.
  int trace[] = {4, 0x31};
  const unsigned char rec[12] = {0, 0, 0, 5, 0xF0, 0, 0, 0, 0x20, 0, 0, 1};
  ASSERT_EQ(plat::sysctl(trace, 2, nullptr, nullptr, rec, sizeof rec), 0);
  int proc[] = {4, 0x34};
  ASSERT_EQ(plat::sysctl(proc, 2, nullptr, nullptr, rec, 4), 0);
  EXPECT_EQ(root.read("/host/sysctl/writes.log"),
            "4.49 12 00000005f000000020000001\n"
            "4.52 4 00000005\n");

  // The number in the marker becomes errno.
  root.write("/host/sysctl/4.53.fail", "13\n");
  int net[] = {4, 0x35};
  errno = 0;
  EXPECT_EQ(plat::sysctl(net, 2, nullptr, nullptr, rec, sizeof rec), -1);
  EXPECT_EQ(errno, 13);
  EXPECT_EQ(root.read("/host/sysctl/writes.log"),  // the failed write is not recorded
            "4.49 12 00000005f000000020000001\n"
            "4.52 4 00000005\n");
}

TEST(Sysctl, PagedValueIsReadFromTheOffsetInTheName) {
  kit::Root root;
  std::string text;
  for (int i = 0; i < 2500; ++i) text += static_cast<char>(i * 7);
  root.write("/host/sysctl/4.54.paged", text);
  unsigned char buf[1024];
  // The copied count is what remains after the offset, at most 1024: at 2048 it is 2500 - 2048 =
  // 452, and from 2500 on it is 0, which still succeeds.
  struct Page {
    int off;
    size_t copied;
  } pages[] = {{0, 1024}, {1024, 1024}, {2048, 452}, {2500, 0}, {9000, 0}};
  for (const Page& p : pages) {
    // The 0xEE filler shows whether bytes past the copied part were touched.
    std::memset(buf, 0xEE, sizeof buf);
    int name[] = {4, 0x36, p.off};
    size_t len = sizeof buf;
    ASSERT_EQ(plat::sysctl(name, 3, buf, &len, nullptr, 0), 0) << p.off;
    EXPECT_EQ(len, 2500u) << p.off;  // the whole value's size, whatever was copied
    for (size_t i = 0; i < sizeof buf; ++i) {
      unsigned char want = i < p.copied ? static_cast<unsigned char>((p.off + i) * 7) : 0xEE;
      ASSERT_EQ(buf[i], want) << p.off << " byte " << i;
    }
  }

  // A name's own file comes first; a page can fail by its marker; offsets are not negative.
  root.write("/host/sysctl/4.54.0", "short");
  int first[] = {4, 0x36, 0};
  size_t len = sizeof buf;
  ASSERT_EQ(plat::sysctl(first, 3, buf, &len, nullptr, 0), 0);
  EXPECT_EQ(len, 5u);
  // An empty marker holds no number, and the error is then EIO.
  root.write("/host/sysctl/4.54.1024.fail", "");
  int second[] = {4, 0x36, 1024};
  len = sizeof buf;
  errno = 0;
  EXPECT_EQ(plat::sysctl(second, 3, buf, &len, nullptr, 0), -1);
  EXPECT_EQ(errno, EIO);
  int negative[] = {4, 0x36, -4};
  len = sizeof buf;
  EXPECT_EQ(plat::sysctl(negative, 3, buf, &len, nullptr, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  // 0x37 is 55, and neither 4.55.0 nor 4.55.paged exists, hence ENOENT.
  int other[] = {4, 0x37, 0};
  len = sizeof buf;
  EXPECT_EQ(plat::sysctl(other, 3, buf, &len, nullptr, 0), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
