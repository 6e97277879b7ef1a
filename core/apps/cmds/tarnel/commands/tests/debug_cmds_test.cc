// The per-process debug commands typed as lines: which trace bit each option word
// selects (seen in the movrik command line a recorder notes), when the help answers
// instead, and what a missing or unusable master file gives. The bit numbers are
// those of the master files every phone root has.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell_fixture.h"
#include "trace_records.h"

namespace {

using namespace tarnel;
using namespace tarnel_test;

// Marks a case that expects the help. It cannot be mistaken for a real expectation, since those
// begin with "/bin/movrik".
constexpr const char* kHelp = "help";

// Builds the line expected when bits are switched on: on("dhcp", 0x12) gives "/bin/movrik -p dhcp
// -t 0x00000012 -b LOG_DEBUG". The fixed part takes 42 characters, so trace names of up to 53 fit
// the buffer and a longer one would be cut.
std::string on(const char* trace, unsigned mask) {
  char line[96];
  std::snprintf(line, sizeof line, "/bin/movrik -p %s -t 0x%08x -b LOG_DEBUG", trace, mask);
  return line;
}

struct Case {
  const char* line;
  std::string run;  // the movrik line, or kHelp
};

class DebugCommands : public Shell {
 protected:
  // Each line on fresh records, so the mask shows the one selection.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.line);
      // Without this the masks would add up across cases: "debug dhcp" (0x1) followed by "debug
      // dhcp i" (0x2) would send 0x3.
      trc_free_info(traceRecords);
      int status = -1;
      std::string out = run(c.line, &status);
      // Showing the help for wrong options also counts as UI_OK, so the status cannot tell the two
      // outcomes apart and the checks below have to.
      EXPECT_EQ(status, UI_OK) << out;
      // Taken once per case, so that the runs of one line are not counted for the next.
      std::vector<std::string> runs = takeRuns(root);
      if (c.run == kHelp) {
        EXPECT_TRUE(runs.empty());
        EXPECT_EQ(out.rfind("\nSyntax: ", 0), 0u) << out;
      } else {
        // Comparing the whole list also catches a command that runs movrik twice or not at all.
        EXPECT_EQ(runs, std::vector<std::string>{c.run});
        EXPECT_EQ(out.find("Syntax:"), std::string::npos) << out;
      }
    }
  }
};

// A bare command selects a default bit here, 0x1 for dhcp, pcd and dns but 0x2 for quorlin. Words
// match in any case and may be shortened, and "all" joins the named bits: dhcp has bits 0 to 4,
// which make 0x1f. Words that fit no option, or one too many, bring the help.
TEST_F(DebugCommands, ProcessesWithAnActionOfTheirOwn) {
  check({
      {"debug dhcp", on("dhcp", 0x1)},
      {"debug dhcp i", on("dhcp", 0x2)},
      {"debug dhcp THREADS", on("dhcp", 0x4)},
      {"debug dhcp a", on("dhcp", 0x1f)},
      {"debug dhcp inetd cmd", on("dhcp", 0x8)},
      {"deb dh p m", on("dhcp", 0x10)},
      {"debug dhcp packet", kHelp},         // a first word alone selects nothing
      {"debug dhcp packet data", kHelp},    // dhcp has no such second word
      {"debug dhcp info threads all", kHelp},
      {"debug pcd", on("pcd", 0x1)},
      {"debug pcd p", on("pcd", 0x8)},
      {"debug pcd inetd d", on("pcd", 0x20)},
      {"debug pcd inetd c", on("pcd", 0x10)},
      {"debug pcd packet data", on("pcd", 0x80)},
      {"debug pcd pa m", on("pcd", 0x40)},
      {"debug dns", on("dns", 0x1)},
      {"debug dns al", on("dns", 0x3)},
      {"debug inetd c", on("inetd", 0x4)},
      {"debug quorlin", on("quorlin", 0x2)},
      {"debug quorlin info", on("quorlin", 0x1)},
  });
}

// A shortened word that fits several options takes one of them and is not refused as ambiguous:
// "c", "ca" and "cal" all give callhistory (0x2), and only the full "call" gives 0x4. "st" is
// startup (0x1), while "str" fits stream alone (0x100). For dsp, "all" covers bits 0 to 8, which
// is 0x1ff.
TEST_F(DebugCommands, OneWordOptions) {
  check({
      {"debug dsp", kHelp},
      {"debug dsp call", on("dsp", 0x4)},  // a full word is taken before a longer one it begins
      {"debug dsp c", on("dsp", 0x2)},
      {"debug dsp ca", on("dsp", 0x2)},
      {"debug dsp cal", on("dsp", 0x2)},
      {"debug dsp st", on("dsp", 0x1)},
      {"debug dsp str", on("dsp", 0x100)},
      {"debug dsp all", on("dsp", 0x1ff)},
      {"debug dsp call rtp", kHelp},
      {"debug ntp co", on("ntp", 0x8)},
      {"debug ntp references filter", kHelp},
      {"debug init v", on("init", 0x10)},
      {"debug init all", on("init", 0x1f)},
      {"debug init", kHelp},
      {"debug secd c", on("secd", 0x10)},
      {"debug secd ct", on("secd", 0x100)},
      {"debug secd all", on("secd", 0x1ff)},
      {"debug secd zz", kHelp},
  });
}

// The first word settles which second words are possible. "u" is taken as udp, so "u s" gives
// 0x40, while "un s" selects another option with 0x80. The full "udp states" brings the help, as
// udp has no second word that long "states" would match. An option with one word can share its
// beginning with others: "process t" is 0x8 and "process timer" 0x20.
TEST_F(DebugCommands, TwoWordOptions) {
  check({
      {"debug dulmarn", kHelp},
      {"debug dulmarn 8", on("dulmarn", 0x2)},
      {"debug dulmarn packet i", on("dulmarn", 0x400)},
      {"debug dulmarn p net", on("dulmarn", 0x200)},
      {"debug dulmarn udp states", kHelp},
      {"debug dulmarn u s", on("dulmarn", 0x40)},
      {"debug dulmarn un s", on("dulmarn", 0x80)},
      {"debug dulmarn t d", on("dulmarn", 0x10)},
      {"debug dulmarn tcp", kHelp},
      {"debug process t", on("gelmarn", 0x8)},
      {"debug process timer", on("gelmarn", 0x20)},
      {"debug process m d", on("gelmarn", 0x80)},
      {"debug process message q", on("gelmarn", 0x40)},
      {"debug process all", on("gelmarn", 0xff)},
      {"debug flashfs b", on("fosmarn", 0x8)},
      {"debug flashfs blocks manager", on("fosmarn", 0x10)},
      {"debug flashfs b o", kHelp},  // "b" is blocks, whose only second word is manager
      {"debug flashfs bu o", on("fosmarn", 0x40)},
  });
}

// No mask is sent, only a severity. "n" fits both notice and none and gives LOG_NOTICE; "non" is
// needed to reach LOG_NONE. The command takes exactly one level and has no negated form.
TEST_F(DebugCommands, JvmLoggingLevel) {
  check({
      {"jvm logging level n", "/bin/movrik -p kestrom.zel -b LOG_NOTICE"},
      {"jvm logging level non", "/bin/movrik -p kestrom.zel -b LOG_NONE"},
      {"jvm logging level e", "/bin/movrik -p kestrom.zel -b LOG_ERR"},
      {"jvm logging level EMER", "/bin/movrik -p kestrom.zel -b LOG_EMERG"},
      {"j l l i", "/bin/movrik -p kestrom.zel -b LOG_INFO"},
      {"jvm logging level", kHelp},
      {"jvm logging level debug error", kHelp},
      {"no jvm logging level debug", kHelp},
      {"jvm logging level x", kHelp},
  });
}

TEST_F(DebugCommands, AllIsEveryNamedBitOrTheListed) {
  // dsp's "all" is a fixed list: a flag the file lacks adds nothing, a flag outside the
  // list is not added. dhcp's is every bit the file names.
  writeMaster(root, "dsp", "baseseverity LOG_ERR\n0 TRSTARTUP\n2 TRCALL\n9 TREXTRA\n");
  writeMaster(root, "dhcp", "baseseverity LOG_ERR\n0 TRDHCP_DEBUG\n3 TRDHCP_INETD\n9 TRDHCP_EXTRA\n");
  // For dsp, bits 0 and 2 are in the fixed list and give 0x1 + 0x4 = 0x5, while bit 9 is left out.
  // For dhcp, bits 0, 3 and 9 all count: 0x1 + 0x8 + 0x200 = 0x209.
  check({
      {"debug dsp all", on("dsp", 0x5)},
      {"debug dhcp all", on("dhcp", 0x209)},
  });
}

// The records are kept between these lines, unlike in check(), because the negated commands need
// the bits set before them.
TEST_F(DebugCommands, NegationClearsTheBitsSwitchedOn) {
  run("debug dhcp packet msgs");
  run("debug dhcp info");
  run("no debug dhcp packet msgs");
  run("undebug dhcp info");
  run("no debug dsp");  // help: nothing changes
  // The mask goes from 0x10 to 0x12 and back to 0x02. When the last bit is cleared, "-r" restores
  // the trace instead of sending a zero mask. The help for "no debug dsp" adds no entry.
  EXPECT_EQ(takeRuns(root), (std::vector<std::string>{
                                on("dhcp", 0x10),
                                on("dhcp", 0x12),
                                "/bin/movrik -p dhcp -t 0x00000002",
                                "/bin/movrik -p dhcp -r",
                            }));
}

TEST_F(DebugCommands, MasterFileMissingOrWithoutSeverity) {
  // Two kinds of unusable master file: one that is missing, and one that names a flag but gives no
  // base severity.
  root.remove("/etc/trace/ntp.master.trc");
  writeMaster(root, "init", "0 TR_BOOT\n");
  // Even lines that would normally bring the help fail here, so the master file is needed before
  // the words are judged. "debug init boot" comes twice to show that a failed read is not kept and
  // taken for a good one the second time.
  for (const char* line : {"debug ntp", "debug ntp zzz", "no debug ntp all", "debug ntp a b", "debug init boot",
                           "debug init boot"}) {
    SCOPED_TRACE(line);
    int status = -1;
    std::string out = run(line, &status);
    EXPECT_EQ(status, UI_INTERNAL);
    EXPECT_EQ(out, "command execution failed (cause = internal error)\n");
  }
  EXPECT_TRUE(takeRuns(root).empty());
  // Once the file is complete, the next command reads it again and works.
  writeMaster(root, "init", "0 TR_BOOT\nbaseseverity LOG_ERR\n");
  // The records are not freed by hand before this, so the recovery comes from the command itself.
  // Bit 0 of the new file gives the mask 0x1.
  run("debug init boot");
  EXPECT_EQ(takeRuns(root), std::vector<std::string>{on("init", 0x1)});
}

TEST_F(DebugCommands, HelpTexts) {
  // This one text is compared in full to fix the layout; the others below are checked only in the
  // parts that differ. The options stand without brackets because a bare "debug dsp" does nothing
  // but print this.
  EXPECT_EQ(run("debug dsp"),
            "\n"
            "Syntax: [no] debug dsp <options>\n"
            "\n"
            "Enabling dsp debug will allow to capture debug information\n"
            "from dsp process. The following options are available\n"
            "\n"
            "   startup      - Trace DSP startup/shutdown\n"
            "   callhistory  - Trace Call setup history\n"
            "   call         - Trace call specifics (volume, mute, and audio path)\n"
            "   rtp          - Trace RTP operation (socket,packet send/receive,\n"
            "                  dsp channel open/close)\n"
            "   tone         - Trace tone (call processing an dtmf)\n"
            "   ringer       - Trace ringer\n"
            "   application  - Trace application (e.g. Crowvane or dspx, aec)\n"
            "   hal          - Trace Brisel HAL or Tenwerk Host-DSP API \n"
            "   stream       - Trace Dsp frame streaming\n"
            "                  (Caution- exessive repetition volume)\n"
            "   all          - Trace All of the above\n"
            "\n"
            "\n");
  // Here the options are in brackets, since a bare "debug dhcp" has an action of its own.
  std::string dhcp = run("help debug dhcp");
  EXPECT_NE(dhcp.find("Syntax: [no] debug dhcp [<options>]\n\nEnabling dhcp debug"), std::string::npos) << dhcp;
  EXPECT_NE(dhcp.find("   packet msgs  - Messages for packets received\n"), std::string::npos) << dhcp;
  EXPECT_NE(run("help debug process").find("\nfrom kernel process. The following options are available\n"),
            std::string::npos);
  std::string secd = run("help debug secd");
  EXPECT_NE(secd.find("\nfrom security daemon. The following options are available\n"), std::string::npos);
  // The text does not list "all" for secd, although the command accepts the word and selects
  // 0x1ff.
  EXPECT_EQ(secd.find(" all "), std::string::npos) << secd;
  std::string jvm = run("help jvm logging level");
  // The syntax line has no "[no]", in keeping with the command's refusal of a negated form.
  EXPECT_NE(jvm.find("Syntax: jvm logging level <options>\n\nEnabling jvm process logging will allow to capture "
                     "debug information\nfrom jvm process. The following options are available\n"),
            std::string::npos)
      << jvm;
  EXPECT_NE(jvm.find("   none         - Base severity level of NONE\n"), std::string::npos) << jvm;
}

}  // namespace
