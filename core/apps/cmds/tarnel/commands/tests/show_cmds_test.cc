// The show commands typed as lines: the command line each runs (noted by recorders in
// place of the phone's programs), the help and the negation, and "show inventory"
// from manufacturing records that fabx wrote.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "shell_fixture.h"
#include "show_cmds.h"
#include "zel/fabxinfo.h"

namespace {

using namespace tarnel;
using namespace tarnel_test;

const char* const kPrograms[] = {"/bin/cat",  "/bin/uname",  "/bin/df",     "/bin/du",    "/bin/kldstat",
                                 "/bin/ps",   "/bin/memq",   "/bin/mirvet", "/bin/lurvet"};

class ShowCommands : public Shell {
 protected:
  // The base SetUp comes first because it starts the engine; it also makes movrik a recorder, so
  // kPrograms need not list it.
  void SetUp() override {
    Shell::SetUp();
    for (const char* p : kPrograms) recordRuns(root, p);
  }
};

// Runs each line against the recorders and checks three things: the status, the exact program
// lines in order, and the printed text. An empty runs list is a check too: no recorded program may
// have started, as for "show process zz", which gives only the help.
TEST_F(ShowCommands, CommandLines) {
  constexpr const char* kHelp = "\nSyntax: ";
  struct Case {
    const char* line;
    std::vector<std::string> runs;
    std::string out;  // what the shell printed, or the start of a help text
  } cases[] = {
      {"show dhcp", {"/bin/cat /etc/inetd/dhcp.conf"}, ""},
      {"show pcd", {"/bin/cat /etc/inetd/pcd.conf"}, ""},
      {"show inetd", {"/bin/cat /etc/inetd/inetd.conf"}, ""},
      {"show version extra words", {"/bin/uname -a"}, ""},
      {"show load history", {"/bin/cat /etc/load.hist"}, ""},
      {"show diskspace", {"/bin/df -h"}, ""},
      {"show diskspace u", {"/bin/du -rL /flash0"}, ""},
      {"show diskspace zz", {}, kHelp},
      {"show diskspace zz usage", {"/bin/du -rL /flash0"}, kHelp},
      {"show driver", {"/bin/kldstat"}, ""},
      {"show driver details DET", {"/bin/kldstat -v-v"}, ""},
      {"show driver x", {"/bin/kldstat"}, kHelp},  // the help, and the list all the same
      {"show process", {"/bin/ps -au -o pid ppid pri %mem %cpu state vsz wchan tty time user command"}, ""},
      {"show process memory thread", {"/bin/ps -au -v"}, ""},
      {"show process zz t", {"/bin/ps -au -k"}, ""},
      {"show process zz", {}, kHelp},
      {"show memory", {}, kHelp},
      {"show memory r", {"/bin/memq -mem"}, ""},
      {"show memory x heap", {"/bin/memq -heap"}, ""},
      {"show ipc stat", {}, kHelp},
      {"show ipc stat sharedmemory", {}, kHelp},
      {"show ipc stat share", {"/bin/mirvet shm"}, ""},
      {"show ipc stat m", {"/bin/mirvet msq"}, ""},
      {"show ipc stat SEM", {"/bin/mirvet sem"}, ""},
      {"show socket",
       {"/bin/lurvet -o faddress laddress pid ppid proto sockptr state type fd lport listen fam options"},
       ""},
      {"show socket local inet", {"/bin/lurvet -f local"}, "Mutually exclusive family (local, inet) present\n"},
      {"show socket i s b b zz", {"/bin/lurvet -f inet -t stream -b"}, ""},
      {"show socket dgram raw buf", {"/bin/lurvet -t dgram"}, "Mutually exclusive type (stream,dgram,raw,net) present\n"},
      {"show socket n", {"/bin/lurvet -t net"}, ""},
      {"show socket zz", {}, ""},
      {"no show socket l", {"/bin/lurvet -f local"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    int status = -1;
    std::string out = run(c.line, &status);
    // UI_OK is expected even for rows that end in help or in a "Mutually exclusive" message. The
    // -1 set beforehand shows that the run really stored a status.
    EXPECT_EQ(status, UI_OK);
    // Taking the runs also empties the record, so a row is compared with its own runs only.
    EXPECT_EQ(takeRuns(root), c.runs);
    // This compares text, not pointers. A row whose out is exactly the kHelp text asks only for
    // output beginning with it, so the table need not repeat whole help texts; other rows must
    // match completely.
    if (c.out == kHelp)
      EXPECT_EQ(out.rfind(kHelp, 0), 0u) << out;
    else
      EXPECT_EQ(out, c.out);
  }
}

// Negated lines print the refusal yet still end with UI_OK. "show socket" is left out of the list
// because "no show socket l" does run its program, as CommandLines expects.
TEST_F(ShowCommands, NegationRunsNothing) {
  for (const char* line : {"no show dhcp", "no show pcd", "no show inetd", "no show version", "no show process",
                           "no show diskspace usage", "no show driver", "no show memory ram", "no show load history",
                           "no show ipc stat sem", "no show inventory"}) {
    SCOPED_TRACE(line);
    int status = -1;
    EXPECT_EQ(run(line, &status), "[no] cannot be used with show commands\n");
    EXPECT_EQ(status, UI_OK);
  }
  // One check after the loop covers all the lines, since a run by any of them would still be in
  // /tmp/calls.
  EXPECT_TRUE(takeRuns(root).empty());
}

// Compares two help texts in full, blanks before line ends included. One is reached by leaving out
// the option, the other through the "help" prefix.
TEST_F(ShowCommands, HelpTexts) {
  EXPECT_EQ(run("show ipc stat"),
            "\nSyntax: show ipc stat <options>\n\n"
            "Shows ipc information. The following options are available\n\n"
            "   semaphore     - shows semaphore IPC information\n"
            "   messageq      - shows message queue IPC information \n"
            "   sharedmemory  - shows sharedmemory IPC information \n\n\n");
  EXPECT_EQ(run("help show inventory"),
            "\nSyntax: show inventory\n\nDisplays the product ID, the product version and the device \n"
            "serial number\n\n");
}

class Inventory : public Shell {
 protected:
  // A record as fabx writes it, over an erased one.
  void makeRecord(const std::string& model, const std::string& serial, const std::string& version) {
    // Starts from a full-size record of zero bytes, so a loop over several models carries nothing
    // over from the row before.
    root.write(zel::kFabxInfoPath, std::string(zel::kFabxInfoSize, '\0'));
    kit::Result r = root.run({"fabx", "-M", model, "-s", serial, "-I", version});
    ASSERT_EQ(r.status, 0) << r.out << r.err << root.read("/dev/tty0");
  }
};

// Pins the model lookup and the column layout. The PID is padded to 18 characters and the serial
// to 11, so "S1" gets nine blanks, while the 19-character serial is printed uncut. Versions 1 to
// 99 appear as V and two digits (3 gives V03); 0 and 100 leave three blanks instead. The empty
// model begins every row and so takes the first one.
TEST_F(Inventory, FromTheModelTable) {
  struct Case {
    const char* model;
    const char* serial;
    const char* version;
    std::string out;
  } cases[] = {
      {"KD-130", "FCH1234ABCD", "3",
       "NAME: phone, DESCR: \"Desk IP phone, 2 lines, monochrome display\"\n"
       "PID: KD-130            , VID: V03, SN: FCH1234ABCD\n"},
      // An identifier matches the first row it begins: KD-130 before KD-130E.
      {"KD-13", "S1", "99",
       "NAME: phone, DESCR: \"Desk IP phone, 2 lines, monochrome display\"\n"
       "PID: KD-13             , VID: V99, SN: S1         \n"},
      {"KD-130E", "S2", "1",
       "NAME: phone, DESCR: \"Desk IP phone, 2 lines, monochrome display, external power\"\n"
       "PID: KD-130E           , VID: V01, SN: S2         \n"},
      {"", "S3", "0",
       "NAME: phone, DESCR: \"Desk IP phone, 1 line, no display\"\n"
       "PID:                   , VID:    , SN: S3         \n"},
      {"KD-160G", "SERIAL-NUMBER-19CHR", "100",
       "NAME: phone, DESCR: \"Desk IP phone, 6 lines, color display, Gigabit Ethernet, PoE\"\n"
       "PID: KD-160G           , VID:    , SN: SERIAL-NUMBER-19CHR\n"},
      {"kd-130", "S4", "3", ""},  // identifiers keep their letter case
      {"ZX-1", "S5", "3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    makeRecord(c.model, c.serial, c.version);
    int status = -1;
    EXPECT_EQ(run("show inventory", &status), c.out);
    // An identifier that matches no row, such as ZX-1, prints nothing but is no error.
    EXPECT_EQ(status, UI_OK);
  }
}

// Cuts one good record to different lengths to find where the command stops accepting it.
// kInventoryBytes is the shortest length that still prints; one byte less fails as a whole, with
// no partial output. A missing file and a directory in its place end in the same message.
TEST_F(Inventory, MissingShortOrUnreadableRecord) {
  makeRecord("KD-110", "FCH1", "2");
  // Kept in memory because the loop overwrites the file; each row is a prefix of this full record,
  // not of the previous cut.
  std::string whole = root.read(zel::kFabxInfoPath);
  const std::string failed = "command execution failed (cause = internal error)\n";
  struct Case {
    const char* what;
    size_t bytes;
    std::string out;
  } cases[] = {
      {"the fields shown, and no more", kInventoryBytes,
       "NAME: phone, DESCR: \"Desk IP phone, 1 line, no display\"\nPID: KD-110            , VID: V02, SN: FCH1       \n"},
      {"one byte short of the version", kInventoryBytes - 1, failed},
      {"half a model", 0x18, failed},
      {"empty", 0, failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root.write(zel::kFabxInfoPath, whole.substr(0, c.bytes));
    EXPECT_EQ(run("show inventory"), c.out);
  }
  root.remove(zel::kFabxInfoPath);
  int status = -1;
  EXPECT_EQ(run("show inventory", &status), failed);
  EXPECT_EQ(status, UI_INTERNAL);
  // A directory can be opened for reading but not read, so this covers a failure after the open.
  // The file has to be removed first, or mkdir would fail.
  ASSERT_EQ(::mkdir(root.host(zel::kFabxInfoPath).c_str(), 0755), 0);
  EXPECT_EQ(run("show inventory"), failed);
}

// The one-line form prints model, version and serial without padding and needs no row in the model
// table: ZX-1, which "show inventory" passes over, is printed here.
TEST_F(Inventory, OneLineForm) {
  makeRecord("ZX-1", "FCH42", "7");
  zel::t_fabxInfo rec;
  ASSERT_EQ(zel::loadFabxInfo(&rec), static_cast<ssize_t>(zel::kFabxInfoSize));
  // Replaces the version 7 that fabx stored. The expected V09 shows that only the low byte counts:
  // 0x0309 gives 9, and the 3 in the high byte is dropped.
  rec.hw_ver_low = 0x0309;
  EXPECT_EQ(captureStdout([&] { show_inventory_line(rec); }), "ZX-1 V09 FCH42\n");
}

}  // namespace
