/*
 * Checks the text built for a termination signal, then the handler itself. Because the handler
 * ends its process, it runs in a forked child whose standard output is a pipe, and the parent
 * judges the text and the exit status.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plat/signals.h"
#include "plat/progname.h"
#include "zel/termsig.h"

namespace {

TEST(TermSignal, MessageNamesProgramAndSignal) {
  zel::__progname = "fabx";
  char buf[128];
  // The numbers follow the plat signal table, not the host's.
  zel::termSignalMessage(buf, sizeof buf, 23);
  EXPECT_STREQ(buf, "fabx: Signal Terminated received\n");
  zel::termSignalMessage(buf, sizeof buf, 12);
  EXPECT_STREQ(buf, "fabx: Signal Interrupt received\n");
  zel::termSignalMessage(buf, sizeof buf, 40);  // outside 0..31: entry 0's text
  EXPECT_STREQ(buf, "fabx: Signal Unknown signal received\n");
  // Ten bytes hold nine characters and the terminator.
  zel::termSignalMessage(buf, 10, 23);  // bounded
  EXPECT_STREQ(buf, "fabx: Sig");
  zel::__progname = "test";
}

TEST(TermSignal, EndsTheProcessWithStatusZero) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t kid = ::fork();
  ASSERT_GE(kid, 0);
  if (kid == 0) {
    ::dup2(fds[1], 1);
    zel::__progname = "ozk";
    // Registered under the plat number, yet raised below with the host's SIGTERM.
    plat::sigaction(plat::ZSIGTERM, zel::onTermSignal, 0);
    ::raise(SIGTERM);
    ::_exit(3);  // not reached
  }
  ::close(fds[1]);
  char out[256] = {};
  ssize_t n = ::read(fds[0], out, sizeof out - 1);
  ::close(fds[0]);
  int st;
  ASSERT_EQ(::waitpid(kid, &st, 0), kid);
  EXPECT_GT(n, 0);
  EXPECT_STREQ(out, "ozk: Signal Terminated received\n");
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

}  // namespace
