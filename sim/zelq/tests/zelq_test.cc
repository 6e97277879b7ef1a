// zelq dump shows what waits on a queue and leaves it there.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "kit.h"
#include "plat/msgq.h"

namespace {

TEST(ZelqDump, ShowsEachMessageWithoutTakingIt) {
  kit::Root root;
  int q = plat::msgget("dns_query_msg_que", plat::ZIPC_CREAT);
  ASSERT_GE(q, 0);
  // A 48-byte message whose middle lines are zero, and a short one.
  uint8_t first[48] = {0x00, 0x00, 0x10, 0x92, 0x00, 0x00, 0x00, 0x13, 'p', 'c', 'd'};
  first[47] = 0x01;
  const uint8_t second[7] = {0x00, 0x00, 0x00, 0x4d, 'o', 'k', '\n'};
  // The size passed leaves out the 4-byte type word: 48 - 4 = 44, the count the dump reports. The
  // type is big-endian, 0x00001092 = 4242.
  ASSERT_EQ(plat::msgsnd(q, first, sizeof first - 4, 0), 0);
  ASSERT_EQ(plat::msgsnd(q, second, sizeof second - 4, 0), 0);

  kit::Result r = root.run({"zelq", "dump", "dns_query_msg_que"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "dns_query_msg_que: 2 messages\n"
            "message 1: type 4242, 44 bytes after the type word\n"
            "  0000  00 00 10 92 00 00 00 13  70 63 64 00 00 00 00 00  |........pcd.....|\n"
            "  0010  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "  0020  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 01  |................|\n"
            "message 2: type 77, 3 bytes after the type word\n"
            "  0000  00 00 00 4d 6f 6b 0a                              |...Mok.|\n");
  // Asks the host's own msgctl, not zelq, so the count proves that both messages stayed queued
  // after the dump.
  struct msqid_ds ds;
  ASSERT_EQ(::msgctl(q, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_qnum, 2u);

  // Long zero runs fold into one "*" line.
  uint8_t big[512] = {0x00, 0x00, 0x00, 0x05};
  int q2 = plat::msgget("inetd_msg_que", plat::ZIPC_CREAT);
  ASSERT_EQ(plat::msgsnd(q2, big, sizeof big - 4, 0), 0);
  r = root.run({"zelq", "dump", "inetd_msg_que"});
  EXPECT_EQ(r.out,
            "inetd_msg_que: 1 message\n"
            "message 1: type 5, 508 bytes after the type word\n"
            "  0000  00 00 00 05 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "  0010  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "  *\n"
            "  01f0  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n");

  // dump opens the queue without the create flag, so an unknown name fails with status 1 instead
  // of making an empty queue.
  r = root.run({"zelq", "dump", "no_such_que"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zelq: no_such_que: No such file or directory\n");
}

}  // namespace
