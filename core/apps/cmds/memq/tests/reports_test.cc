// memq's reports as a user runs them, over kernel data laid out by python whose
// fields all differ, so a field read from the wrong place or printed in the wrong
// column shows.
#include <string>

#include "memq_fixture.h"

namespace memqtest {
namespace {

// Process 42: two process regions, three kernel regions (one of a type the tool does
// not know, one of a negative size), a page directory with a lower, an invalid and an
// upper half, a 16 KB page pair, a 4 KB pair above the counted memory, a 1 MB pair.
const char* const kVm = R"(
k((8, 1), tlb([(0x00400005, 0x48DE, 0x00011580, 0x1FE000),
               (0x7FFFE0A1, 0x3FFFC7, 0x00002002, 0x2000)]) + b'\x11' * 8)
k((8, 2), region_list([0x80010100, 0x80010200, 0x80010300], a=2, b=1))
k((8, 5, 0x80010100), region(0x80AB0000, 'text', 0x6400, 0x1000, 0x3000, 7, 11))
k((8, 5, 0x80010200), region(0x13, 'shLib', 0x100000, 0x4000, 0x8800, 33, 250))
k((8, 5, 0x80010300), region(0x5, 12, 0xFFFFF801, 0x400, 0x1800, 2, 4))
k((8, 3, 42), proc_mem(0x80F00000, [0x80A00030, 0x80A00060]))
k((8, 4, 0x80A00030), pregion(0x80010100, 0x00400000, 0x0016))
k((8, 4, 0x80A00060), pregion(0x80010300, 0x7FFF8000, 0xFFD9))
k((8, 6, 0x80F00000), page_dir({1: (0x3C05E, 0), 2: (0x40, 0), 0x1F: (0, 0x3C093)}))
big = (0x6000, 0x48C1E, 0x48D1A)
k((8, 6, 0x80F01000), pt_page({0: big, 1: big, 3: big, 4: (0, 0, 0x100057), 5: (0, 0x100, 0)}))
k((8, 6, 0x80F02000), pt_page({0x80: (0x1FE000, 0x2001A, 0x1)}))
k((8, 6, 0x81230000), words_page(0xA0000000, 4))
v = bytearray(words_page(0xA0000000, 4)); v[0xC:0x10] = bytes.fromhex('0badf00d')
k((8, 7, 42, 0x400000), bytes(v))
for n, first in ((1, 0x11110000), (2, 0x22220000), (3, 0x33330000)):
    k((8, 7, 42, 0x2000000 + 0x1000 * n), words_page(first, 0x10))
other = bytearray(words_page(0x11110000, 0x10)); other[0:4] = b'\0\0\0\0'
k((8, 7, 43, 0x2001000), bytes(other))
other = bytearray(words_page(0x22220000, 0x10)); other[8:12] = bytes.fromhex('deadbeef')
k((8, 7, 43, 0x2002000), bytes(other))
)";

// The RAM manager: the layout fields of a 32 MB RAM, and heap counts and sizes that
// differ from each other (the socket product wraps at 32 bits).
const char* const kRam = R"(
f = {0x00: 0x01234560, 0x04: 0x00ABCDE0, 0x08: 0x00456780, 0x0C: 0x00089AB0, 0x10: 0x80765430,
     0x1C: 0x81F00000, 0x20: 0x80041000, 0x24: 0x80123000, 0x28: 0x80345600, 0x2C: 0x80567800,
     0x30: 0x82000000, 0x34: 0x00010001, 0x38: 0x00010003}
for off in range(0x3C, 0xBC, 4): f[off] = (off << 4) | 3
k((8, 8), rammgr(f))
k((8, 9), heap_callers([(0x80061010, 3, 0x120), (0x80061200, 7, 0x4500), (0x80061300, 11, 0x6789A),
                        (0x80060FFF, 13, 0x10)]))
write(ROOT, '/tmp/k.map', '.text 0x80061000 0x400 obj/k.o\n  f 80061000\n  g 80061200\n.rdata 80061400\n')
)";

struct Report {
  const char* what;
  std::vector<std::string> args;
  std::string out;
};

class Reports : public Memq, public ::testing::WithParamInterface<Report> {};

TEST_P(Reports, PrintTheirLines) {
  py(kVm);
  py(kRam);
  const Report& r = GetParam();
  kit::Result res = memq(r.args);
  EXPECT_EQ(res.out, r.out) << r.what << "\nstderr: " << res.err;
  EXPECT_EQ(res.status, 0) << r.what << "\nstderr: " << res.err;
}

const char* const kDumpHeader = "     Address          +0        +4        +8        +C\n";

INSTANTIATE_TEST_SUITE_P(
    Memq, Reports,
    ::testing::Values(
        Report{"the TLB, entries whole (a torn last one left out)", {"-tlb"},
               "index= 0 entryhi=  400005 pfn0=80123000 pfn1=       0 pgm=  1FE000\n"
               "index= 1 entryhi=7FFFE0A1 pfn0=8FFFF000 pfn1=80080000 pgm=    2000\n"},
        Report{"the kernel's regions", {"-reg"},
               "VM manager reports 3 regions allocated\n"
               "\n"
               "    Type   Size   Region    fileH Flags PgSize MSize PgCnt RefCnt\n"
               " 1  text    25K 80010100 80ab0000     V     4K   12K     7     11\n"
               " 2 shLib  1024K 80010200       13     V    16K   34K    33    250\n"
               " 3     ?    -1K 80010300        5     V     1K    6K     2      4\n"},
        Report{"a process's regions", {"-stat", "42"},
               "      Vaddr  Type   Size  PRegion Access Flags   Region\n"
               " 1   400000  text    25K 80a00030     UW     V 80010100\n"
               " 2 7fff8000     ?    -1K 80a00060    CRG     V 80010300\n"},
        Report{"the page-table walk", {"-pg", "42"},
               "       Entry  Type BaseVaddr PgSize PhyAddr0 PhyAddr1 Access\n"
               "  1 80f00010 pgTbl  c1002000     4K 80f01000        0     CW\n"
               "  2 80f00020 pgTbl  c1004000     4K        0        0     CR\n"
               "  3 80f001f0 pgTbl  c103e000     4K        0 80f02000    URG\n"
               "  4 c1002000  page    400000    16K 81230000 81234000     CW\n"
               "  5 c1002040  page    408000     4K        0 84001000    UWG\n"
               "  6 c103f800  page   7f00000  1024K 80800000        0    CRG\n"
               "Total virtual memory for process 42: 1056K Bytes\n"},
        Report{"a physical dump through the page tables", {"-dp", "42", "0x400010", "0x20"},
               std::string(kDumpHeader) +
                   "      400010    a0000010  a0000014  a0000018  a000001c\n"
                   "      400020    a0000020  a0000024  a0000028  a000002c\n"},
        Report{"a virtual dump of 8 bytes shows the row's four words", {"-dv", "42", "0x2001004", "8"},
               std::string(kDumpHeader) + "     2001004    11110010  11110020  11110030  11110040\n"},
        Report{"a row at a page's end shows the words in the page", {"-dv", "42", "0x2001ff8", "4"},
               std::string(kDumpHeader) + "     2001ff8    11113fe0  11113ff0\n"},
        Report{"a size given in octal", {"-dv", "42", "0x2003000", "020"},
               std::string(kDumpHeader) + "     2003000    33330000  33330010  33330020  33330030\n"},
        Report{"a compare of two processes that differ in the second page",
               {"-cmpp", "42", "43", "0x2001ff0", "0x20"},
               "  Page at 2001000 is OK\n  Compare error at 2002008: 22220020 vs deadbeef\n"},
        Report{"a compare that ends before the difference", {"-cmpp", "42", "43", "0x2001ff0", "0x18"},
               "  Page at 2001000 is OK\n  Page at 2002000 is OK\n  Compare completed successfully\n"},
        Report{"physical against virtual, a difference", {"-cmph", "42", "0x400000", "0x10"},
               "  Compare error at 40000c: a000000c vs  badf00d\n"},
        Report{"physical against virtual, the same", {"-cmph", "42", "0x400000", "0xC"},
               "  Page at 400000 is OK\n  Compare completed successfully\n"},
        Report{"an empty range compares", {"-cmph", "42", "0x400000", "0"},
               "  Compare completed successfully\n"},
        Report{"the RAM summary", {"-mem"},
               "02000000 = Total RAM (33,554,432 bytes)\n"
               "   01234560 = Managed Memory (19,088,736 bytes)\n"
               "      00089AB0 = Unallocated (free) Memory (563,888 bytes)\n"
               "      00ABCDE0 = Kernel Heap (11,259,360 bytes)\n"
               "      00456780 = Virtual Paged Memory (4,548,480 bytes)\n"
               "   00DCBAA0 = Unmanaged Memory (14,465,696 bytes)\n"
               "      00100000 = Thread Kernel Stacks (1,048,576 bytes)\n"
               "      00222200 = Core Apps; DHCP, PCD, TFTP, DNS... (2,236,928 bytes)\n"
               "      001FDC30 = ZEL Kernel Data Size (2,087,984 bytes)\n"
               "      00222600 = ZEL Kernel Text Size (2,237,952 bytes)\n"
               "      000E2000 = DSP Memory (925,696 bytes)\n"
               "      00040000 = Emulator Workspace (262,144 bytes)\n"
               "      00001000 = Vector Tables (4,096 bytes)\n"},
        Report{"the kernel heap by kind", {"-heap"},
               "00ABCDE0 = Total Kernel Heap (11,259,360 bytes)\n"
               "   00040003 = Socket Structures (262,147 bytes for 65537 sockets)\n"
               "   00CF7642 = Protocol Blocks (13,596,226 bytes for 6159 blocks)\n"
               "   0065F592 = Mbufs/Mcls (network buffers) (6,682,002 bytes for 3590 buffers)\n"
               "   000007C3 = Driver Memory (1,987 bytes)\n"
               "   004230C9 = Sleep Objects (4,337,865 bytes for 2051 objects)\n"
               "   004A93C9 = Shared Mem Structures (4,887,497 bytes for 2179 objects)\n"
               "   005376C9 = Semaphore Objects (5,469,897 bytes for 2307 objects)\n"
               "   00C39692 = TTY/PTY devices (12,818,066 bytes for 4998 devices)\n"
               "   00000B83 = Filesystem (2,947 bytes)\n"
               "   00000A83 = Free Heap List (2,691 bytes for 8457 blocks)\n"},
        Report{"the paged memory", {"-abrk"},
               "00456780 = Total Virtual/Paged Memory (4,548,480 bytes)\n"
               "   01234560 = Managed Memory (19,088,736 bytes)\n"},
        Report{"the heap by caller, named from the map", {"-heap2", "/tmp/k.map"},
               "   00000120 = f@80061010 (288 bytes for 3 objects)\n"
               "   00004500 = notFound@80061200 (17,664 bytes for 7 objects)\n"
               "   0006789A = notFound@80061300 (424,090 bytes for 11 objects)\n"
               "   00000010 = notFound@80060FFF (16 bytes for 13 objects)\n"
               "Total of 442,058 bytes for 34 objects\n"},
        Report{"the heap by caller without a map", {"-heap2"},
               "\tNo mapfile given; will show addr only.\n"
               "   00000120 = @80061010 (288 bytes for 3 objects)\n"
               "   00004500 = @80061200 (17,664 bytes for 7 objects)\n"
               "   0006789A = @80061300 (424,090 bytes for 11 objects)\n"
               "   00000010 = @80060FFF (16 bytes for 13 objects)\n"
               "Total of 442,058 bytes for 34 objects\n"},
        Report{"a map that is not there counts as none", {"-heap2", "/tmp/none.map"},
               "\tNo mapfile given; will show addr only.\n"
               "   00000120 = @80061010 (288 bytes for 3 objects)\n"
               "   00004500 = @80061200 (17,664 bytes for 7 objects)\n"
               "   0006789A = @80061300 (424,090 bytes for 11 objects)\n"
               "   00000010 = @80060FFF (16 bytes for 13 objects)\n"
               "Total of 442,058 bytes for 34 objects\n"}));

// Dumps that go over several pages print a header for each; a range that runs into a
// page the process does not have stops there, however large its size.
TEST_F(Memq, DumpsGoPageByPage) {
  py(kVm);
  kit::Result r = memq({"-dv", "42", "0x2001ff8", "0x1010"});
  EXPECT_EQ(r.status, 0) << r.err;
  size_t headers = 0;
  for (size_t at = r.out.find("Address"); at != std::string::npos; at = r.out.find("Address", at + 1)) ++headers;
  EXPECT_EQ(headers, 3u);
  EXPECT_NE(r.out.find("     2002ff0    22223fc0  22223fd0  22223fe0  22223ff0\n" + std::string(kDumpHeader) +
                       "     2003000    33330000  33330010  33330020  33330030\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with("     2003000    33330000  33330010  33330020  33330030\n")) << r.out;

  r = memq({"-dv", "42", "0x2003ff0", "0x7FFFFFFF"});
  EXPECT_EQ(r.out, std::string(kDumpHeader) + "     2003ff0    33333fc0  33333fd0  33333fe0  33333ff0\n");
  EXPECT_EQ(r.err, "memq: illegal page at 2004000 for pid 42\n");
  EXPECT_NE(r.status, 0);
}

// Addresses are the whole 32-bit range: one at 0x80000000 or above reaches the kernel
// as typed, never as the largest signed number.
TEST_F(Memq, AddressesOfTheUpperHalf) {
  py(kVm);
  py("import struct\n"
     "k((8, 7, 42, 0x80001000), struct.pack('>1024I', *range(0x5A000000, 0x5A000400)))\n"
     "k((8, 7, 43, 0x80001000), struct.pack('>1024I', *range(0x5A000000, 0x5A000400)))\n"
     "k((8, 7, 42, 0xFFFFF000), struct.pack('>1024I', *range(0x6B000000, 0x6B000400)))\n");
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"-dv", "42", "0x80001010", "16"},
       std::string(kDumpHeader) + "    80001010    5a000004  5a000005  5a000006  5a000007\n", ""},
      {{"-dv", "42", "0xFFFFFFF0", "0x7FFFFFFF"},
       std::string(kDumpHeader) + "    fffffff0    6b0003fc  6b0003fd  6b0003fe  6b0003ff\n", ""},
      {{"-dv", "42", "-16", "16"},
       std::string(kDumpHeader) + "    fffffff0    6b0003fc  6b0003fd  6b0003fe  6b0003ff\n", ""},
      {{"-cmpp", "42", "43", "0x80001000", "0x1000"},
       "  Page at 80001000 is OK\n  Compare completed successfully\n", ""},
      {{"-dp", "42", "0x80001000", "4"}, "", "memq: illegal page at 80001000\n"},
  };
  for (const Case& c : cases) {
    kit::Result r = memq(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[1] << " " << c.args[3];
    EXPECT_EQ(r.err, c.err) << c.args[1] << " " << c.args[3];
  }
}

// The page-table entry the listing numbers is the one written into the TLB, in the
// process's address space and made writable; a directory line writes its window.
TEST_F(Memq, SetpgWritesTheNumberedEntry) {
  py(kVm);
  struct Case {
    const char* index;
    const char* written;
  } cases[] = {
      {"5", "8.1 16 0040802a000000040010005700000000\n"},
      {"4", "8.1 16 0040002a00048c1e00048d1e00000000\n"},
      {"3", "8.1 16 c103e02a000000040003c09700000000\n"},
  };
  for (const Case& c : cases) {
    root.remove("/host/sysctl/writes.log");
    kit::Result r = memq({"-setpg", "42", c.index});
    EXPECT_EQ(r.status, 0) << c.index << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.index;
    EXPECT_EQ(root.read("/host/sysctl/writes.log"), c.written) << c.index;
  }
}

}  // namespace
}  // namespace memqtest
