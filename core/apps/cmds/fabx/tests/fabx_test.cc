// fabx as manufacturing staff run it: the real program in a phone root, records laid
// out by python's struct from the field table, edited records compared with xxd, and
// what it prints read back from the console (a plain file in a test root).
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fabx.h"
#include "fixture.h"
#include "kit.h"
#include "records.h"

namespace {

const std::string kReadback =
    "fabx: Readback of manufacturing info;\n"
    "\tvalid         = A5A5\n"
    "\thw_ver_hi     = 12\n"
    "\thw_ver_low    = 3456\n"
    "\tmac           = 0011223344AB\n"
    "\tmodel         = MDL-7960\n"
    "\tfeature_bits  = 1F\n"
    "\tserial_number = FCH0842AB12\n"
    "\tversion_id    = 7 \n"
    "\tdefault_load  = P00308000400" + std::string(28, ' ') + "\n"
    "\tpwr_high      = 15400\n"
    "\tpwr_low       = -6300\n"
    "\tpwr_negotiate = 1\n"
    "\tflash width   = 16\n"
    "\tplat_key_len  = 20\n"
    "\tcomm_key_len  = 24\n";

// A 20-byte key ends with a short group padded out; a 24-byte key with a full group.
const std::string kKeyDumps =
    "\n\tPlatform Authentication Key\n"
    "\t706C6174007F096B 65792D3031323334 plat..\tkey-01234\n"
    "\t35363738 " + std::string(24, ' ') + "5678\n"
    "\n\tCommon Authentication Key\n"
    "\t636F6D6D6F6E2D6B 65792D32342D6279 common-key-24-by\n"
    "\t7465732D6F6B2121 tes-ok!!\n";

const std::string kUsage =
    "fabx 2.0 (2.1)\n"
    "usage: fabx [-2cr][-f <feat>][-F <file>][-m <mac>][-M <model>][-s <serial>]\n"
    "\t -c        --> write fabxinfo only if different\n"
    "\t -f feat   --> overwrite feature bits\n"
    "\t -F file   --> load fabx sector from platform def file\n"
    "\t -m mac    --> overwrite MAC address (12-char hex)\n"
    "\t -M model  --> overwrite model string\n"
    "\t -k         --> read fabx info with authentication keys\n"
    "\t -r          --> read fabx info sector\n"
    "\t -s serial    --> overwrite serial number\n"
    "\t -i version_id --> set UID version ID component\n"
    "\t -2        --> remove keys (revert from 3.0 to 2.x)\n";

// Output of a host command that must succeed.
std::string capture(const std::string& cmd) {
  int status;
  std::string out = kit::hostOutput(cmd, &status);
  EXPECT_EQ(status, 0) << cmd;
  return out;
}

class Fabx : public ::testing::Test {
 protected:
  void SetUp() override {
    record = fixture("out(rec())");
    ASSERT_EQ(record.size(), zel::kFabxInfoSize);
    root.write("/zel/fabxinfo", record);
  }

  std::string fixture(const std::string& body) {
    return kit::python(root, std::string(kit::kFabxInfoPy) + body);
  }

  // Runs fabx with a fresh console.
  kit::Result fabx(std::vector<std::string> args, const kit::RunOpts& opts = {}) {
    root.write("/dev/tty0", "");
    args.insert(args.begin(), "fabx");
    return root.run(args, opts);
  }
  std::string console() { return root.read("/dev/tty0"); }

  std::string xxd(const std::string& phonePath) { return capture("xxd " + root.host(phonePath)); }
  // The record file holds exactly these bytes; a difference shows as xxd lines.
  void expectRecord(const std::string& bytes) {
    root.write("/tmp/expected", bytes);
    EXPECT_EQ(xxd("/zel/fabxinfo"), xxd("/tmp/expected"));
  }

  kit::Root root;
  std::string record;
};

TEST_F(Fabx, UsageWhenRunBare) {
  kit::Result r = fabx({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(console(), kUsage);
  EXPECT_EQ(r.out, "") << "everything goes to the console when stdout is no terminal";
}

TEST_F(Fabx, ReadbackPrintsTheRecordOnTheConsole) {
  kit::Result r = fabx({"-r"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(console(), kReadback);
  r = fabx({"-k"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(console(), kReadback + kKeyDumps);
  expectRecord(record);
}

TEST_F(Fabx, ReadbackOfOddValues) {
  struct Case {
    const char* record;
    const char* option;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"rec(ver=0)", "-r", {"\tversion_id    = 0 \n"}},
      {"rec(ver=100)", "-r", {"\tversion_id    = 100 (INVALID)\n"}},
      {"rec(fw=1)", "-r", {"\tflash width   = 8\n"}},
      {"rec(pkl=0, ckl=-1)", "-k",
       {"\n\tPlatform Authentication Key\n\tNot installed\n\n\tCommon Authentication Key\n\tNot installed\n"}},
      // Texts that fill their fields print bounded by them, not by the next field.
      {"rec(model=b'M'*20, feat=0x4142, serial=b'S'*21, ver=65, load=b'L'*40, ph=0x4A4A4A4A)", "-r",
       {"\tmodel         = " + std::string(20, 'M') + "\n",
        "\tserial_number = " + std::string(21, 'S') + "\n",
        "\tdefault_load  = " + std::string(40, 'L') + "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    root.write("/zel/fabxinfo", fixture(std::string("out(") + c.record + ")"));
    kit::Result r = fabx({c.option});
    EXPECT_EQ(r.status, 0);
    std::string out = console();
    for (const std::string& l : c.lines) EXPECT_NE(out.find(l), std::string::npos) << out;
  }
}

TEST_F(Fabx, KeyLengthBeyondTheAreaDumpsTheAreaOnly) {
  root.write("/zel/fabxinfo", fixture("out(rec(pkl=5000, pk=b'K'*1024))"));
  kit::Result r = fabx({"-k"});
  EXPECT_EQ(r.status, 0);
  std::string out = console();
  EXPECT_NE(out.find("\tplat_key_len  = 5000\n"), std::string::npos);
  size_t from = out.find("\tPlatform Authentication Key\n");
  size_t to = out.find("\n\tCommon Authentication Key\n");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::string dump = out.substr(from, to - from);
  std::string line = "\t4B4B4B4B4B4B4B4B 4B4B4B4B4B4B4B4B KKKKKKKKKKKKKKKK\n";
  std::string expected = "\tPlatform Authentication Key\n";
  for (int i = 0; i < 64; ++i) expected += line;
  EXPECT_EQ(dump, expected);
}

TEST_F(Fabx, ShortRecordWarnsAndIsWrittenBackWhole) {
  root.write("/zel/fabxinfo", record.substr(0, 0x68));
  kit::Result r = fabx({"-f", "3"});
  EXPECT_EQ(r.status, 0);
  std::string out = console();
  EXPECT_EQ(out.rfind("fabx: warning fabx size mismatch\n", 0), 0u) << out;
  EXPECT_NE(out.find("\tpwr_high      = 0\n"), std::string::npos) << out;
  // The bytes the file lacked come back as zeros, nothing of the heap.
  expectRecord(fixture("b = rec(feat=3); b[0x68:] = bytes(len(b) - 0x68); out(b)"));
}

TEST_F(Fabx, MissingRecordEndsWithStatusSix) {
  root.remove("/zel/fabxinfo");
  for (const char* opt : {"-r", "-c"}) {
    kit::Result r = fabx({opt});
    EXPECT_EQ(r.status, 6) << opt;
    EXPECT_EQ(console(), "fabx: could not open fabx information\n");
  }
  EXPECT_FALSE(root.exists("/zel/fabxinfo"));
}

TEST_F(Fabx, EditsLandAtTheirOffsets) {
  // 15 MAC characters (the first 12 count), texts longer than fabx keeps.
  kit::Result r = fabx({"-f", "0x8001", "-m", "0a1B2c3D4e5Fabc", "-M", "ABCDEFGHIJKLMNOPQRSTUVWXY", "-s",
                        "SN123", "-I", "255"});
  EXPECT_EQ(r.status, 0) << console();
  expectRecord(fixture("out(rec(feat=0x8001, mac=bytes.fromhex('0A1B2C3D4E5F'), model=b'ABCDEFGHIJKLMNOPQRS',"
                       " serial=b'SN123', ver=255))"));
  std::string out = console();
  EXPECT_EQ(out.rfind("fabx: Readback of manufacturing info;\n", 0), 0u) << out;
  EXPECT_NE(out.find("\tmac           = 0A1B2C3D4E5F\n\tmodel         = ABCDEFGHIJKLMNOPQRS\n"
                     "\tfeature_bits  = 8001\n\tserial_number = SN123\n\tversion_id    = 255 (INVALID)\n"),
            std::string::npos)
      << out;
}

TEST_F(Fabx, VersionBounds) {
  struct Case {
    std::vector<std::string> args;
    int written;  // the version byte afterwards, -1: refused
    const char* message;
  };
  const Case cases[] = {
      {{"-i", "0"}, -1, "fabx: format error version_id (1-99)\n"},
      {{"-i", "100"}, -1, "fabx: format error version_id (1-99)\n"},
      {{"-i", "4294967297"}, -1, "fabx: format error version_id (1-99)\n"},  // saturates at 32 bits
      {{"-i", "-1"}, -1, "fabx: format error version_id (1-99)\n"},
      {{"-I", "256"}, -1, "fabx: format error version_id (0-255)\n"},
      {{"-i", "99"}, 99, nullptr},
      {{"-i", "0x1"}, 1, nullptr},
      {{"-I", "0"}, 0, nullptr},
      {{"-I", "255"}, 255, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    root.write("/zel/fabxinfo", record);
    kit::Result r = fabx(c.args);
    std::string now = root.read("/zel/fabxinfo");
    if (c.written < 0) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(console(), c.message);
      EXPECT_EQ(now, record);
    } else {
      EXPECT_EQ(r.status, 0) << console();
      ASSERT_EQ(now.size(), record.size());
      EXPECT_EQ(static_cast<uint8_t>(now[0x67]), c.written);
    }
  }
}

TEST_F(Fabx, AFailedStepWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string console;
    std::string err;
  };
  const Case cases[] = {
      {{"-m", "0123456789A"}, "fabx: format error in provided MAC -> 0123456789A\n", ""},
      {{"-m", "0123456789AG"}, "fabx: format error in provided MAC -> 0123456789AG\n", ""},
      {{"-f", "0x10000"}, "fabx: feature bit value limited to 16-bits.\n", ""},
      // The feature step passed; the MAC step's failure still keeps it from the file.
      {{"-f", "3", "-m", "12"}, "fabx: format error in provided MAC -> 12\n", ""},
      {{"-F", "/plat/none.def"}, "\tERROR: Could not open /plat/none.def, [2] No such file or directory\n", ""},
      {{"-f", "0x100000000"}, kUsage, ""},
      {{"-x"}, kUsage, "fabx: illegal option -- x\n"},
      {{"-f"}, kUsage, "fabx: option requires an argument -- f\n"},
      {{"-f", "3", "stray"}, kUsage, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    kit::Result r = fabx(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(console(), c.console);
    EXPECT_EQ(r.err, c.err);
    expectRecord(record);
  }
}

TEST_F(Fabx, PlatformFileEditsTheRecord) {
  root.write("/keys/plat.key", "PLATFORM-KEY-0123456789-abcdef");  // 30 bytes over a 20-byte key
  root.write("/keys/comm.key", "NEWCOMMKEY");                      // 10 bytes over a 24-byte key
  root.write("/plat/p.def",
             "# sparrow line\n"
             "PLATFORM   sparrow\n"
             "MODEL_NO   CP-7970G-LONGER-THAN-FIELD\n"
             "DEF_LOADS  TERM70.8-0-2SR1-1S-abcdefghijklmnopqrstuvwxyz\n"
             "IMG_KEY_PLAT /keys/plat.key\n"
             "IMG_KEY_COMM\t/keys/comm.key   # common key\n"
             "PWR_HIGH 0x3c00\r\n"
             "PWR_LOW -200\n"
             "PWR_NEG 0\n"
             "FLASH_WIDTH 1\n"
             "LONELY\n"
             "FLASH_WIDTH 3 extra\n"
             // Read in pieces, the tail of this comment would be a line of its own.
             "#" + std::string(300, ' ') + "FLASH_WIDTH 3\n"
             "\n"
             "FEATURE_BITS 0x00F0\n");
  kit::Result r = fabx({"-F", "/plat/p.def"});
  EXPECT_EQ(r.status, 0) << console();
  EXPECT_EQ(console().rfind("fabx: Reading definition file /plat/p.def for sparrow platform\n"
                            "fabx: Readback of manufacturing info;\n",
                            0),
            0u)
      << console();
  // The texts are cut to their fields (the model kept terminated), the serial after the
  // load is untouched, and the comm key's old tail stays behind the shorter new key.
  expectRecord(fixture(
      "out(rec(model=b'CP-7970G-LONGER-THA', load=b'TERM70.8-0-2SR1-1S-abcdefghijklmnopqrstu',"
      " pkl=30, pk=b'PLATFORM-KEY-0123456789-abcdef', ckl=10,"
      " ck=b'NEWCOMMKEY' + b'common-key-24-bytes-ok!!'[10:], ph=0x3c00, pl=-200, pn=0, fw=1, feat=0xF0))"));
}

TEST_F(Fabx, OptionsOverrideThePlatformFileButItsFeatureBitsWin) {
  root.write("/plat/p.def", "MODEL_NO FROMFILE\nFEATURE_BITS 0xF0\n");
  kit::Result r = fabx({"-M", "FROMOPTION", "-f", "0x1", "-F", "/plat/p.def"});
  EXPECT_EQ(r.status, 0) << console();
  expectRecord(fixture("out(rec(model=b'FROMOPTION', feat=0xF0))"));
}

TEST_F(Fabx, PlatformFileFailuresWriteNothing) {
  struct Case {
    const char* file;
    int status;
    const char* console;
  };
  const Case cases[] = {
      {"FLASH_WIDTH 3\n", 1, ""},
      {"FLASH_WIDTH 0\n", 1, ""},
      {"PWR_NEG 2\n", 1, ""},
      {"FEATURE_BITS 0x10000\n", 1, "fabx: feature bit value limited to 16-bits.\n"},
      {"COLOR blue\n", 2, "fabx: Unknown tokens in file /plat/p.def: COLOR blue\n"},
      {"PWR_HIGH 5\nFLASH_WIDTH 3\nCOLOR blue\n", 1, ""},  // the first failing line ends the reading
      // A key that cannot be had must not leave a record that looks complete.
      {"IMG_KEY_PLAT /keys/missing.key\n", 1,
       "\tERROR: Could not open /keys/missing.key, [2] No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    root.write("/plat/p.def", c.file);
    kit::Result r = fabx({"-F", "/plat/p.def"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(console(), c.console);
    expectRecord(record);
  }
}

TEST_F(Fabx, APlatformFileIsReadWholeOrTheRunFails) {
  // A name cut to 127 characters would name another file: here one that exists.
  const std::string cut = "/plat/" + std::string(121, 'a');
  ASSERT_EQ(cut.size(), 127u);
  root.write(cut, "MODEL_NO CUT\n");
  root.write("/plat/dir/x", "");
  struct Case {
    std::string file;
    std::string console;
  };
  const Case cases[] = {
      {cut + ".def", "\tERROR: Could not open " + cut + ".def, [36] File name too long\n"},
      {"/plat/dir", "\tERROR: Could not read /plat/dir, [21] Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    kit::Result r = fabx({"-F", c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(console(), c.console);
    expectRecord(record);
  }
  // 127 characters are the name itself.
  kit::Result r = fabx({"-F", cut});
  EXPECT_EQ(r.status, 0) << console();
  expectRecord(fixture("out(rec(model=b'CUT'))"));
}

TEST_F(Fabx, CompareSkipsTheWriteOfAnUnchangedRecord) {
  kit::Result r = fabx({"-c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(console(), "fabx: fabxinfo was current.\n");

  r = fabx({"-c", "-f", "0x1F"});  // the value it already has
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(console(), "fabx: fabxinfo was current.\n");

  r = fabx({"-c", "-f", "0x20"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(console().rfind("fabx: Readback of manufacturing info;\n", 0), 0u) << console();
  expectRecord(fixture("out(rec(feat=0x20))"));
}

TEST_F(Fabx, KeyRemovalFillsTheExtension) {
  kit::Result r = fabx({"-2"});
  EXPECT_EQ(r.status, 0) << console();
  expectRecord(fixture(
      "out(rec(load=b'\\xff'*40, ph=-1, pl=-1, pn=-1, fw=-1, pkl=-1, ckl=-1, resb4=b'\\xff'*128,"
      " pk=b'\\xff'*1024, ck=b'\\xff'*1024))"));
  std::string out = console();
  EXPECT_NE(out.find("\tserial_number = FCH0842AB12\n\tversion_id    = 7 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n\tPlatform Authentication Key\n\tNot installed\n\n\tCommon Authentication Key\n"
                     "\tNot installed\n"),
            std::string::npos)
      << out;
}

TEST_F(Fabx, NonRootEditsAreRefused) {
  // The user may read the record and run the tool, but owns neither it nor the console.
  ASSERT_EQ(::chmod(root.dir().c_str(), 0755), 0);
  root.write("/plat/p.def", "MODEL_NO X\n");
  const std::string mustBeRoot = "fabx: Must be root to write Fabx Block\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  kit::RunOpts user;
  user.uid = 1000;
  const Case cases[] = {
      {{"-M", "X", "-s", "Y"},
       "fabx: model op not permitted for non-root.\nfabx: serial op not permitted for non-root.\n" + mustBeRoot},
      {{"-m", "001122334455"}, "fabx: mac op not permitted for non-root.\n" + mustBeRoot},
      {{"-i", "5"}, "fabx: version_id op not permitted for non-root.\n" + mustBeRoot},
      {{"-2"}, "fabx: keyRem op not permitted for non-root.\n" + mustBeRoot},
      {{"-F", "/plat/p.def"}, "fabx: model op not permitted for non-root.\n" + mustBeRoot},
      {{"-f", "3"}, mustBeRoot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    kit::Result r = fabx(c.args, user);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out) << "the console could not be opened, so stdout keeps the output";
    expectRecord(record);
  }
  // Reading needs no right to write: nothing is written for it.
  kit::Result r = fabx({"-r"}, user);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kReadback);
  r = fabx({"-k"}, user);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kReadback + kKeyDumps);
}

TEST_F(Fabx, AChildOfInitMayWriteWithoutRoot) {
  if (root.run({"sh-host", "-c", "unshare -pf true"}).status != 0) GTEST_SKIP() << "no pid namespaces here";
  ASSERT_EQ(::chmod(root.dir().c_str(), 0755), 0);
  ASSERT_EQ(::chown(root.host("/zel/fabxinfo").c_str(), 1000, 1000), 0);
  // In a pid namespace of its own the shell is process 1, so fabx is init's child.
  kit::Result r = root.run(
      {"sh-host", "-c", "unshare -pf sh-host -c 'setpriv --reuid=1000 --regid=1000 --clear-groups fabx -f 0x42; exit $?'"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("fabx: Readback of manufacturing info;\n", 0), 0u) << r.out;
  expectRecord(fixture("out(rec(feat=0x42))"));
}

TEST_F(Fabx, WriteThatNeedsAnEraseIsReported) {
  // A device that refuses every write: the erase step is taken and its failure told.
  root.remove("/zel/fabxinfo");
  ASSERT_EQ(::symlink("/dev/full", root.host("/zel/fabxinfo").c_str()), 0);
  kit::Result r = fabx({"-f", "1"});
  EXPECT_EQ(r.status, 1);
  std::string banner = "fabx:" + std::string(52, '*') + "\n";
  EXPECT_EQ(console(), banner + banner +
                           "fabx:flash write requires erase [0->1] (errno=28)\n"
                           "fabx:FLASH WRITE ERRORS ARE EXPECTED\n" +
                           banner + banner + "fabx: Unable to write fabx file (errno=28)(writelen=-1)\n");
}

TEST_F(Fabx, TermSignalsEndTheRun) {
  // A platform file that is a pipe nobody writes holds fabx in the middle of its run.
  ASSERT_EQ(::mkfifo(root.host("/tmp/p.def").c_str(), 0600), 0);
  struct Case {
    int sig;
    const char* text;
  };
  for (const Case& c : {Case{SIGTERM, "Terminated"}, Case{SIGINT, "Interrupt"}}) {
    SCOPED_TRACE(c.text);
    root.write("/dev/tty0", "");
    auto p = root.spawn({"fabx", "-F", "/tmp/p.def"});
    int fd = -1;
    for (int i = 0; i < 2000 && fd < 0; ++i) {
      // Succeeds once fabx waits on the pipe; fabx then blocks reading it.
      fd = ::open(root.host("/tmp/p.def").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) ::usleep(2000);
    }
    ASSERT_GE(fd, 0);
    p->kill(c.sig);
    EXPECT_EQ(p->wait(), 0);
    ::close(fd);
    EXPECT_EQ(console(), std::string("fabx: Signal ") + c.text + " received\n");
    expectRecord(record);
  }
}

TEST(FabxMac, TwelveHexDigitsOrNothing) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"0a1B2c3D4e5F", true}, {"0a1B2c3D4e5Fzz", true}, {"0a1B2c3D4e5", false}, {"0a1B2c3D4e5G", false},
      {"", false},           {" 0a1B2c3D4e5F", false}, {"0x1B2c3D4e5F", false},
  };
  for (const Case& c : cases) {
    uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(fabx::parseMac(c.text, mac), c.ok ? 0 : -1) << c.text;
    std::vector<uint8_t> want = c.ok ? std::vector<uint8_t>{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}
                                     : std::vector<uint8_t>{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), want) << c.text;
  }
}

}  // namespace
