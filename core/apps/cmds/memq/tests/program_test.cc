// memq's command line, its failures and -ld, as a user meets them.
#include <algorithm>
#include <string>
#include <unistd.h>

#include "memq_fixture.h"

namespace memqtest {
namespace {

const std::string kUsage =
    "  memq -cmph <pid> <addr> <size>\tCompare process virt vs. phy mem\n"
    "  memq -cmpp <pid1> <pid2> <addr> <size>\tCompare virtual memory of two processes\n"
    "  memq -dp <pid> <addr> <size>\tDump from physical memory\n"
    "  memq -dv <pid> <addr> <size>\tDump from virtual address\n"
    "  memq -ld <pgm.zel>\t\tLoad program but no run\n"
    "  memq -pg <pid>\t\t\tList process page table entries\n"
    "  memq -reg\t\t\tList all kernel regions\n"
    "  memq -setpg <pid> <index>\t\tSet a pg table entry in TLB\n"
    "  memq -stat <pid>\t\tShow virtual memory objects of a process\n"
    "  memq -tlb\t\t\tDump TLB table\n"
    "  memq -mem\t\t\tRAM memory allocation summary report\n"
    "  memq -heap\t\t\tKernel Heap allocation detail report\n"
    "  memq -heap2 [<ZELmapfile>] \tInventory Kernel Heap by Caller\n"
    "  memq -abrk\t\t\tKernel paged memory allocation detail report\n";

TEST_F(Memq, UsageLines) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    bool ok;
  } cases[] = {
      {{}, kUsage, true},
      {{"-TLB"}, kUsage, false},
      {{"-tl"}, kUsage, false},
      {{"tlb"}, kUsage, false},
      {{"-dv", "1", "0x1000"}, "  memq -dv <pid> <addr> <size>\tDump from virtual address\n", false},
      {{"-cmpp", "1", "2", "0x1000"},
       "  memq -cmpp <pid1> <pid2> <addr> <size>\tCompare virtual memory of two processes\n", false},
      {{"-setpg", "1"}, "  memq -setpg <pid> <index>\t\tSet a pg table entry in TLB\n", false},
      {{"-stat"}, "  memq -stat <pid>\t\tShow virtual memory objects of a process\n", false},
      {{"-ld"}, "  memq -ld <pgm.zel>\t\tLoad program but no run\n", false},
  };
  for (const Case& c : cases) {
    std::string what = c.args.empty() ? "(bare)" : c.args[0];
    kit::Result r = memq(c.args);
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.status == 0, c.ok) << what << " status " << r.status;
  }
}

// Each fetch of kernel data that fails gives its message and the status, after what
// was printed before it; nothing is ever reported as done.
TEST_F(Memq, FailedFetches) {
  const char* const base = R"(
k((8, 1), tlb([(1, 2, 3, 4)]))
k((8, 2), region_list([0x80010100, 0x80010200]))
k((8, 5, 0x80010100), region(0x10, 'text', 0x1000, 0x1000, 0x1000, 1, 2))
k((8, 5, 0x80010200), region(0x20, 'data', 0x2000, 0x1000, 0x2000, 2, 1))
k((8, 3, 7), proc_mem(0x80F00000, [0x80A00030]))
k((8, 4, 0x80A00030), pregion(0x80010100, 0x400000, 0x1E))
k((8, 6, 0x80F00000), page_dir({1: (entrylo(0x80F01000), entrylo(0x80F02000))}))
k((8, 6, 0x80F01000), pt_page({0: (0, entrylo(0x81000000), 0)}))
k((8, 6, 0x80F02000), pt_page({}))
k((8, 6, 0x81000000), words_page(1))
k((8, 7, 7, 0x400000), words_page(1))
k((8, 8), rammgr({}))
k((8, 9), heap_callers([(0x80061010, 3, 0x120)]))
)";
  const std::string rammgrMsg = "memq: failed to get ZEL rammgr structure\n";
  struct Case {
    const char* what;
    const char* setup;  // python over the base set
    std::vector<std::string> args;
    std::string out;    // prefix of stdout
    std::string err;    // prefix of stderr
    int status;
  } cases[] = {
      {"no TLB", "gone((8, 1))", {"-tlb"}, "", "memq: kernel data 8.1: ", 3},
      {"no region list", "gone((8, 2))", {"-reg"}, "", "memq: kernel data 8.2: ", 3},
      {"a region that is not there", "os.remove(path(ROOT, (8, 5, 0x80010200)))", {"-reg"},
       "VM manager reports 2 regions allocated\n\n    Type   Size   Region    fileH Flags PgSize MSize PgCnt "
       "RefCnt\n 1  text     4K 80010100       10     V     4K    4K     1      2\n",
       "memq: kernel data 8.5.2147549696: ", 3},
      {"no process record", "gone((8, 3, 7))", {"-stat", "7"}, "", "memq: kernel data 8.3.7: ", 3},
      {"no process region", "gone((8, 4, 0x80A00030))", {"-stat", "7"}, "      Vaddr", "memq: kernel data 8.4.", 3},
      {"no page directory", "gone((8, 6, 0x80F00000))", {"-pg", "7"}, "       Entry", "memq: kernel data 8.6.", 3},
      {"no page-table page", "gone((8, 6, 0x80F02000))", {"-pg", "7"}, "       Entry", "memq: kernel data 8.6.", 3},
      {"no physical page", "gone((8, 6, 0x81000000))", {"-dp", "7", "0x400000", "4"}, "",
       "memq: kernel data 8.6.2164260864: ", 3},
      {"a physical page nothing maps", "", {"-dp", "7", "0x401000", "4"}, "", "memq: illegal page at 401000\n", 1},
      {"a dump from address 0", "", {"-dp", "7", "0", "16"}, "", "", 1},
      {"no virtual page", "", {"-dv", "7", "0x300000", "4"}, "", "memq: illegal page at 300000 for pid 7\n", 1},
      {"a compare whose second process has no page", "", {"-cmpp", "7", "8", "0x400000", "4"}, "",
       "memq: illegal page at 400000 for pid 8\n", 1},
      {"a compare from address 0", "", {"-cmph", "7", "0", "4"}, "", "", 1},
      {"no RAM manager for -mem", "gone((8, 8))", {"-mem"}, "", rammgrMsg, 3},
      {"no RAM manager for -heap", "gone((8, 8))", {"-heap"}, "", rammgrMsg, 3},
      {"no RAM manager for -abrk", "os.remove(path(ROOT, (8, 8)))", {"-abrk"}, "", rammgrMsg, 3},
      {"a RAM manager cut short", "k((8, 8), rammgr({})[:0x40])", {"-heap"}, "", rammgrMsg, 3},
      {"a RAM manager longer than its record", "k((8, 8), rammgr({}) + b'x')", {"-mem"}, "", rammgrMsg, 3},
      {"no heap-by-caller table", "gone((8, 9))", {"-heap2"}, "", "memq: kernel data 8.9: ", 3},
      {"an entry that is not there", "", {"-setpg", "7", "9"}, "", "memq: no page table entry 9 for pid 7\n", 1},
      {"a TLB that takes no write", "gone((8, 1))", {"-setpg", "7", "1"}, "", "memq: kernel data 8.1: ", 3},
  };
  py(base);
  for (const Case& c : cases) {
    std::string setup = c.setup;
    if (!setup.empty()) py("import os\n" + setup);
    kit::Result r = memq(c.args);
    EXPECT_TRUE(r.out.starts_with(c.out)) << c.what << ":\n" << r.out;
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "") << c.what;
    }
    EXPECT_TRUE(r.err.starts_with(c.err)) << c.what << ": " << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << c.what;
    }
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    if (!setup.empty()) py(base + std::string("import glob, os\n[os.remove(f) for f in glob.glob(ROOT + '/host/sysctl/*.fail')]\n"));
  }
  EXPECT_FALSE(root.exists("/host/sysctl/writes.log"));
}

// A count that claims more than the kernel's answer holds gives the entries that are
// there, never a read past them.
TEST_F(Memq, CountsBeyondTheAnswer) {
  py(R"(
k((8, 2), region_list([0x80010100], a=4, b=3))
k((8, 5, 0x80010100), region(0x10, 'mmio', 0x1000, 0x1000, 0x1000, 1, 2))
k((8, 3, 7), proc_mem(0x80F00000, [0x80A00030], count=0x7FFFFFFF))
k((8, 4, 0x80A00030), pregion(0x80010100, 0x400000, 0x1E))
k((8, 9), heap_callers([(0x80061010, 3, 0x120), (0x80061020, 4, 0x130), (0x80061030, 5, 0x140)])[:0x408])
)");
  kit::Result r = memq({"-reg"});
  EXPECT_EQ(r.out,
            "VM manager reports 7 regions allocated\n\n"
            "    Type   Size   Region    fileH Flags PgSize MSize PgCnt RefCnt\n"
            " 1  mmio     4K 80010100       10     V     4K    4K     1      2\n");
  EXPECT_EQ(r.status, 0) << r.err;
  r = memq({"-stat", "7"});
  EXPECT_EQ(r.out,
            "      Vaddr  Type   Size  PRegion Access Flags   Region\n"
            " 1   400000  mmio     4K 80a00030     CW     V 80010100\n");
  EXPECT_EQ(r.status, 0) << r.err;
  r = memq({"-heap2"});
  EXPECT_EQ(r.out,
            "\tNo mapfile given; will show addr only.\n"
            "   00000120 = @80061010 (288 bytes for 3 objects)\n"
            "   00000130 = @80061020 (304 bytes for 4 objects)\n"
            "Total of 592 bytes for 7 objects\n");
}

// A full table of callers: every one of them and the total.
TEST_F(Memq, HeapTableOfAllCallers) {
  py("k((8, 9), heap_callers([(0x80100000 + 16 * i, i + 1, 0x100 * (i + 1)) for i in range(128)]))");
  kit::Result r = memq({"-heap2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("   00008000 = @801007F0 (32,768 bytes for 128 objects)\n"
                       "Total of 2,113,536 bytes for 8256 objects\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 130);
}

// -ld: the child asks for its priority and for the load without running, then the
// program itself runs with its arguments; a program that cannot be run fails the tool.
TEST_F(Memq, LoadNoRun) {
  root.write("/bin/ldprobe", "#!/bin/sh\necho \"$0 $*\" > \"$ZEL_ROOT/tmp/ld.out\"\n", 0755);
  kit::RunOpts o;
  o.env = {"PATH=/bin"};
  kit::Result r = memq({"-ld", "ldprobe", "one", "two"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (int i = 0; i < 200 && !root.exists("/tmp/ld.out"); ++i) ::usleep(10000);
  EXPECT_EQ(root.read("/tmp/ld.out"), root.host("/bin/ldprobe") + " one two\n");
  EXPECT_EQ(root.read("/host/calls.log"), "144 0xfffffffb\n143 0x2\n");

  r = memq({"-ld", "/bin/none", "x"}, o);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "memq: cannot run /bin/none: No such file or directory\n");
  root.write("/bin/notrun", "data\n", 0644);
  r = memq({"-ld", "notrun"}, o);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "memq: cannot run notrun: Permission denied\n");
}

}  // namespace
}  // namespace memqtest
