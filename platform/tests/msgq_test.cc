/*
 * Exercises the phone's message queues, which are found by name within a root and backed by real
 * host queues. Messages carry a big-endian type word ahead of their text, and that type lets
 * several processes share one reply queue. The tests cover forked askers, refused arguments,
 * looking without taking, and the separation and removal of queues per root. The active root
 * decides which queues a name can reach, so tests with two roots must switch between them
 * explicitly.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture.h"
#include "kit.h"
#include "plat/be.h"
#include "plat/msgq.h"

namespace {

// The msqid column of `ipcs -q`.
std::set<int> hostQueues() {
  std::set<int> ids;
  int status;
  std::istringstream lines(kit::hostOutput("ipcs -q", &status));
  EXPECT_EQ(status, 0);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned key;
    int id;
    // The headings of the listing do not match the pattern and are skipped, so only rows that
    // start with a hex key count.
    if (std::sscanf(line.c_str(), "0x%x %d", &key, &id) == 2) ids.insert(id);
  }
  return ids;
}

// The buffer is 4 bytes of type followed by 64 of text. The sizes passed to msgsnd and msgrcv
// count the text alone, so 64 here means 68 bytes in memory.
struct Msg {
  uint8_t b[4 + 64] = {};
  void type(int32_t t) { plat::putBe32(b, static_cast<uint32_t>(t)); }
  int32_t type() const { return plat::getBe32s(b); }
  char* text() { return reinterpret_cast<char*>(b + 4); }
};

TEST(MessageQueues, RepliesFindTheirAskerByType) {
  kit::Root root;
  int req = plat::msgget("req_que", plat::ZIPC_CREAT);
  int rsp = plat::msgget("rsp_que", plat::ZIPC_CREAT);
  ASSERT_GE(req, 0);
  ASSERT_GE(rsp, 0);

  pid_t kids[2];
  for (pid_t& kid : kids) {
    kid = ::fork();
    ASSERT_GE(kid, 0);
    if (kid == 0) {
      // A separate process meets the queues by name alone.
      int q = plat::msgget("req_que", 0);
      int r = plat::msgget("rsp_que", 0);
      Msg m;
      // The process id serves as the return address: the parent copies it into the answer's type,
      // and the child waits for exactly that type.
      m.type(getpid());
      std::snprintf(m.text(), 64, "ask %d", getpid());
      // The child leaves with _exit so that it neither runs the rest of the test program nor
      // flushes output buffers copied from the parent.
      if (q < 0 || r < 0 || plat::msgsnd(q, m.b, 64, 0) != 0) ::_exit(2);
      Msg back;
      ssize_t n = plat::msgrcv(r, back.b, 64, getpid(), 0);
      char want[64];
      std::snprintf(want, sizeof want, "answer %d", getpid());
      ::_exit(n == 64 && back.type() == getpid() && std::strcmp(back.text(), want) == 0 ? 0 : 1);
    }
  }
  // Answer in the reverse order of asking, so a reader by arrival would get the wrong one.
  int32_t askers[2];
  for (int32_t& a : askers) {
    Msg m;
    // Type 0 takes the oldest message of any type. Both questions are collected before either is
    // answered, which makes the reversed order below possible.
    ASSERT_EQ(plat::msgrcv(req, m.b, 64, 0, 0), 64);
    a = m.type();
  }
  for (int i = 1; i >= 0; --i) {
    Msg m;
    m.type(askers[i]);
    std::snprintf(m.text(), 64, "answer %d", askers[i]);
    ASSERT_EQ(plat::msgsnd(rsp, m.b, 64, 0), 0);
  }
  for (pid_t kid : kids) {
    int st;
    ASSERT_EQ(::waitpid(kid, &st, 0), kid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "child " << kid;
  }
}

TEST(MessageQueues, RefusesTypesOfZeroAndBelowAndBadNames) {
  kit::Root root;
  int q = plat::msgget("q", plat::ZIPC_CREAT);
  ASSERT_GE(q, 0);
  Msg m;
  for (int32_t t : {0, -5}) {
    m.type(t);
    errno = 0;
    EXPECT_EQ(plat::msgsnd(q, m.b, 8, 0), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  for (const char* bad : {"", "a/b", ".lock", "0123456789012345678901234567890123456789012345678901234567890123"}) {
    errno = 0;
    EXPECT_EQ(plat::msgget(bad, plat::ZIPC_CREAT), -1) << bad;
    EXPECT_EQ(errno, EINVAL);
  }
  // The name is well formed but the create flag is missing, so the error is ENOENT and not EINVAL.
  errno = 0;
  EXPECT_EQ(plat::msgget("missing", 0), -1);
  EXPECT_EQ(errno, ENOENT);
  // Nothing waiting and no wait asked for.
  EXPECT_EQ(plat::msgrcv(q, m.b, 8, 1, plat::ZIPC_NOWAIT), -1);
  EXPECT_EQ(errno, ENOMSG);
}

TEST(MessageQueues, StatusAndPeekLeaveTheMessagesWaiting) {
  kit::Root root;
  int q = plat::msgget("peek_que", plat::ZIPC_CREAT);
  ASSERT_GE(q, 0);
  plat::QueueStatus qs;
  ASSERT_EQ(plat::msgstatus(q, &qs), 0);
  EXPECT_EQ(qs.messages, 0u);
  EXPECT_EQ(qs.lastSender, 0);
  EXPECT_GT(qs.maxBytes, 0u);
  // The type word as the phone lays it out, above 0xFFFF so byte order shows.
  const std::string first = kit::py("struct.pack(\">i\", 0x12345) + b\"first\"");
  const std::string second = kit::py("struct.pack(\">i\", 9) + b\"second message\"");
  ASSERT_EQ(first.size(), 9u);
  ASSERT_EQ(second.size(), 18u);
  // Only the text is counted: 9 - 4 = 5 here, and 18 - 4 = 14 for the second message.
  ASSERT_EQ(plat::msgsnd(q, first.data(), first.size() - 4, 0), 0);
  ASSERT_EQ(plat::msgsnd(q, second.data(), second.size() - 4, 0), 0);
  ASSERT_EQ(plat::msgstatus(q, &qs), 0);
  EXPECT_EQ(qs.messages, 2u);
  EXPECT_EQ(qs.lastSender, ::getpid());

  for (int pass = 0; pass < 2; ++pass) {  // a peek takes nothing: twice gives the same
    char buf[64];
    ASSERT_EQ(plat::msgpeek(q, 0, buf, 60), 5);
    EXPECT_EQ(std::string(buf, 9), first);
    // The limit of 6 applies to the text, so with the type word 10 bytes are filled in.
    ASSERT_EQ(plat::msgpeek(q, 1, buf, 6), 6);  // cut to the size asked for
    EXPECT_EQ(std::string(buf, 10), second.substr(0, 10));
    errno = 0;
    // Positions count from 0, so with two messages waiting 2 is just past the last.
    EXPECT_EQ(plat::msgpeek(q, 2, buf, 60), -1);
    EXPECT_EQ(errno, ENOMSG);
  }
  ASSERT_EQ(plat::msgstatus(q, &qs), 0);
  EXPECT_EQ(qs.messages, 2u);
  Msg m;
  ASSERT_EQ(plat::msgrcv(q, m.b, 64, 0, 0), 5);
  EXPECT_EQ(m.type(), 0x12345);

  plat::msgremoveAll();
  errno = 0;
  // The id outlives its queue in the caller's hands, and using it after removal must fail.
  EXPECT_EQ(plat::msgstatus(q, &qs), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(MessageQueues, TwoRootsNeverMeetAndCleanupLeavesNothing) {
  // Kept outside the block so that the ids are still known after both roots have been destroyed.
  std::set<int> made;
  {
    kit::Root a;
    kit::Root b;
    a.activate();
    int qa = plat::msgget("inetd_msg_que", plat::ZIPC_CREAT);
    int onlyA = plat::msgget("only_a", plat::ZIPC_CREAT);
    b.activate();
    int qb = plat::msgget("inetd_msg_que", plat::ZIPC_CREAT);
    ASSERT_GE(qa, 0);
    ASSERT_GE(qb, 0);
    EXPECT_NE(qa, qb);
    // Root b is active here, so a name made only under a is unknown.
    EXPECT_EQ(plat::msgget("only_a", 0), -1);
    made = {qa, qb, onlyA};
    std::set<int> live = hostQueues();
    for (int id : made) EXPECT_TRUE(live.count(id)) << id;

    a.activate();
    // Root b's queue exists on the host at this moment but must not be listed or removed from a.
    EXPECT_EQ(plat::msglist().size(), 2u);
    EXPECT_EQ(plat::msgremoveAll(), 2);
    EXPECT_TRUE(plat::msglist().empty());
    // A queue removed behind the registry's back is made anew, not reused.
    int again = plat::msgget("inetd_msg_que", plat::ZIPC_CREAT);
    ASSERT_GE(again, 0);
    // The new queue may have another id than the removed one, so it is added to the ids checked
    // after teardown.
    made.insert(again);
  }  // both roots torn down here
  std::set<int> live = hostQueues();
  for (int id : made) EXPECT_FALSE(live.count(id)) << "queue " << id << " left behind";
}

}  // namespace
