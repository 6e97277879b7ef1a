// The core file as the viewer reads it: both layouts, every record's fields at their
// places (each field with a value of its own, the bytes around them filled), and the
// errors of damaged files. Cores are laid out by python's struct (sim/corefile).
#include <regex>

#include "fixture.h"

#include "ozk_fixture.h"

namespace ozktest {
namespace {

using Lines = std::vector<std::string>;

// What a run on process_entry() with its default arguments must print, compared line by line. The
// order counts as well as the text: OddFieldValues picks lines of the same block by index (9 is
// the state, 28 the terminating signal), so a line added or moved here shifts those numbers too.
// The built line is 1700000000 seconds after 1970 in UTC, so a viewer printing another zone's time
// would not match.
const Lines kProcess = {
    "  command = /usr/local/bin/sampled",
    "  version = 7.3 (2.11)",
    "  built = Tue Nov 14 22:13:20 2023",
    "  pid = 345",
    "  ppid = 12",
    "  gid = 6789",
    "  virt size = 1191936 B",
    "  text size = 16384 B",
    "  flags = 0xC0FFEE",
    "  state = run",
    "  max threads = 16",
    "  *** Process Credentials ***",
    "\teuid = 1004",
    "\truid = 1020",
    "\tegid = 1008",
    "\trgid = 1028",
    "  *** Process Limits ***",
    "\tcpu use (soft) = 1040 secs",
    "\tcpu use (hard) = 1044 secs",
    "\tfile size (soft) = 1048 B",
    "\tfile size (hard) = 1052 B",
    "\tmax mem (soft) = 1056 B",
    "\tmax mem (hard) = 1060 B",
    "\tmax stack (soft) = 1064 B",
    "\tmax stack (hard) = 1068 B",
    "\topen files (soft) = 1104",
    "\topen files (hard) = 1108",
    "  *** Signals ***",
    "\tterminating sig = User defined signal 2",
    "\ttotal sigs caught = 42",
    "\tpending sigs = 000000F0",
    "\tcaught sigs  = 0F000000",
    "\tmasked sigs  = 00A00A00",
};

// The same for thread_entry(); other tests compare against it to prove that reading went on as far
// as a thread section. The digits after the hundredths in the CPU times (13000, 1001, 39, 169,
// 143, 221) are multiples of 13: a time is a count of hundredths plus a second count scaled by 13
// ns, the sum that OddFieldValues drives to its 32-bit limit.
const Lines kThread = {
    "  name = worker_thread",
    "  tid = 4097",
    "  joined = 80d0e0f0",
    "  uArea = 80a0b0c0",
    "  exit code = 17",
    "  Assigned priority = 21",
    "  Active priority = 22",
    "  Preemption Cnt = 52",
    "  Sleep/block Cnt = 56",
    "  State = ready",
    "  Last sleep event = wait",
    "  Last wake event = signal",
    "  *** CPU Times ***",
    "    User:\t\t2.500013000s",
    "    System:\t\t12.340001001s",
    "    Latency(cum):\t0.050000039s",
    "       (max):\t\t0.090000169s",
    "    Preempted(cum):\t0.070000143s",
    "         (max):\t\t1.010000221s",
};

// Registers in the order of their printed rows, which is not the hardware numbering: t8 and t9
// follow t7 directly, and zero, k0 and k1 have no row. The index doubles as the register's number
// in the fixture values, so the literal 26 in the loops below is sp and 29 is the length; a change
// here has to reach both.
const char* const kRegs[] = {"at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                             "t3", "t4", "t5", "t6", "t7", "t8", "t9", "s0", "s1", "s2",
                             "s3", "s4", "s5", "s6", "s7", "gp", "sp", "fp", "ra"};

// Runs four sections through one older core, so each must leave the reader exactly at the next
// descriptor. The trace section has to come last, since its text runs to the end of the file; its
// size of 3 against 26 bytes of text shows that the size does not cut it.
TEST_F(Ozk, OlderLayoutEverySection) {
  py("put('/tmp/a.core', old_core(["
     " section(CORE_CPU_REGS, context({'sp': 0x2FFEFF00}, sr=0x7C7C7C7C, pc=0x00200ABC, type=1)),"
     " section(CORE_UA_ENTRY, process_entry()),"
     " section(CORE_THD_ENTRY, thread_entry()),"
     " section(CORE_SYSLOG, b'first trace line\\nlast one\\n', size=3)]))");
  kit::Result r = ozk({"/tmp/a.core"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Lines regs;
  char line[64];
  for (int i = 0; i < 29; ++i) {
    // context() gives a register it is not told about 0x01010000 + 0x100 * its index, so ra, index
    // 28, reads 0x01011C00. With a value for each register, two swapped offsets show up. Only sp
    // is set by the fixture.
    unsigned v = i == 26 ? 0x2FFEFF00 : 0x01010000 + 0x100 * i;
    std::snprintf(line, sizeof line, "  %s = %.8x", kRegs[i], v);
    regs.push_back(line);
  }
  // The fixture also sets sr to 0x7C7C7C7C, yet no line is expected for it: the older layout's
  // block ends at pc, while the newer one has an SR row, as the context area test shows.
  regs.push_back("  pc = 00200abc");
  EXPECT_EQ(block(r.out, "CPU Registers"), regs);
  EXPECT_EQ(block(r.out, "Process Table 0xC0DE00"), kProcess);
  EXPECT_EQ(block(r.out, "Info For At-Fault Thread 0xBADF00D"), kThread);
  EXPECT_EQ(block(r.out, "Syslog traces ending at crash"), (Lines{"first trace line", "last one"}));
  EXPECT_TRUE(r.out.starts_with("ozk: Interpreting core file /tmp/a.core\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n=====================\nEnd of Core Dump\n=====================\n"))
      << r.out;
}

TEST_F(Ozk, NewerLayoutHeader) {
  struct Case {
    const char* args;
    Lines header;
  } cases[] = {
      {"version=(5, 2, 1, 7), cause=3, trap=0x1C, time=1600000000",
       {"Core of ZEL 5.2 (1.7)", "Kernel reboot cause -> Reboot Syscall", "Trap code -> 0x1C",
        "Kernel reboot time: Sun Sep 13 12:26:40 2020"}},
      {"version=(255, 0, 128, 9), cause=1, trap=0, time=0",
       {"Core of ZEL 255.0 (128.9)", "Kernel reboot cause -> Bugtrap", "Kernel reboot time: unknown"}},
      {"cause=2, trap=0xFFFFFFFF", {"Core of ZEL 5.2 (1.7)", "Kernel reboot cause -> Power Loss",
                                    "Trap code -> 0xFFFFFFFF",
                                    "Kernel reboot time: Sun Sep 13 12:26:40 2020"}},
      {"cause=4, trap=0", {"Core of ZEL 5.2 (1.7)", "Kernel reboot cause -> Fail WDT Audit",
                           "Kernel reboot time: Sun Sep 13 12:26:40 2020"}},
      {"cause=5, trap=0", {"Core of ZEL 5.2 (1.7)", "Kernel reboot cause -> Init Process Exit",
                           "Kernel reboot time: Sun Sep 13 12:26:40 2020"}},
      {"cause=0, trap=0", {"Core of ZEL 5.2 (1.7)", "Kernel reboot cause -> 0",
                           "Kernel reboot time: Sun Sep 13 12:26:40 2020"}},
      {"cause=6, trap=0", {"Core of ZEL 5.2 (1.7)", "Kernel reboot cause -> 6",
                           "Kernel reboot time: Sun Sep 13 12:26:40 2020"}},
  };
  for (const Case& c : cases) {
    // No sections: the header, then the end.
    py(std::string("put('/tmp/n.core', new_core([], ") + c.args + "))");
    kit::Result r = ozk({"/tmp/n.core"});
    EXPECT_EQ(r.status, 0) << c.args << r.err;
    // The expected output is built whole, blank lines and rules included, and compared with all
    // that the run printed, so a header line that is missing, doubled or out of order fails the
    // case.
    Lines want = {"ozk: Interpreting core file /tmp/n.core", "", "====================="};
    want.insert(want.end(), c.header.begin(), c.header.end());
    Lines tail = {"=====================", "", "=====================", "End of Core Dump",
                  "====================="};
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(lines(r.out), want) << c.args;
  }
}

// A context area: record i at 140 * i, each register of context i the value
// 0x10000000 * (i + 1) + 0x100 * (its number); types and sps as given.
std::string area(const std::string& types, const std::string& sps) {
  // Returns python source that leaves the finished area in A, so it must stand in front of the
  // script that uses A. The loop ends with the shorter list, and the bytes after the last record
  // keep FILL, so reading past the given records meets filler and not zeros. Record 1 starts at
  // 140 = 0x8C; the 4096-byte area has room for 29 records, with 36 bytes over.
  return "def area(types, sps):\n"
         "    b = bytearray([FILL] * CXT_AREA_SIZE)\n"
         "    for i, (t, sp) in enumerate(zip(types, sps)):\n"
         "        regs = {n: 0x10000000 * (i + 1) + 0x100 * r for r, n in enumerate(REGS)}\n"
         "        regs['sp'] = sp\n"
         "        b[140 * i:140 * (i + 1)] = context(regs, sr=0x5000 + i, pc=0x80060200 + 4 * i, "
         "type=t)\n"
         "    return bytes(b)\n"
         "A = area(" + types + ", " + sps + ")\n";
}

// Four records are given, but the at-fault one has index 2, so the fourth must get neither a
// column nor a stack although its type is a kernel's. A column's address is 0x80123000 + 0x8C * i,
// which is why the third equals pUcontext itself.
TEST_F(Ozk, ContextAreaRowsAndKernelStacks) {
  // pUcontext 0x80123118: the area at 0x80123000, the at-fault context 0x118 / 140 = 2.
  py(area("[3, 1, 4, 3]", "[0x80123F00, 0x2FFEFE00, 0x80123A00, 0x80123900]") +
     "put('/tmp/k.core', new_core([section(CORE_CXT_AREA, A)], pucontext=0x80123118))");
  kit::Result r = ozk({"/tmp/k.core"});
  EXPECT_EQ(r.status, 0) << r.err;
  Lines want = {"   pUcontext @core = 80123118", "",
                "   type = kernel    user      intr      ",
                "context = 80123000  8012308C  80123118  "};
  char line[128];
  for (int i = 0; i < 29; ++i) {
    // The leading digit tells the column and the low digits the row: ra of context 2 is 0x30000000
    // + 0x100 * 28 = 0x30001C00. Mixed-up records and mixed-up registers therefore give different
    // wrong values. The sp row alone breaks the pattern, with the addresses passed to area().
    unsigned v[3] = {0x10000000u + 0x100 * i, 0x20000000u + 0x100 * i, 0x30000000u + 0x100 * i};
    if (i == 26) v[0] = 0x80123F00, v[1] = 0x2FFEFE00, v[2] = 0x80123A00;
    std::snprintf(line, sizeof line, "     %s = %.8x  %.8x  %.8x  ", kRegs[i], v[0], v[1], v[2]);
    want.push_back(line);
  }
  want.push_back("     pc = 80060200  80060204  80060208  ");
  want.push_back("     SR = 00005000  00005001  00005002  ");
  EXPECT_EQ(block(r.out, "Context Registers"), want);
  // Contexts 0 and 2 are the kernel's (the user context 1 gets no stack); there is no
  // kernel text to read, so each has a warning and no frames.
  EXPECT_EQ(block(r.out, "Kernel Call Stacks"),
            (Lines{"", "*** context=80123000 ***", "", "*** context=80123118 ***"}));
  // One warning for each of the two kernel contexts: a failed fetch is not remembered, and the
  // next context tries again. A fetch that worked is not repeated, which KernelWalkRules in the
  // unwind tests checks.
  EXPECT_EQ(r.err,
            "ozk: r/w zel.txt buflen=1024, offset=0: No such file or directory\n"
            "ozk: r/w zel.txt buflen=1024, offset=0: No such file or directory\n");
}

// The columns stop after a type without a name, be it 0 or 9, even when pUcontext lies further on:
// [1, 0, 4] with the at-fault index 2 gives two columns, not three. The stacks follow the columns:
// types 1 and 2 get none, while the unknown type that ended the row still gets its heading.
TEST_F(Ozk, ContextTypeRowEndsAtTypeZero) {
  struct Case {
    const char* types;
    const char* sps;
    const char* pUcontext;
    Lines rows;  // type and context rows, then the kernel stacks block
    Lines stacks;
  } cases[] = {
      {"[1, 0, 4]", "[0x2FFEFE00, 0x80123F00, 0x80123E00]", "0x80123118",
       {"   type = user      unknown   ", "context = 80123000  8012308C  "},
       {"", "*** context=8012308C ***"}},
      {"[9, 3, 3]", "[0x80123F00, 0x80123E00, 0x80123D00]", "0x80123118",
       {"   type = unknown   ", "context = 80123000  "},
       {"", "*** context=80123000 ***"}},
      {"[2, 3]", "[0x2FFEFE00, 0x80123E00]", "0x8012308C",
       {"   type = user-sig  kernel    ", "context = 80123000  8012308C  "},
       {"", "*** context=8012308C ***"}},
      // A kernel context whose sp lies among the records ends the kernel stacks.
      {"[3, 3, 4]", "[0x80123F00, 0x80123100, 0x80123E00]", "0x80123118",
       {"   type = kernel    kernel    intr      ", "context = 80123000  8012308C  80123118  "},
       {"", "*** context=80123000 ***", "", "*** context=8012308C ***",
        "*** Invalid Stack Pointer 0x80123100 ***"}},
      // Or one above the area's end; the area's end itself is an empty stack.
      {"[3, 4]", "[0x80124000, 0x80124004]", "0x8012308C",
       {"   type = kernel    intr      ", "context = 80123000  8012308C  "},
       {"", "*** context=80123000 ***", "", "*** context=8012308C ***",
        "*** Invalid Stack Pointer 0x80124004 ***"}},
  };
  for (const Case& c : cases) {
    // The two sp limits, traced: 0x80123100 is 256 bytes into the area and so inside record 1,
    // which is refused; 0x80124000, the area's end, is accepted, and 0x80124004 is not. The thread
    // section is there to show that a refused sp ends the kernel stacks but not the reading of the
    // file.
    py(area(c.types, c.sps) + "put('/tmp/k.core', new_core([section(CORE_CXT_AREA, A), "
       "section(CORE_THD_ENTRY, thread_entry())], pucontext=" + c.pUcontext + "))");
    kit::Result r = ozk({"/tmp/k.core"});
    EXPECT_EQ(r.status, 0) << c.types << r.err;
    Lines got = block(r.out, "Context Registers");
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(Lines(got.begin() + 2, got.begin() + 4), c.rows) << c.types;
    EXPECT_EQ(block(r.out, "Kernel Call Stacks"), c.stacks) << c.types;
    EXPECT_EQ(block(r.out, "Info For At-Fault Thread 0xBADF00D"), kThread) << "read on after it";
  }
}

// Signedness differs from field to field: 0xFFFFFFFF prints as -1 in the exit code and as
// 4294967295 in the wake event, and pid and ppid keep their minus signs. The texts fill their
// fields (64, 48 and 48 bytes) and so have no closing zero; reading up to a zero would bring in
// bytes of the next field.
TEST_F(Ozk, OddFieldValues) {
  // Indexes past their tables show as numbers; full text fields stay within them.
  py("put('/tmp/o.core', old_core(["
     " section(CORE_UA_ENTRY, process_entry(state=5, sig=40, pid=-2, ppid=-32768, gid=0x7FFF,"
     "   command=b'/c' * 32, version=b'V' * 48, built=0)),"
     " section(CORE_THD_ENTRY, thread_entry(state=10, sleep_event=15, wake_event=0xFFFFFFFF,"
     "   name=b'N' * 48, exit=0xFFFFFFFF, user=(0xFFFFFFFF, 0xFFFFFFFF)))]))");
  kit::Result r = ozk({"/tmp/o.core"});
  EXPECT_EQ(r.status, 0) << r.err;
  Lines p = block(r.out, "Process Table 0xC0DE00");
  // The checks below index straight into the block, so a wrong number of lines must stop the test
  // first.
  ASSERT_EQ(p.size(), kProcess.size());
  std::string command;
  for (int i = 0; i < 32; ++i) command += "/c";
  EXPECT_EQ(p[0], "  command = " + command);
  EXPECT_EQ(p[1], "  version = " + std::string(48, 'V'));
  // A build time of 0 prints as a date, whereas a reboot time of 0 in the newer header prints as
  // unknown: the two fields follow different rules.
  EXPECT_EQ(p[2], "  built = Thu Jan  1 00:00:00 1970");
  EXPECT_EQ(p[3], "  pid = -2");
  EXPECT_EQ(p[4], "  ppid = -32768");
  EXPECT_EQ(p[5], "  gid = 32767");
  EXPECT_EQ(p[9], "  state = 5");
  EXPECT_EQ(p[28], "\tterminating sig = Unknown signal");
  Lines t = block(r.out, "Info For At-Fault Thread 0xBADF00D");
  ASSERT_EQ(t.size(), kThread.size());
  EXPECT_EQ(t[0], "  name = " + std::string(48, 'N'));
  EXPECT_EQ(t[4], "  exit code = -1");
  EXPECT_EQ(t[9], "  State = 10");
  EXPECT_EQ(t[10], "  Last sleep event = 15");
  EXPECT_EQ(t[11], "  Last wake event = 4294967295");
  // 0xFFFFFFFF ticks: 42949672 s; 0xFFFFFFFF * 13 + 95 * 10^7 in 32 bits.
  EXPECT_EQ(t[13], "    User:\t\t42949672.949999987s");
}

// The first and third cases put a thread section right behind the section tested, as proof of
// where reading went on. The ignored section claims 99 bytes but is given none, so a viewer that
// skipped them would jump over the thread's descriptor and lose its block.
TEST_F(Ozk, TraceTextAndIgnoredSections) {
  // The second case splices the 12 descriptor bytes of a thread section into the text, so 4 + 12 +
  // 12 = 28 bytes must come out. That count is passed to std::string because the literal holds
  // zero bytes, at which a plain conversion would stop.
  struct Case {
    const char* what;
    const char* sections;
    bool thread;        // the thread entry is shown
    std::string trace;  // what follows the trace banner; empty: no trace block
  } cases[] = {
      {"a trace section of size 0 shows nothing and the file reads on",
       "section(CORE_SYSLOG, size=0), section(CORE_THD_ENTRY, thread_entry())", true, ""},
      {"the trace text runs to the end of the file, whatever its size says",
       "section(CORE_SYSLOG, b'one\\n', size=1) + section(CORE_THD_ENTRY, thread_entry())[:12] + "
       "b'\\ntail bytes\\n'",
       false, std::string("one\n\x1f!\x01H^\xc0\x00\x00\x00\x00\x01 \ntail bytes\n", 28)},
      {"an ignored section's data is not skipped: only its descriptor is read",
       "section(CORE_IGNORED, size=99), section(CORE_THD_ENTRY, thread_entry())", true, ""},
  };
  const std::string banner = "\n=====================\nSyslog traces ending at crash\n=====================\n";
  const std::string end = "\n=====================\nEnd of Core Dump\n=====================\n";
  for (const Case& c : cases) {
    py(std::string("put('/tmp/s.core', new_core([") + c.sections + "]))");
    kit::Result r = ozk({"/tmp/s.core"});
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(r.out.find("Info For At-Fault Thread") != std::string::npos, c.thread) << c.what;
    size_t at = r.out.find(banner);
    if (c.trace.empty()) {
      EXPECT_EQ(at, std::string::npos) << c.what;
    } else {
      ASSERT_NE(at, std::string::npos) << c.what;
      // Compared as hex, because the text holds control and zero bytes that a failure message
      // would garble. The end banner is part of the comparison, so nothing may stand between the
      // text and it.
      EXPECT_EQ(kit::hex(r.out.substr(at + banner.size())), kit::hex(c.trace + end)) << c.what;
    }
  }
}

// Covers two kinds of failure: damage that the viewer reports, and a size that contradicts the
// format, which trips an assertion. Both must exit with 1 and without a signal. Several sizes sit
// right beside the proper one: 139 for 140, 289 for 288, 1283 for 1284. Record 29 would end at 30
// * 140 = 4200, beyond the area's 4096 bytes.
TEST_F(Ozk, DamagedCoresEndTheRun) {
  // Success is the text of errno 0, since no system call has failed when the viewer finds the
  // damage. An errno left over from an earlier call would change the message and fail the case.
  const std::string incompatible = "ozk: Incompatible with kernel version: Success\n";
  const std::string invalid = "ozk: Invalid corefile: Success\n";
  struct Case {
    const char* what;
    const char* core;
    std::string err;  // or the assertion's check
    const char* check;
  } cases[] = {
      {"another magic", "struct.pack('>I', 0x03210148) + bytes(40)", invalid, nullptr},
      {"an empty file", "b''", invalid, nullptr},
      {"a header cut short", "old_core([])[:10]", invalid, nullptr},
      {"a newer header cut short", "new_core([])[:39]", invalid, nullptr},
      {"fewer sections than counted", "old_core([section(CORE_THD_ENTRY, thread_entry())], nsections=2)",
       invalid, nullptr},
      {"a descriptor cut short", "old_core([section(CORE_THD_ENTRY, thread_entry())], nsections=2) + b'\\x1b!'",
       invalid, nullptr},
      {"registers in the newer layout", "new_core([section(CORE_CPU_REGS, context())])", incompatible, nullptr},
      {"a user stack in the newer layout", "new_core([section(CORE_USER_STACK, bytes(64))])", incompatible, nullptr},
      {"a context area in the older layout", "old_core([section(CORE_CXT_AREA, bytes(4096))])", incompatible, nullptr},
      {"an ignored section in the older layout", "old_core([section(CORE_IGNORED)])", incompatible, nullptr},
      {"an unknown section", "new_core([section(0x2B210148, bytes(4))])", incompatible, nullptr},
      {"an older header size of 40", "old_core([], hdr_size=40)", incompatible, nullptr},
      {"a newer header size of 12", "new_core([], hdr_size=12)", incompatible, nullptr},
      {"a descriptor size of 16", "new_core([], scn_size=16)", incompatible, nullptr},
      {"an older descriptor size of 0", "old_core([], scn_size=0)", incompatible, nullptr},
      {"registers of 139 bytes", "old_core([section(CORE_CPU_REGS, context()[:139])])", "",
       "size == sizeof(t_context)"},
      {"a thread entry of 289 bytes", "new_core([section(CORE_THD_ENTRY, thread_entry() + b'x')])", "",
       "size == sizeof(t_thdTblEntry)"},
      {"a process entry of 1283 bytes", "new_core([section(CORE_UA_ENTRY, process_entry()[:-1])])", "",
       "size == sizeof(t_uaTblEntry)"},
      {"a context area of 4000 bytes", "new_core([section(CORE_CXT_AREA, bytes(4000))])", "",
       "size == CXT_AREA_SIZE"},
      {"a context area cut short", "new_core([section(CORE_CXT_AREA, bytes(4000), size=4096)])", "",
       "len == size"},
      {"a process entry cut short", "old_core([section(CORE_UA_ENTRY, process_entry()[:100], size=1284)])",
       "", "len == size"},
      {"a user stack cut short", "old_core([section(CORE_USER_STACK, bytes(100), size=512)])", "",
       "len == size"},
      {"a user stack larger than its region", "old_core([section(CORE_USER_STACK, bytes(65540))])",
       invalid, nullptr},
      {"an at-fault context past the area's last whole record",
       "new_core([section(CORE_CXT_AREA, bytes(4096))], pucontext=0x80123000 + 29 * 140)", invalid,
       nullptr},
  };
  // The pid and the line number vary and are left open; the text of the check is captured for
  // comparison. regex_match has to cover all of the error output, so anything printed beside the
  // assertion fails the case.
  const std::regex assertion(R"(Pid [0-9]+ failed assert\((.*)\): file \.ozk\.c, line = [0-9]+\n\r)");
  for (const Case& c : cases) {
    py(std::string("put('/tmp/bad.core', ") + c.core + ")");
    kit::Result r = ozk({"/tmp/bad.core"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.signal, 0) << c.what;
    if (c.check) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(r.err, m, assertion)) << c.what << ": " << r.err;
      EXPECT_EQ(m[1], c.check) << c.what;
    } else {
      EXPECT_EQ(r.err, c.err) << c.what;
    }
    // The end banner marks a complete dump, so a damaged file must not produce it. The opening
    // line is still expected, even for an empty file.
    EXPECT_EQ(r.out.find("End of Core Dump"), std::string::npos) << c.what;
    EXPECT_TRUE(r.out.starts_with("ozk: Interpreting core file /tmp/bad.core\n")) << c.what;
  }
}

// Here not even the opening line may be printed, which sets a file that cannot be opened apart
// from one that is damaged.
TEST_F(Ozk, CoreFileThatCannotBeOpened) {
  kit::Result r = ozk({"/tmp/none.core"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ozk: Cannot open /tmp/none.core: No such file or directory\n");
  EXPECT_EQ(r.out, "");

  // A path longer than the viewer keeps is refused, not cut into another file's name.
  std::string name = "/tmp/" + std::string(123, 'c');  // 128 characters
  // An empty file stands under the first 127 characters of the name. A viewer that cut the path
  // would open it and call the core invalid, so the message with the full name shows that it did
  // not.
  root.write(name.substr(0, 127), "");
  r = ozk({name});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ozk: Cannot open " + name + ": File name too long\n");

  // A folder opens for reading on the host, but it holds no core to read.
  root.write("/tmp/dir.core/x", "");
  // On POSIX systems opening a directory for reading succeeds and the read then fails with EISDIR.
  // The viewer has to report that as a failed open, before it prints its opening line.
  r = ozk({"/tmp/dir.core"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ozk: Cannot open /tmp/dir.core: Is a directory\n");
  EXPECT_EQ(r.out, "");

  // The path is a phone path: the root's /tmp, not the host's.
  py("put('/tmp/p.core', new_core([]))");
  r = ozk({"/tmp/p.core"});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace ozktest
