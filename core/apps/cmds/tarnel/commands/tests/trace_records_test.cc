// The shell's own reading of master trace files, the flag-name rule, and the movrik
// command lines that switch bits on and off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "shell_fixture.h"
#include "trace_records.h"

namespace {

using namespace tarnel;
using namespace tarnel_test;

using Names = std::map<int, std::string>;

// Collects the named bits only, so comparing two maps also catches a bit that was named by
// mistake. The names are copied and stay valid after the record frees its own.
Names namesOf(const traceRecord& rec) {
  Names out;
  for (int bit = 0; bit < kTraceFlagBits; ++bit)
    if (rec.flagNames[bit] != nullptr) out[bit] = rec.flagNames[bit];
  return out;
}

// A record of the test's own, outside the shell's table.
struct Record : traceRecord {
  // Has to be spelled out, because declaring the copy constructor suppresses the implicit default
  // one.
  Record() = default;
  // The record owns its names; a copy would hold the same pointers and free them a second time.
  Record(const Record&) = delete;
  ~Record() {
    // The names come from strdup, hence free; bits without a name are null, which free accepts.
    for (char* n : flagNames) std::free(n);
  }
};

class TraceRecords : public Shell {};

TEST_F(TraceRecords, ReadingRulesOfTheMasterFile) {
  // A long line whose tail, cut at 255 characters, would read as a line naming bit 9.
  std::string longLine = "4 LONG " + std::string(248, 'x') + "9 BOGUS tail\n";
  // "4 LONG " is 7 characters and the filler 248, so "9 BOGUS" starts at 255. A reader that took
  // pieces of 255 characters would see it as a new line and name bit 9.
  ASSERT_EQ(longLine.find("9 BOGUS"), 255u);
  struct Case {
    const char* what;
    std::string file;
    int status;
    // Compared for failing rows as well: a file without a base severity gives UI_INTERNAL, yet the
    // names read from it stay in the record.
    Names names;
  } cases[] = {
      {"keyword in mixed case", "BaseSeverity LOG_ERR\n0 A x\n", UI_OK, {{0, "A"}}},
      {"keyword with text glued to it", "baseseverityLOG_ERR\n", UI_OK, {}},
      {"keyword followed by blanks only", "baseseverity   \n1 B\n", UI_INTERNAL, {{1, "B"}}},
      {"no keyword at all", "tracemask 0x3\n0 A\n", UI_INTERNAL, {{0, "A"}}},
      {"tab before the keyword hides it", "\tbaseseverity LOG_ERR\n0 A\n", UI_INTERNAL, {{0, "A"}}},
      {"first definition of a bit wins; 28 and up ignored",
       "baseseverity LOG_ERR\n5 FIRST d\n5 SECOND d\n28 HIGH\n99999999999 HIGHER\n", UI_OK, {{5, "FIRST"}}},
      {"hexadecimal, octal, and text after the number",
       "0x1b HEXBIT\n012 OCTBIT\n3abc GLUED\nbaseseverity LOG_ERR\n", UI_OK,
       {{27, "HEXBIT"}, {10, "OCTBIT"}, {3, "GLUED"}}},
      {"blank indent read, tab indent skipped", "baseseverity X\n   3 SPACED d\n\t4 TABBED d\n", UI_OK,
       {{3, "SPACED"}}},
      {"commas and tabs separate; a bit without name and comments skipped",
       "2,COMMA,desc\n6\tTAB\n7\n#0 COMMENT\n\nbaseseverity X\n", UI_OK, {{2, "COMMA"}, {6, "TAB"}}},
      {"a long line is judged whole", "baseseverity X\n" + longLine + "5 NEXT\n", UI_OK, {{4, "LONG"}, {5, "NEXT"}}},
      {"empty file", "", UI_INTERNAL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeMaster(root, "zzproc", c.file);
    // A new record for each row, since a loaded one would return UI_OK without reading the next
    // file.
    Record rec;
    EXPECT_EQ(trc_load_info("zzproc", &rec), c.status);
    EXPECT_EQ(rec.loaded, c.status == UI_OK ? 1 : 0);
    EXPECT_EQ(namesOf(rec), c.names);
  }
}

// Follows one record through a failed read, a completing read and calls after loading, then checks
// the argument errors on a record that never loads.
TEST_F(TraceRecords, ReadAgainUntilLoadedThenNever) {
  Record rec;
  writeMaster(root, "zzproc", "0 A\n");
  EXPECT_EQ(trc_load_info("zzproc", &rec), UI_INTERNAL);
  // The next read keeps the names it has and adds only bits still unnamed.
  writeMaster(root, "zzproc", "0 OTHER\n1 B\nbaseseverity LOG_ERR\n");
  EXPECT_EQ(trc_load_info("zzproc", &rec), UI_OK);
  EXPECT_EQ(namesOf(rec), (Names{{0, "A"}, {1, "B"}}));
  // Loaded: the file is not looked at again, not even its presence.
  root.remove("/etc/trace/zzproc.master.trc");
  EXPECT_EQ(trc_load_info("zzproc", &rec), UI_OK);
  // The loaded flag is tested before the name, so even a null name gives UI_OK here; the unloaded
  // record below gets UI_BAD_ARGS for the same call.
  EXPECT_EQ(trc_load_info(nullptr, &rec), UI_OK);

  Record fresh;
  EXPECT_EQ(trc_load_info("zzproc", &fresh), UI_NOT_FOUND);
  EXPECT_EQ(trc_load_info(nullptr, &fresh), UI_BAD_ARGS);
  EXPECT_EQ(trc_load_info("zzproc", nullptr), UI_BAD_ARGS);
  // The directory with its slash and the suffix add 11 characters each, so the path would need
  // 272. It is refused before any open, not cut short.
  EXPECT_EQ(trc_load_info(std::string(250, 'n').c_str(), &fresh), UI_NOT_FOUND);  // path over 255
}

TEST_F(TraceRecords, FreeingPutsTheRecordsBackToTheirStart) {
  writeMaster(root, "dhcp", "0 OLD\nbaseseverity LOG_ERR\n");
  // Uses the shell's shared table, as trc_free_info walks all TRC_PROCESS_COUNT entries and could
  // not take a single Record. The records are reset in place, so this reference stays good after
  // the call.
  traceRecord& rec = traceRecords[TRC_DHCP];
  ASSERT_EQ(trc_load_info("dhcp", &rec), UI_OK);
  rec.enabledMask = 1;
  writeMaster(root, "dns", "0 UNLOADED\n");  // names kept by a read without severity are freed too
  ASSERT_EQ(trc_load_info("dns", &traceRecords[TRC_DNS]), UI_INTERNAL);
  trc_free_info(traceRecords);
  for (const traceRecord& r : traceRecords) {
    EXPECT_EQ(r.loaded, 0);
    EXPECT_EQ(r.enabledMask, 0u);
    EXPECT_TRUE(namesOf(r).empty());
  }
  // Nothing refers to the freed names: the next load reads the file afresh.
  writeMaster(root, "dhcp", "0 NEW\nbaseseverity LOG_ERR\n");
  ASSERT_EQ(trc_load_info("dhcp", &rec), UI_OK);
  EXPECT_EQ(namesOf(rec), (Names{{0, "NEW"}}));
}

// Checks how a name or a list becomes a mask. The file names bits 0, 2, 5 and 7, so "ALL" gives 1
// + 4 + 32 + 128 = 0xA5, and the list gives bit 7 plus bit 0 = 0x81, with NOPE adding nothing. A
// given text matches any flag name it begins, lowest bit first.
TEST_F(TraceRecords, FlagNamesSelectBits) {
  Record rec;
  writeMaster(root, "zzproc",
              "baseseverity LOG_ERR\n0 TRDHCP_DEBUG\n2 TRPCD_INETD_DATA\n5 TRPCD_INETD\n7 TRX\n");
  ASSERT_EQ(trc_load_info("zzproc", &rec), UI_OK);
  const char* const list[] = {"TRX", "TRDHCP_DEBUG", "NOPE", nullptr};
  const char* const empty[] = {nullptr};
  struct Case {
    const char* name;
    const char* const* list;
    uint32_t mask;
  } cases[] = {
      {"ALL", nullptr, 0xA5},
      {"all", nullptr, 0xA5},
      {"Allowed", nullptr, 0xA5},  // "ALL" is a prefix test
      {"TRPCD_INETD", nullptr, 1u << 2},  // the lower bit of the longer name wins
      {"TRPCD_INETD_D", nullptr, 1u << 2},
      {"trpcd_inetd", nullptr, 0},  // flag names keep their letter case
      {"NOPE", nullptr, 0},
      {nullptr, list, 0x81},
      {nullptr, empty, 0},
      {nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "list");
    EXPECT_EQ(trc_flag_mask(&rec, c.name, c.list), c.mask);
  }
  // "ALL" collects named bits only, so a record without names gives 0 rather than all 28 bits.
  Record none;
  EXPECT_EQ(trc_flag_mask(&none, "ALL", nullptr), 0u);
}

// Follows enabledMask through a series of switches, where THRDS is bit 2 and RCV bit 4. The mask
// goes 0x04, 0, 0x04, 0x14, 0x10 and then stays at 0x10. Switching on adds "-b LOG_DEBUG",
// switching off leaves it out, and a mask that reaches 0 is sent as "-r".
TEST_F(TraceRecords, MovrikCommandLines) {
  traceRecord& rec = traceRecords[TRC_DHCP];
  ASSERT_EQ(trc_load_info("dhcp", &rec), UI_OK);
  auto set = [&](const char* flag, int negated) {
    int status = -1;
    captureStdout([&] { status = trc_set_flags(&rec, flag, "dhcp", nullptr, negated); });
    EXPECT_EQ(status, UI_OK);
  };
  set("TRDHCP_THRDS", 0);
  set("TRDHCP_THRDS", 1);
  set("TRDHCP_THRDS", 0);
  set("TRDHCP_RCV", 0);
  set("TRDHCP_THRDS", 1);
  set("NOSUCHFLAG", 0);  // selects nothing: the mask is sent again
  set("NOSUCHFLAG", 1);
  EXPECT_EQ(takeRuns(root), (std::vector<std::string>{
                                "/bin/movrik -p dhcp -t 0x00000004 -b LOG_DEBUG",
                                "/bin/movrik -p dhcp -r",
                                "/bin/movrik -p dhcp -t 0x00000004 -b LOG_DEBUG",
                                "/bin/movrik -p dhcp -t 0x00000014 -b LOG_DEBUG",
                                "/bin/movrik -p dhcp -t 0x00000010",
                                "/bin/movrik -p dhcp -t 0x00000010 -b LOG_DEBUG",
                                "/bin/movrik -p dhcp -t 0x00000010",
                            }));

  captureStdout([] {
    trc_restore_all();
    trc_set_jvm_severity("LOG_NONE");
  });
  // Neither call touches a record, so rec still holds 0x10 for the step below.
  EXPECT_EQ(takeRuns(root), (std::vector<std::string>{"/bin/movrik -r", "/bin/movrik -p kestrom.zel -b LOG_NONE"}));

  uiTraceMask = 1;
  // Clears the last bit, 0x10, which is why the traced line ends in "-r" and the mask is 0
  // afterwards.
  std::string traced = captureStdout([&] { trc_set_flags(&rec, "TRDHCP_RCV", "dhcp", nullptr, 1); });
  uiTraceMask = 0;
  EXPECT_EQ(traced.rfind("Command is: /bin/movrik -p dhcp -r\n", 0), 0u) << traced;
  EXPECT_EQ(rec.enabledMask, 0u);
  EXPECT_EQ(trc_set_flags(nullptr, "X", "dhcp", nullptr, 0), UI_BAD_ARGS);
}

}  // namespace
