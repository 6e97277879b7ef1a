// The print layer: its line forms on standard output and through the trace runtime,
// the level filter, the hex dumps, and the last-error record with its name tables.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "secd/secd_common.h"
#include "secd_testkit.h"

namespace {

using namespace secd;
using namespace secdtest;

// The print switches and the program name are set by free functions and stay in force until set
// again, so within a test each step inherits what the steps before it left. out() returns what its
// callable wrote to standard output, while the trace log is read from below root.
class Print : public ClientTest {};

std::string pid() { return std::to_string(::getpid()); }

TEST_F(Print, LinesTakeTheFormOfTheSettings) {
  struct Case {
    const char* what;
    int longFmt, syslog, level;
    std::string out;    // on standard output
    std::string trace;  // the line of the trace log after the pid
  };
  const Case cases[] = {
      {"a warning", 0, 0, WARN, "secdtest:WARN:fn: text 5\n", ""},
      {"an error", 0, 0, EROR, "secdtest:EROR:fn: text 5\n", ""},
      {"a general line", 0, 0, GENR, "secdtest:fn: text 5\n", ""},
      {"a system line", 0, 0, SYSL, "secdtest:fn: text 5\n", ""},
      {"detailed", 1, 0, SYSL, "secdtest:SYSL:unit.cc[42]:fn: text 5\n", ""},
      {"detailed, an unknown level", 1, 0, 9, "secdtest:<TYPE ?!>:unit.cc[42]:fn: text 5\n", ""},
      {"syslog, an error", 0, 1, EROR, "", "0x80000000 test: EROR:fn: text 5"},
      {"syslog, a warning", 0, 1, WARN, "", "0x60000000 test: WARN:fn: text 5"},
      {"syslog, a general line", 0, 1, GENR, "", "0x40000000 test: fn: text 5"},
      {"syslog, detailed", 1, 1, INFO, "", "0x20000000 test: INFO:unit.cc[42]:fn: text 5"},
      {"syslog, debug", 0, 1, DBUG, "", "0x00000000 test: fn: text 5"},
  };
  // The table holds an INFO and a DBUG row, and both levels have a switch of their own. With the
  // switches on, a row can fail only for its form and not for the filter.
  setPrintInfo(1);
  setPrintDebug(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is removed before each case, so the read below finds this case's line alone, and an
    // empty string when the line went to standard output.
    root.remove("/var/log/trace.log");
    setPrintLongFmt(c.longFmt);
    setUseSyslog(c.syslog);
    // A line takes two calls: secPrintSetup leaves level, file, line and function behind, and
    // secPrint adds the text and writes the line.
    std::string said = out([&] {
      secPrintSetup(c.level, "unit.cc", 42, "fn");
      secPrint("text %d", 5);
    });
    EXPECT_EQ(said, c.out);
    // Both channels are compared in every case, so a line that reaches both, or the wrong one,
    // fails. With pid 123 the syslog error row expects "123 0x80000000 test: EROR:fn: text 5" and
    // a newline.
    EXPECT_EQ(root.read("/var/log/trace.log"), c.trace.empty() ? "" : pid() + " " + c.trace + "\n");
  }
}

TEST_F(Print, LevelsOutsideTheirSwitchPrintNothing) {
  struct Case {
    const char* what;
    std::function<void()> set;
    int level;
    bool prints;
  };
  const Case cases[] = {
      {"debug off", [] { setPrintDebug(0); }, DBUG, false},
      {"debug on by any positive value", [] { setPrintDebug(5); }, DBUG, true},
      {"debug 2 through the client's setter is off", [] { sec_setDebug(2); }, DBUG, false},
      {"debug 1 through the client's setter", [] { sec_setDebug(1); }, DBUG, true},
      {"verbose off", [] { sec_setVerbose(0); }, VERB, false},
      {"verbose on", [] { sec_setVerbose(1); }, VERB, true},
      {"info off", [] { setPrintInfo(-1); }, INFO, false},
      {"info on", [] { setPrintInfo(1); }, INFO, true},
      {"errors whatever is off", [] { setPrintDebug(0); }, EROR, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row sets only its own switch and nothing is put back between rows, so a new row must
    // set every switch its result depends on.
    c.set();
    std::string said = out([&] {
      secPrintSetup(c.level, "unit.cc", 1, "fn");
      secPrint("one");
      secPrint("two");  // the level holds until the next set-up
    });
    // In the short form EROR carries a tag but DBUG, VERB and INFO do not: "secdtest:EROR:fn: one"
    // against "secdtest:fn: one".
    std::string tag = c.level == EROR ? "EROR:" : "";
    EXPECT_EQ(said, c.prints ? "secdtest:" + tag + "fn: one\nsecdtest:" + tag + "fn: two\n" : "") << said;
  }
  // This reads what the last row of the table left behind; a later row that turns debug on would
  // change it.
  EXPECT_EQ(getPrintDebug(), 0);
  // Only exactly 1 sends lines to the trace runtime.
  setUseSyslog(5);
  EXPECT_EQ(out([] { SEC_REPORT_AS(EROR, "fn", "still here"); }), "secdtest:EROR:fn: still here\n");
  sec_useSyslog(1);
  EXPECT_EQ(out([] { SEC_REPORT_AS(EROR, "fn", "logged"); }), "");
  // Searching for the tail is enough here, because the pid, level word and program word before it
  // are pinned by the first test.
  EXPECT_NE(root.read("/var/log/trace.log").find("EROR:fn: logged\n"), std::string::npos);
}

TEST_F(Print, AProgramWithoutANameIsNamedByItsPid) {
  setProgName("");
  EXPECT_EQ(out([] { SEC_REPORT_AS(WARN, "fn", "x"); }), "pid_" + pid() + ":WARN:fn: x\n");
  EXPECT_EQ(std::string(getProgName()), "pid_" + pid());
  sec_setAppName(nullptr);
  EXPECT_EQ(std::string(getProgName()), "pid_" + pid());
  // A name too long for its buffer is refused, not cut into another program's name.
  EXPECT_EQ(out([] { sec_setAppName(std::string(64, 'n').c_str()); }),
            "pid_" + pid() + ":EROR:setProgName: prog name of 64 characters refused (max 63)\n");
  EXPECT_EQ(std::string(getProgName()), "pid_" + pid());
  sec_setAppName(std::string(63, 'n').c_str());
  EXPECT_EQ(std::string(getProgName()), std::string(63, 'n'));
  EXPECT_EQ(out([] { EXPECT_EQ(myprintf("%s %d\n", "raw", 3), 0); }), std::string(63, 'n') + ":raw 3\n");
  EXPECT_EQ(out([] { rawPrint("%s|%d\n", "raw", 4); }), "raw|4\n");
}

TEST_F(Print, HexDumpsSixteenBytesALine) {
  const struct {
    const char* what;
    std::string bytes;
    // Each missing byte of a short line is filled with three spaces, so the text column stays
    // aligned: three bytes leave 13 * 3 = 39. In that column a newline, 0x80 and 0xFF become dots,
    // but a tab is kept as it is.
    std::string dump;
  } cases[] = {
      {"three bytes", "ab\n", " * 61 62 0A" + std::string(13 * 3, ' ') + "  [ab.]\n"},
      {"sixteen", "0123456789abcdef", " * 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  [0123456789abcdef]\n"},
      {"seventeen", "0123456789abcdef\t",
       " * 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  [0123456789abcdef]\n * 09" + std::string(15 * 3, ' ') +
           "  [\t]\n"},
      {"blank, punctuation, high bytes", " ~\x80\xff", " * 20 7E 80 FF" + std::string(12 * 3, ' ') + "  [ ~..]\n"},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(out([&] { secRawPrintBuf(c.bytes.data(), static_cast<int>(c.bytes.size())); }), c.dump);
  }
  // A labelled dump heads the bytes with the label at the prepared level, except at level 1.
  const std::string oneLine = " * 68 69" + std::string(14 * 3, ' ') + "  [hi]\n";
  // The four set-ups give, in order, a heading with its dump, a dump alone for GENR, a heading
  // that says "data" for the null label, and nothing for DBUG. The dummy calls must add nothing
  // after them.
  EXPECT_EQ(out([&] {
              secPrintSetup(EROR, "u.cc", 1, "fn");
              secPrintBuf("lbl", "hi", 2);
              secPrintSetup(GENR, "u.cc", 1, "fn");
              secPrintBuf("lbl", "hi", 2);
              secPrintSetup(SYSL, "u.cc", 1, "fn");
              secPrintBuf(nullptr, "hi", 2);
              secPrintSetup(DBUG, "u.cc", 1, "fn");  // debug is off
              secPrintBuf("lbl", "hi", 2);
              dummySecPrint("%s", "never");
              dummySecPrintBuf("lbl", "hi", 2);
            }),
            "secdtest:EROR:fn: lbl (2 bytes):\n" + oneLine + oneLine + "secdtest:fn: data (2 bytes):\n" + oneLine);
}

TEST_F(Print, TheLastErrorAndItsNames) {
  // The 80-character description is cut to 63 characters, as the check on errDesc shows.
  setSecErr(7, 3, std::string(80, 't').c_str());
  SecErr_t* e = secErr_getLast();
  EXPECT_EQ(e->err, 7u);
  EXPECT_EQ(e->subErr, 3u);
  EXPECT_EQ(std::string(e->errDesc), std::string(63, 't'));
  clearSecErr();
  EXPECT_EQ(secErr_getLast()->err, 0u);
  EXPECT_STREQ(secErr_getLast()->errDesc, "");

  // The same subcode means different things under different codes, so both are looked up. Code 2
  // takes the system's own error text. Under code 1, 16 still gives UNKNOWN_ERR while 17 is past
  // the end and gives INVALID_ERR; codes without subcode names give N/A.
  const struct {
    int code;
    uint32_t sub;
    std::string name;
  } subs[] = {
      {2, 2, std::strerror(2)},        {5, 42, "BAD_CERT"},        {4, 100, "NO_RENEGOTIATION"},
      {4, 99, "UNKNOWN_ERR"},          {5, 300, "SSL_LIB_ERR"},    {6, 1, "SSL_LIB_ERR"},
      {1, 13, "NO_SERVICE"},           {1, 16, "UNKNOWN_ERR"},     {1, 17, "INVALID_ERR"},
      {3, 14, "UNKNOWN_ERR"},          {3, 6, "NOT_IN_CTL"},       {7, 19, "NAME_TOO_LONG"},
      {7, 21, "INVALID_ERR"},          {8, 29, "DECR_FAILURE"},    {8, 31, "INVALID_ERR"},
      {10, 9, "NO_MORQ"},              {10, 12, "INVALID_ERR"},    {9, 1, "N/A"},
      {0, 0, "N/A"},                   {12, 1, "N/A"},
  };
  for (const auto& s : subs) EXPECT_EQ(secErr_subErrStr(s.code, s.sub), s.name) << s.code << "/" << s.sub;
  const struct {
    int code;
    const char* name;
  } codes[] = {{0, "NONE"}, {2, "SYS"}, {6, "SSL_LIB"}, {10, "MORQ"}, {11, "UNKNOWN_ERR"}, {12, "INVALID_ERR"},
               {-1, "INVALID_ERR"}};
  // The code is signed, so -1 has to be caught as well as 12, the first value past the end.
  for (const auto& c : codes) EXPECT_STREQ(secErr_errStr(c.code), c.name) << c.code;
}

TEST_F(Print, TheLastErrorIsDumpedWithItsNames) {
  EXPECT_EQ(out([] { secErr_dumpLast("op"); }), "") << "no error, nothing to say";
  // The dump takes this word apart again: the library from the top 8 bits, the function from the
  // next 12 and the reason from the low 12. Here 20, 46 and 124 pack to 335732860.
  uint32_t packed = (20u << 24) | (46u << 12) | 124u;
  setSecErr(5, packed, "handshake");
  EXPECT_EQ(out([] { secErr_dumpLast("op"); }),
            "secdtest:EROR:op: ** SEC-ERR: code:5(SSL_ALERT) subcode:" + std::to_string(packed) +
                "(SSL_LIB_ERR)\n"
                "secdtest:EROR:op: ** SSL-LIB-ERR: lib:20/func:46/reason:124\n"
                "secdtest:EROR:op: ** SEC-ERR: desc <handshake>\n");
  setSecErr(1, 7, "req to secd timeout");
  // With a null operation name the dump uses its own function name. Subcode 7 is an ordinary one,
  // so the SSL-LIB-ERR line is left out and two lines remain.
  EXPECT_EQ(out([] { secErr_dumpLast(nullptr); }),
            "secdtest:EROR:secErr_dumpLast: ** SEC-ERR: code:1(INTERNAL) subcode:7(TIMEOUT)\n"
            "secdtest:EROR:secErr_dumpLast: ** SEC-ERR: desc <req to secd timeout>\n");
}

}  // namespace
