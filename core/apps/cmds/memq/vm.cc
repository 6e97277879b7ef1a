#include "vm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "plat/be.h"

namespace memq {
namespace {

constexpr uint32_t kWindow = 0xC1000000;
constexpr uint32_t kPhysCounted = 0x84000000;
constexpr size_t kPtPagesMax = 512;

uint32_t u(int v) { return static_cast<uint32_t>(v); }

// The answer of {8, 7, pid, page}, or the message of its failure.
int virtPage(int pid, uint32_t page, Bytes* out) {
  if (fetchFixed({CTL_VM, VM_VIRTPAGE, u(pid), page}, kPageSize, kPageSize, out)) return 0;
  std::fprintf(messages(), "memq: illegal page at %x for pid %d\n", page, pid);
  return kStatusNoPage;
}

// A range [addr, addr + size) page by page. The end is kept wide, so no size past any
// address overflows; the range stops at the end of the address space.
struct Range {
  uint64_t start, end;
  Range(uint32_t addr, int32_t size) : start(addr), end(addr) {
    if (size > 0) end = std::min<uint64_t>(uint64_t{addr} + static_cast<uint32_t>(size), uint64_t{1} << 32);
  }
  // fn(page address, first address of the range in it, end of the range in it); a
  // non-zero result stops the walk and is returned.
  int forEachPage(const std::function<int(uint32_t, uint64_t, uint64_t)>& fn) const {
    for (uint64_t page = start & ~uint64_t{0xFFF}; page < end; page += kPageSize) {
      uint64_t from = page < start ? start : page;
      uint64_t to = std::min(end, page + kPageSize);
      if (int st = fn(static_cast<uint32_t>(page), from, to)) return st;
    }
    return 0;
  }
};

void printRows(const Bytes& page, uint32_t pageAddr, uint64_t from, uint64_t to) {
  std::printf("%12s    %8s  %8s  %8s  %8s\n", "Address", "+0", "+4", "+8", "+C");
  for (uint64_t row = from; row < to; row += 16) {
    // A row near the page's end shows the words that lie wholly in the page.
    std::printf("%12x", static_cast<uint32_t>(row));
    size_t off = static_cast<size_t>(row - pageAddr);
    for (size_t w = 0; w < 4 && off + 4 * w + 4 <= kPageSize; ++w)
      std::printf(w == 0 ? "    %08x" : "  %08x", plat::getBe32(page.data() + off + 4 * w));
    std::printf("\n");
  }
}

// Compares the words of the range within one page; 1 at a difference (printed).
int compareWords(const Bytes& a, const Bytes& b, uint32_t pageAddr, uint64_t from, uint64_t to) {
  for (uint64_t at = from & ~uint64_t{3}; at < to; at += 4) {
    size_t off = static_cast<size_t>(at - pageAddr);
    uint32_t x = plat::getBe32(a.data() + off), y = plat::getBe32(b.data() + off);
    if (x != y) {
      std::printf("  Compare error at %x: %8x vs %8x\n", static_cast<uint32_t>(at), x, y);
      return 1;
    }
  }
  std::printf("  Page at %x is OK\n", pageAddr);
  return 0;
}

using PageFetch = std::function<int(uint32_t page, Bytes* out)>;

// Compares the range page by page, each page got from both sides in turn; the first
// difference ends it, as does a page that cannot be had (its status returned).
int compareRange(uint32_t addr, int32_t size, const PageFetch& first, const PageFetch& second) {
  Bytes a, b;
  int st = Range(addr, size).forEachPage([&](uint32_t pa, uint64_t from, uint64_t to) {
    if (int s = first(pa, &a)) return s;
    if (int s = second(pa, &b)) return s;
    return compareWords(a, b, pa, from, to) ? -1 : 0;
  });
  if (st == 0) std::printf("  Compare completed successfully\n");
  return st < 0 ? 0 : st;
}

bool writeTlbEntry(int pid, uint32_t mapped, uint32_t lo0, uint32_t lo1) {
  return store({CTL_VM, VM_TLB}, encodeTlbEntry({mapped | u(pid), lo0 | 4, lo1 | 4, 0}));
}

}  // namespace

int kernelFailed(std::initializer_list<uint32_t> name) {
  std::fprintf(messages(), "memq: kernel data %s: %s\n", nameText(name).c_str(), std::strerror(errno));
  return kStatusKernel;
}

// A process's memory record: 0, or the failed fetch's status after its message.
static int fetchProcMem(int pid, t_procMem* pm) {
  Bytes b;
  if (!fetchSized({CTL_VM, VM_PROC, u(pid)}, &b)) return kernelFailed({CTL_VM, VM_PROC, u(pid)});
  if (!decodeProcMem(b, pm)) {
    errno = EIO;
    return kernelFailed({CTL_VM, VM_PROC, u(pid)});
  }
  return 0;
}

int dumpTlb() {
  Bytes b;
  if (!fetchSized({CTL_VM, VM_TLB}, &b)) return kernelFailed({CTL_VM, VM_TLB});
  int index = 0;
  for (const t_tlbEntry& e : decodeTlb(b))
    std::printf("index=%2d entryhi=%8X pfn0=%8X pfn1=%8X pgm=%8X\n", index++, e.entryHi,
                physPage(e.entryLo0), physPage(e.entryLo1), e.pageMask);
  return 0;
}

int listKernelRegions() {
  Bytes b;
  t_regionList list;
  if (!fetchSized({CTL_VM, VM_REGIONS}, &b)) return kernelFailed({CTL_VM, VM_REGIONS});
  if (!decodeRegionList(b, &list)) {
    errno = EIO;
    return kernelFailed({CTL_VM, VM_REGIONS});
  }
  std::printf("VM manager reports %llu regions allocated\n\n",
              static_cast<unsigned long long>(uint64_t{list.countA} + list.countB));
  std::printf("    Type   Size   Region    fileH Flags PgSize MSize PgCnt RefCnt\n");
  int n = 1;
  for (uint32_t id : list.ids) {
    Bytes rb;
    if (!fetchFixed({CTL_VM, VM_REGION, id}, kRegionSize, kRegionNeed, &rb))
      return kernelFailed({CTL_VM, VM_REGION, id});
    t_region r = decodeRegion(rb);
    std::printf("%2d %5s %5dK %8x %8x %5s  %4dK %4dK %5d %6d\n", n++, regionTypeName(r.type),
                static_cast<int32_t>(r.size) / 1024, id, r.fileHandle, "V",
                static_cast<int32_t>(r.pageSize) / 1024, static_cast<int32_t>(r.mappedSize) / 1024,
                static_cast<int32_t>(r.pageCount), static_cast<int32_t>(r.refCount));
  }
  return 0;
}

int showProcessRegions(int pid) {
  t_procMem pm;
  if (int status = fetchProcMem(pid, &pm)) return status;
  std::printf("      Vaddr  Type   Size  PRegion Access Flags   Region\n");
  int n = 1;
  for (uint32_t id : pm.pregionIds) {
    Bytes pb, rb;
    if (!fetchFixed({CTL_VM, VM_PREGION, id}, kPregionSize, kPregionNeed, &pb))
      return kernelFailed({CTL_VM, VM_PREGION, id});
    t_pregion p = decodePregion(pb);
    if (!fetchFixed({CTL_VM, VM_REGION, p.regionId}, kRegionSize, kRegionNeed, &rb))
      return kernelFailed({CTL_VM, VM_REGION, p.regionId});
    t_region r = decodeRegion(rb);
    std::printf("%2d %8x %5s %5dK %8x %6s %5s %8x\n", n++, p.vaddr, regionTypeName(r.type),
                static_cast<int32_t>(r.size) / 1024, id,
                accessText(static_cast<uint32_t>(static_cast<int32_t>(p.access))).c_str(), "V",
                p.regionId);
  }
  return 0;
}

int walkPageTable(int pid, bool print, int entry, t_walk* w) {
  t_procMem pm;
  if (int status = fetchProcMem(pid, &pm)) return status;
  if (print) std::printf("       Entry  Type BaseVaddr PgSize PhyAddr0 PhyAddr1 Access\n");
  Bytes dir;
  if (!fetchFixed({CTL_VM, VM_PHYSPAGE, pm.pageDir}, kPageSize, kPageSize, &dir))
    return kernelFailed({CTL_VM, VM_PHYSPAGE, pm.pageDir});
  w->pages.clear();
  w->wrote = false;
  int n = 1;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t lo0 = wordAt(dir, 16 * i + 8), lo1 = wordAt(dir, 16 * i + 12);
    if ((lo0 | lo1) == 0) continue;
    uint32_t window = kWindow + 0x2000 * i;
    const uint32_t halves[2][3] = {{lo0, i * 0x400000, window},
                                   {lo1, i * 0x400000 + 0x200000, window + 0x1000}};
    for (const auto& h : halves) {
      if ((h[0] & kValid) == 0 || w->pages.size() >= kPtPagesMax) continue;
      t_ptPage p{h[1], h[2], {}};
      if (!fetchFixed({CTL_VM, VM_PHYSPAGE, physPage(h[0])}, kPageSize, kPageSize, &p.page))
        return kernelFailed({CTL_VM, VM_PHYSPAGE, physPage(h[0])});
      w->pages.push_back(std::move(p));
    }
    if (print)
      std::printf("%3d %8x %5s %9x %5dK %8x %8x %6s\n", n, pm.pageDir + 16 * i, "pgTbl", window, 4,
                  physPage(lo0), physPage(lo1), accessText(lo0 | lo1).c_str());
    if (entry == n) {
      if (!writeTlbEntry(pid, window, lo0, lo1)) return kernelFailed({CTL_VM, VM_TLB});
      w->wrote = true;
    }
    ++n;
  }
  if (!print && entry == 0) return 0;
  uint64_t shownEnd = 0;
  uint32_t totalKb = 0;
  for (const t_ptPage& p : w->pages) {
    for (uint32_t j = 0; j < 256; ++j) {
      uint32_t mask = wordAt(p.page, 16 * j + 4);
      uint32_t lo0 = wordAt(p.page, 16 * j + 8), lo1 = wordAt(p.page, 16 * j + 12);
      if (((lo0 | lo1) & kValid) == 0) continue;
      uint32_t addr = p.base + 0x2000 * j;
      // A later part of a large page was shown with the page's first pair.
      if (addr < shownEnd) continue;
      uint32_t kb = pageSizeKb(mask);
      uint32_t phys0 = physPage(lo0), phys1 = physPage(lo1);
      if (print)
        std::printf("%3d %8x %5s %9x %5dK %8x %8x %6s\n", n, p.window + 16 * j, "page", addr, kb,
                    phys0, phys1, accessText(lo0 | lo1).c_str());
      shownEnd = uint64_t{addr} + 2 * uint64_t{kb} * 1024;
      for (uint32_t phys : {phys0, phys1})
        if (phys != 0 && phys < kPhysCounted) totalKb += kb;
      if (entry == n) {
        if (!writeTlbEntry(pid, addr, lo0, lo1)) return kernelFailed({CTL_VM, VM_TLB});
        w->wrote = true;
      }
      ++n;
    }
  }
  if (print) std::printf("Total virtual memory for process %d: %dK Bytes\n", pid, static_cast<int32_t>(totalKb));
  return 0;
}

int physPageOf(const t_walk& w, uint32_t addr, Bytes* page) {
  uint32_t want = addr & ~uint32_t{0xFFF};
  if (want == 0) return kStatusNoPage;
  for (const t_ptPage& p : w.pages) {
    if (want < p.base || want - p.base >= 0x200000) continue;
    uint32_t j = (want - p.base) / 0x2000;
    uint32_t lo = wordAt(p.page, 16 * j + ((want - p.base) % 0x2000 ? 12 : 8));
    if ((lo & kValid) == 0) break;
    if (!fetchFixed({CTL_VM, VM_PHYSPAGE, physPage(lo)}, kPageSize, kPageSize, page))
      return kernelFailed({CTL_VM, VM_PHYSPAGE, physPage(lo)});
    return 0;
  }
  std::fprintf(messages(), "memq: illegal page at %x\n", want);
  return kStatusNoPage;
}

int listPageTable(int pid) {
  t_walk w;
  return walkPageTable(pid, true, 0, &w);
}

int setPageEntry(int pid, int index) {
  t_walk w;
  if (int st = walkPageTable(pid, false, index, &w)) return st;
  if (!w.wrote) {
    std::fprintf(messages(), "memq: no page table entry %d for pid %d\n", index, pid);
    return kStatusNoPage;
  }
  return 0;
}

int dumpVirtual(int pid, uint32_t addr, int32_t size) {
  Bytes page;
  return Range(addr, size).forEachPage([&](uint32_t pa, uint64_t from, uint64_t to) {
    if (int st = virtPage(pid, pa, &page)) return st;
    printRows(page, pa, from, to);
    return 0;
  });
}

int dumpPhysical(int pid, uint32_t addr, int32_t size) {
  t_walk w;
  if (int st = walkPageTable(pid, false, 0, &w)) return st;
  Bytes page;
  return Range(addr, size).forEachPage([&](uint32_t pa, uint64_t from, uint64_t to) {
    if (int st = physPageOf(w, pa, &page)) return st;
    printRows(page, pa, from, to);
    return 0;
  });
}

int comparePids(int pid1, int pid2, uint32_t addr, int32_t size) {
  return compareRange(addr, size, [&](uint32_t pa, Bytes* out) { return virtPage(pid1, pa, out); },
                      [&](uint32_t pa, Bytes* out) { return virtPage(pid2, pa, out); });
}

int compareVirtPhys(int pid, uint32_t addr, int32_t size) {
  t_walk w;
  if (int st = walkPageTable(pid, false, 0, &w)) return st;
  return compareRange(addr, size, [&](uint32_t pa, Bytes* out) { return physPageOf(w, pa, out); },
                      [&](uint32_t pa, Bytes* out) { return virtPage(pid, pa, out); });
}

}  // namespace memq
