/*
 * Checks the trace runtime from its settings files to its log files. loadtrc parses a file into a
 * t_trcValues, settrcvalues puts such values into the process-wide __process_ words, trcPasses
 * decides by the mask and base words, and syslog writes what passes to trace.log, and to
 * persistent.log as well from the persistent level up. Those words outlive a single test, so a
 * test that depends on them sets them first. Tests that give up privileges or close standard
 * descriptors do so in a forked child.
 */
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit.h"
#include "plat/trace.h"

namespace {

using namespace zel;

struct Words {
  uint32_t mask, base;
};

// A priority carries its severity in the top four bits and its categories in the lower 28. With
// mask 0x2, priority 0x6 passes because 0x6 & 0x2 is not zero; the severity must also reach the
// base. In the last case the base 0x20000001 counts as 0x20000000, otherwise an equal severity
// would fall one short.
TEST(TraceRuntime, PassRule) {
  struct Case {
    uint32_t mask, base, priority;
    bool passes;
  } cases[] = {
      {0, LOG_DEBUG, LOG_DEBUG, true},          // no category: the severity alone decides
      {0, LOG_ERR, LOG_WARNING, false},
      {0, LOG_ERR, LOG_ERR, true},
      {0, LOG_ERR, LOG_EMERG, true},
      {0, LOG_NONE, LOG_EMERG, false},          // LOG_NONE lets nothing through
      {0x2, LOG_DEBUG, 0x00000002, true},       // a category the mask has
      {0x2, LOG_DEBUG, 0x00000004, false},      // one it lacks
      {0x2, LOG_DEBUG, 0x00000006, true},       // several, one of them on
      {0x2, LOG_INFO, 0x00000002, false},       // the category is on but the severity too low
      {0x0FFFFFFF, LOG_DEBUG, 0x8FFFFFFF, true},
      {0x1, LOG_INFO, 0x20000001, true},
      {0x1, 0x20000001, 0x20000000, true},      // a base with stray category bits: severity bits rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mask << " " << c.base << " " << c.priority);
    __process_tracemask = c.mask;
    __process_baseseverity = c.base;
    EXPECT_EQ(trcPasses(c.priority), c.passes);
  }
}

TEST(TraceRuntime, SeverityNames) {
  const char* names[] = {"LOG_DEBUG", "LOG_INFO", "LOG_NOTICE", "LOG_WARNING", "LOG_ERR",
                         "LOG_CRIT",  "LOG_ALERT", "LOG_EMERG", "LOG_NONE"};
  uint32_t want[] = {0, 0x20000000, 0x40000000, 0x60000000, 0x80000000,
                     0xA0000000, 0xC0000000, 0xE0000000, 0xF0000000};
  for (int i = 0; i < 9; ++i) {
    // Starts at 1 so that LOG_DEBUG, whose value is 0, is seen to be written.
    uint32_t v = 1;
    EXPECT_EQ(trcSeverity(&v, names[i]), 0);
    EXPECT_EQ(v, want[i]);
  }
  // Names match without regard to case.
  uint32_t v = 7;
  EXPECT_EQ(trcSeverity(&v, "log_warning"), 0);
  EXPECT_EQ(v, LOG_WARNING);
  // The whole name must match: a missing prefix, a trailing space or one extra letter is refused,
  // and the output keeps its 7.
  for (const char* bad : {"LOG_FOO", "", "LOG_ERR ", "ERR", "LOG_ERRX"}) {
    v = 7;
    EXPECT_NE(trcSeverity(&v, bad), 0) << bad;
    EXPECT_EQ(v, 7u);
  }
  EXPECT_NE(trcSeverity(&v, nullptr), 0);
}

TEST(TraceRuntime, CurrentValuesComeFromTheUserFileElseTheMaster) {
  kit::Root root;
  // The comment line and the line that defines a bit are passed over, and the level names may be
  // in either case.
  root.write("/etc/trace/ntp.master.trc",
             "# ntp trace bits\n"
             "tracemask 0x24\n"
             "baseseverity LOG_NOTICE\n"
             "1 TRNTP_PKT packets\n"
             "persistentlevel log_crit\n");
  t_trcValues v;
  ASSERT_EQ(loadtrc(&v, "ntp"), 0);
  EXPECT_EQ(v.tracemask, 0x24u);
  EXPECT_EQ(v.baseseverity, LOG_NOTICE);
  EXPECT_EQ(v.persistentlevel, LOG_CRIT);

  root.write("/usr/local/trace/ntp.trc",
             "# saved Thu Jan  1 00:00:00 1970\n\n"
             "tracemask 0x00000001\npersistentlevel LOG_NONE\nbaseseverity LOG_DEBUG\n");
  // Now that a user file exists it is used in place of the master, and the values land in the
  // process words rather than in a struct.
  ASSERT_EQ(settrcvalues("ntp", 0), 0);
  EXPECT_EQ(__process_tracemask, 1u);
  EXPECT_EQ(__process_persistentlevel, LOG_NONE);
  EXPECT_EQ(__process_baseseverity, LOG_DEBUG);

  // An over-long line is dropped whole: its tail must not read as a line of its own.
  root.write("/usr/local/trace/ntp.trc",
             "# " + std::string(300, 'x') + " tracemask 0x7\n" + "tracemask 0x3\n");
  ASSERT_EQ(loadtrc(&v, "ntp"), 0);
  EXPECT_EQ(v.tracemask, 3u);
  // A line of exactly 256 characters tests the edge of the dropping: it must stop at that line's
  // own newline, or the tracemask line after it would be lost too.
  root.write("/usr/local/trace/ntp.trc", std::string(256, 'y') + "\ntracemask 0x7\n");
  ASSERT_EQ(loadtrc(&v, "ntp"), 0);
  EXPECT_EQ(v.tracemask, 7u);
}

TEST(TraceRuntime, BadFilesGiveAnErrorAndDefinedValues) {
  kit::Root root;
  t_trcValues v;
  // With neither a user nor a master file the values are still filled in: no categories, base
  // LOG_ERR, and nothing persistent.
  EXPECT_EQ(loadtrc(&v, "nosuch"), ENOENT);
  EXPECT_EQ(v.tracemask, 0u);
  EXPECT_EQ(v.persistentlevel, LOG_NONE);
  EXPECT_EQ(v.baseseverity, LOG_ERR);

  root.write("/usr/local/trace/dns.trc", "tracemask 12ab\nbaseseverity LOG_FOO\n");
  EXPECT_EQ(loadtrc(&v, "dns"), EINVAL);
  // A marker value that the bad file could not produce, to show that nothing was stored.
  __process_tracemask = 0x55;
  EXPECT_EQ(settrcvalues("dns", 0), EINVAL);
  EXPECT_EQ(__process_tracemask, 0x55u);  // a failed load leaves the words alone

  // Unreadable: a directory where the user file should be.
  ASSERT_EQ(::mkdir(root.host("/usr/local/trace/pcd.trc").c_str(), 0755), 0);
  // Any non-zero error will do here.
  EXPECT_NE(loadtrc(&v, "pcd"), 0);

  std::string longName(300, 'n');
  EXPECT_EQ(loadtrc(&v, longName.c_str()), ENAMETOOLONG);
}

TEST(TraceRuntime, SyslogWritesOnePassingLineWithIdentAndErrnoText) {
  kit::Root root;
  __process_tracemask = 0x1;
  __process_baseseverity = LOG_INFO;
  __process_persistentlevel = LOG_ERR;
  openlog("quorlin: ", 0x10000000, 0);
  errno = ENOENT;
  // %m must take the errno set just above, %% must come out as one percent sign, and the trailing
  // newline must not add an empty line.
  syslog(0x20000001, "fetch %s failed: %m (%d%%)\n", "a.cfg", 50);
  EXPECT_EQ(errno, ENOENT);  // never disturbs the caller
  // Severity 0x20000000 is high enough, but category 0x2 is not in the mask 0x1.
  syslog(0x20000002, "category off\n");
  syslog(LOG_DEBUG, "too low\n");
  // Without category bits the severity alone decides. The inner newline is written as a backslash
  // and an n, so one message stays one line. LOG_ERR also reaches the persistent level, which the
  // first message, at LOG_INFO, does not.
  syslog(LOG_ERR, "two\nlines\n");
  closelog();

  std::string pid = std::to_string(getpid());
  EXPECT_EQ(root.read("/var/log/trace.log"),
            pid + " 0x20000001 quorlin: fetch a.cfg failed: No such file or directory (50%)\n" +
            pid + " 0x80000000 quorlin: two\\nlines\n");
  EXPECT_EQ(root.read("/var/log/persistent.log"), pid + " 0x80000000 quorlin: two\\nlines\n");

  // LOG_NONE ranks above LOG_EMERG, so as a base it stops even the highest severity.
  __process_baseseverity = LOG_NONE;
  syslog(LOG_EMERG, "silenced\n");
  EXPECT_EQ(root.read("/var/log/trace.log").find("silenced"), std::string::npos);
}

TEST(TraceRuntime, LogOpenedByOpenlogStillTakesLinesAfterPrivilegesAreGivenUp) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give privileges up";
  kit::Root root;
  __process_tracemask = 0;
  __process_baseseverity = LOG_DEBUG;
  __process_persistentlevel = LOG_ERR;
  // Giving up root cannot be undone, so a child does it and the test process keeps its rights. The
  // child leaves through _exit, which skips the exit handlers and buffered output inherited from
  // the parent.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Must come before the change of user: the log is opened here while the process is still root.
    openlog("login: ", 0x10000005, 0);
    // The group goes first, since after setuid the process would no longer be allowed to change
    // it. Exit code 3 makes the parent's status check fail.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    syslog(LOG_NOTICE, "User \"%s\" logged in.\n", "nobody");
    syslog(LOG_ERR, "kept\n");
    ::_exit(0);
  }
  int st = 0;
  // Waiting for the child ensures that its lines are written before the files are read.
  ASSERT_EQ(::waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  std::string pid = std::to_string(child);
  struct stat sb;
  ASSERT_EQ(::stat(root.host("/var/log/trace.log").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_uid, 0u);  // made before the privileges went, and nobody may write it
  EXPECT_EQ(root.read("/var/log/trace.log"), pid + " 0x40000000 login: User \"nobody\" logged in.\n" +
                                                  pid + " 0x80000000 login: kept\n");
  // LOG_NOTICE is below the persistent level LOG_ERR, so only the second message is here.
  EXPECT_EQ(root.read("/var/log/persistent.log"), pid + " 0x80000000 login: kept\n");
}

TEST(TraceRuntime, LogKeptOpenStaysOffTheStandardDescriptors) {
  kit::Root root;
  __process_tracemask = 0;
  __process_baseseverity = LOG_DEBUG;
  __process_persistentlevel = LOG_NONE;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Started with no standard descriptors, then given a console on all three.
    ::close(0);
    ::close(1);
    ::close(2);
    // An open takes the lowest free number, which is now 0, so the log has to be moved above 2 to
    // survive what follows.
    openlog("login: ", 0x10000005, 0);
    int console = ::open("/dev/null", O_RDWR);
    // Puts /dev/null on 0, 1 and 2. A log descriptor left on one of these would be replaced, and
    // the next message would vanish into /dev/null.
    for (int fd = 0; fd < 3; ++fd)
      if (fd != console) ::dup2(console, fd);
    syslog(LOG_ERR, "still logged\n");
    ::_exit(0);
  }
  int st = 0;
  ASSERT_EQ(::waitpid(child, &st, 0), child);
  // The line is in the file only if the log descriptor outlived the dup2 calls.
  EXPECT_EQ(root.read("/var/log/trace.log"), std::to_string(child) + " 0x80000000 login: still logged\n");
}

}  // namespace
