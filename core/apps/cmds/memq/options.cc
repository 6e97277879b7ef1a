#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "plat/calls.h"
#include "plat/num.h"
#include "plat/proc.h"
#include "ram.h"
#include "vm.h"

namespace memq {
namespace {

enum Opt { CMPH, CMPP, DP, DV, LD, PG, REG, SETPG, STAT, TLB, MEM, HEAP, HEAP2, ABRK };

struct t_option {
  const char* word;
  int minArgs;  // the program name included
  const char* usage;
};

const t_option kOptions[] = {
    {"-cmph", 5, "  memq -cmph <pid> <addr> <size>\tCompare process virt vs. phy mem\n"},
    {"-cmpp", 6, "  memq -cmpp <pid1> <pid2> <addr> <size>\tCompare virtual memory of two processes\n"},
    {"-dp", 5, "  memq -dp <pid> <addr> <size>\tDump from physical memory\n"},
    {"-dv", 5, "  memq -dv <pid> <addr> <size>\tDump from virtual address\n"},
    {"-ld", 3, "  memq -ld <pgm.zel>\t\tLoad program but no run\n"},
    {"-pg", 3, "  memq -pg <pid>\t\t\tList process page table entries\n"},
    {"-reg", 2, "  memq -reg\t\t\tList all kernel regions\n"},
    {"-setpg", 4, "  memq -setpg <pid> <index>\t\tSet a pg table entry in TLB\n"},
    {"-stat", 3, "  memq -stat <pid>\t\tShow virtual memory objects of a process\n"},
    {"-tlb", 2, "  memq -tlb\t\t\tDump TLB table\n"},
    {"-mem", 2, "  memq -mem\t\t\tRAM memory allocation summary report\n"},
    {"-heap", 2, "  memq -heap\t\t\tKernel Heap allocation detail report\n"},
    {"-heap2", 2, "  memq -heap2 [<ZELmapfile>] \tInventory Kernel Heap by Caller\n"},
    {"-abrk", 2, "  memq -abrk\t\t\tKernel paged memory allocation detail report\n"},
};
constexpr int kOptionCount = sizeof kOptions / sizeof kOptions[0];

// A run the user got wrong: the usage is shown and the run fails.
constexpr int kStatusUsage = 1;

// Process ids and indexes as atoi reads them, sizes as strtol with base 0 does: both
// with the phone's 32-bit long. Addresses take the same forms but the whole 32-bit
// range: a signed read would turn every address of the upper half into 0x7FFFFFFF.
int number(const char* text) { return plat::strtol32(text, nullptr, 10); }
uint32_t address(const char* text) { return plat::strtoul32(text, nullptr, 0); }
int32_t size(const char* text) { return plat::strtol32(text, nullptr, 0); }

}  // namespace

int optionIndex(const char* word) {
  for (int i = 0; i < kOptionCount; ++i)
    if (std::strcmp(word, kOptions[i].word) == 0) return i;
  return -1;
}

void printUsage(int index) { std::fputs(kOptions[index].usage, stdout); }

void memqUsage() {
  for (int i = 0; i < kOptionCount; ++i) printUsage(i);
}

int loadNoRun(char** argv) {
  std::fflush(stdout);
  // The child tells through this pipe why its program could not be run; a pipe that
  // closes unwritten means the program is running.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return e;
  }
  if (pid == 0) {
    ::close(report[0]);
    plat::zelcall(144, {static_cast<uint32_t>(-5)});
    plat::zelcall(143, {2});
    plat::execvp(argv[0], argv);
    int e = errno;
    ssize_t w = ::write(report[1], &e, sizeof e);
    (void)w;
    ::_exit(e & 0xFF ? e & 0xFF : 1);
  }
  ::close(report[1]);
  int e = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &e, sizeof e);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof e)) {
    std::fprintf(messages(), "memq: cannot run %s: %s\n", argv[0], std::strerror(e));
    return e & 0xFF ? e & 0xFF : 1;
  }
  // The program runs on its own; the tool does not wait for it.
  return 0;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    memqUsage();
    return 0;
  }
  int opt = optionIndex(argv[1]);
  if (opt < 0) {
    memqUsage();
    return kStatusUsage;
  }
  if (argc < kOptions[opt].minArgs) {
    printUsage(opt);
    return kStatusUsage;
  }
  switch (opt) {
    case CMPH: return compareVirtPhys(number(argv[2]), address(argv[3]), size(argv[4]));
    case CMPP: return comparePids(number(argv[2]), number(argv[3]), address(argv[4]), size(argv[5]));
    case DP: return dumpPhysical(number(argv[2]), address(argv[3]), size(argv[4]));
    case DV: return dumpVirtual(number(argv[2]), address(argv[3]), size(argv[4]));
    case LD: return loadNoRun(argv + 2);
    case PG: return listPageTable(number(argv[2]));
    case REG: return listKernelRegions();
    case SETPG: return setPageEntry(number(argv[2]), number(argv[3]));
    case STAT: return showProcessRegions(number(argv[2]));
    case TLB: return dumpTlb();
    case MEM: return memReport();
    case HEAP: return heapReport();
    case HEAP2: return heapByCaller(argc > 2 ? argv[2] : nullptr);
    case ABRK: return abrkReport();
  }
  return kStatusUsage;
}

}  // namespace memq
