#include <algorithm>
#include <csignal>
#include <iterator>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit.h"
#include "plat/signals.h"

namespace {

TEST(Signals, MapRoundTripsAndNames) {
  struct Case {
    int phone, host;
    const char* name;
  } cases[] = {
      {2, SIGABRT, "ABRT"},  {8, SIGALRM, "ALRM"},  {11, SIGUSR2, "USR2"}, {12, SIGINT, "INT"},
      {13, SIGHUP, "HUP"},   {14, SIGQUIT, "QUIT"}, {15, SIGTSTP, "TSTP"}, {16, SIGTTIN, "TTIN"},
      {17, SIGIO, "IO"},     {18, SIGTTOU, "TTOU"}, {20, SIGCHLD, "CHLD"}, {22, SIGCONT, "CONT"},
      {23, SIGTERM, "TERM"}, {28, 40, "IPCFG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phone);
    EXPECT_EQ(plat::toHostSignal(c.phone), c.host);
    // Both directions are checked, because a handler depends on the way back to report the phone's
    // number.
    EXPECT_EQ(plat::toPhoneSignal(c.host), c.phone);
    EXPECT_STREQ(zel::sys_signame[c.phone], c.name);
  }
  EXPECT_STREQ(zel::sys_siglist[23], "Terminated");
  EXPECT_STREQ(zel::sys_siglist[12], "Interrupt");
  // On the host 9 is SIGKILL, so passing the number through would kill the target.
  EXPECT_EQ(plat::toHostSignal(9), -1);  // no phone meaning: never passed through blindly
  EXPECT_EQ(plat::toPhoneSignal(SIGKILL), -1);
}

// Written from inside a signal handler, for which volatile sig_atomic_t is the type the standard
// allows.
volatile sig_atomic_t g_got = 0;
void note(int phoneSig) { g_got = phoneSig; }

TEST(Signals, HandlerSeesThePhoneNumber) {
  kit::Root root;
  ASSERT_EQ(plat::sigaction(plat::ZSIGUSR2, note, plat::ZSA_RESTART), 0);
  g_got = 0;
  ASSERT_EQ(plat::raise(plat::ZSIGUSR2), 0);
  EXPECT_EQ(g_got, 11);
  ASSERT_EQ(plat::sigaction(plat::ZSIGIPCFG, note, 0), 0);
  ::raise(40);
  // The signal was raised under its host number, 40, and still reaches the handler as the phone's
  // 28.
  EXPECT_EQ(g_got, 28);
  plat::sigaction(plat::ZSIGUSR2, plat::ZSIG_DFL, 0);
  plat::sigaction(plat::ZSIGIPCFG, plat::ZSIG_DFL, 0);
  EXPECT_EQ(plat::sigaction(9, note, 0), -1);
}

// Every signal that would end the program waits for the end of the hold, then is
// served; a signal handled before the hold is served at once again after it.
int g_served[64];
// The phone's number is used directly as the index; the highest one held here is 28, well inside
// the 64 counters.
void count(int phoneSig) { ++g_served[phoneSig]; }

TEST(Signals, AHoldDefersEverySignalThatCouldEndTheProgram) {
  const int held[] = {plat::ZSIGTERM, plat::ZSIGINT, plat::ZSIGHUP, plat::ZSIGQUIT, plat::ZSIGALRM,
                      plat::ZSIGUSR2, plat::ZSIGIO, plat::ZSIGIPCFG};
  // The handlers must be in place before anything is raised, since the default action of these
  // signals would end the test program or lose the signal.
  for (int s : held) ASSERT_EQ(plat::sigaction(s, count, 0), 0) << s;
  std::fill(std::begin(g_served), std::end(g_served), 0);
  {
    plat::SignalHold hold;
    for (int s : held) ASSERT_EQ(plat::raise(s), 0) << s;
    for (int s : held) EXPECT_EQ(g_served[s], 0) << s << " was served inside the hold";
  }
  // Pending ordinary signals of one kind merge into one, so each is raised just once and exactly
  // one delivery is expected.
  for (int s : held) EXPECT_EQ(g_served[s], 1) << s << " was lost or served twice";
  ASSERT_EQ(plat::raise(plat::ZSIGTERM), 0);
  EXPECT_EQ(g_served[plat::ZSIGTERM], 2) << "the old mask is back";
  for (int s : held) plat::sigaction(s, plat::ZSIG_DFL, 0);
}

TEST(Signals, KillReachesOnlyItsOwnRoot) {
  kit::Root mine;
  kit::Root other;
  auto theirs = other.spawn({"zeltraced"});
  ASSERT_TRUE(theirs->line().starts_with("ready"));
  auto ours = mine.spawn({"zeltraced"});
  ASSERT_TRUE(ours->line().starts_with("ready"));

  mine.activate();
  for (pid_t bad : {0, -1, -static_cast<pid_t>(getpid())}) {
    errno = 0;
    EXPECT_EQ(plat::kill(bad, plat::ZSIGTERM), -1);
    EXPECT_EQ(errno, ESRCH);
  }
  errno = 0;
  EXPECT_EQ(plat::kill(theirs->pid(), plat::ZSIGUSR2), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(plat::kill(ours->pid(), plat::ZSIGUSR2), 0);
  EXPECT_TRUE(ours->line().starts_with("reload 1"));
  // A signal that reached it would be pending before the line below is sent, and the
  // stand-in serves its signals before its input: it answers the line first only when
  // no signal came.
  theirs->send("log 0x0 after\n");
  EXPECT_EQ(theirs->line(), "logged") << "a process of another root was signalled";
}

}  // namespace
