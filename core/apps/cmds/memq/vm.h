// The virtual-memory reports: the TLB, the kernel's regions, a process's regions and
// page tables, one page-table entry written into the TLB, and dumps and compares of a
// process's pages through its virtual mapping or through the physical pages its page
// tables name. Each returns the tool's exit status.
#pragma once
#include <cstdint>
#include <vector>

#include "kdata.h"

namespace memq {

// Exit statuses: kernel data that could not be had, and a page that could not be had
// or an entry that is not there.
constexpr int kStatusKernel = 3;
constexpr int kStatusNoPage = 1;

// Prints why a fetch failed (errno) and gives kStatusKernel.
int kernelFailed(std::initializer_list<uint32_t> name);

int dumpTlb();
int listKernelRegions();
int showProcessRegions(int pid);

// A fetched page-table page: the first user address it maps and where the kernel maps
// it in the page-table window.
struct t_ptPage {
  uint32_t base;
  uint32_t window;
  Bytes page;
};

struct t_walk {
  std::vector<t_ptPage> pages;  // in fetch order, at most 512
  bool wrote = false;           // the entry asked for was written
};

// Walks the process's page tables into w; prints the listing when print is set and
// writes entry number entry (0: none) into the TLB.
int walkPageTable(int pid, bool print, int entry, t_walk* w);

// The physical page that the walked tables map at the page of addr, into page.
// Returns 0, or the status of the failure (its message printed).
int physPageOf(const t_walk& w, uint32_t addr, Bytes* page);

int listPageTable(int pid);
int setPageEntry(int pid, int index);
int dumpVirtual(int pid, uint32_t addr, int32_t size);
int dumpPhysical(int pid, uint32_t addr, int32_t size);
int comparePids(int pid1, int pid2, uint32_t addr, int32_t size);
int compareVirtPhys(int pid, uint32_t addr, int32_t size);

}  // namespace memq
