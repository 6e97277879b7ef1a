// The kernel's virtual-memory, RAM-manager and heap data as memq reads them: the
// requests (sysctl names under 8) and one decoder per answer. Every answer is big-endian
// and is read only as far as the kernel's returned length reaches: a count that claims
// more entries than the answer holds gives the entries that are there.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace memq {

using Bytes = std::vector<uint8_t>;

constexpr int CTL_VM = 8;
constexpr int VM_TLB = 1;
constexpr int VM_REGIONS = 2;
constexpr int VM_PROC = 3;
constexpr int VM_PREGION = 4;
constexpr int VM_REGION = 5;
constexpr int VM_PHYSPAGE = 6;
constexpr int VM_VIRTPAGE = 7;
constexpr int VM_RAMMGR = 8;
constexpr int VM_HEAPCALLERS = 9;

constexpr size_t kPageSize = 4096;
constexpr size_t kPregionSize = 48;
constexpr size_t kRegionSize = 100;
constexpr size_t kRamMgrSize = 252;
constexpr size_t kHeapCallersSize = 0x600;
constexpr size_t kHeapCallersMax = 128;

// The sysctl the fetches go through: the host layer's, or the fuzzer's.
using SysctlFn = int (*)(const int* name, unsigned namelen, void* oldp, size_t* oldlenp,
                         const void* newp, size_t newlen);
void setSysctl(SysctlFn fn);

// Where the tool's messages go: the standard error, or what the fuzzer gives.
FILE* messages();
void setMessages(FILE* f);

// A name as text for messages ("8.5.4660").
std::string nameText(std::initializer_list<uint32_t> name);

// An answer whose length the kernel tells first: a size query, then the read. false
// with errno when either fails.
bool fetchSized(std::initializer_list<uint32_t> name, Bytes* out);
// An answer of a fixed size; an answer shorter than need counts as a failure (EIO).
bool fetchFixed(std::initializer_list<uint32_t> name, size_t size, size_t need, Bytes* out);
// A write of a new value under the name.
bool store(std::initializer_list<uint32_t> name, const Bytes& value);

uint32_t wordAt(const Bytes& b, size_t off);  // 0 past the end

struct t_tlbEntry {
  uint32_t entryHi, entryLo0, entryLo1, pageMask;
};
std::vector<t_tlbEntry> decodeTlb(const Bytes& b);
Bytes encodeTlbEntry(const t_tlbEntry& e);

struct t_regionList {
  uint32_t countA = 0, countB = 0;
  std::vector<uint32_t> ids;  // at most countA + countB, as many as the answer holds
};
bool decodeRegionList(const Bytes& b, t_regionList* out);

struct t_procMem {
  uint32_t count = 0;
  uint32_t pageDir = 0;
  std::vector<uint32_t> pregionIds;
};
bool decodeProcMem(const Bytes& b, t_procMem* out);

struct t_pregion {
  uint32_t regionId, vaddr;
  int16_t access;
};
constexpr size_t kPregionNeed = 0x0E;
t_pregion decodePregion(const Bytes& b);

struct t_region {
  uint32_t fileHandle, type, size, pageSize, mappedSize, pageCount, refCount;
};
constexpr size_t kRegionNeed = 0x4C;
t_region decodeRegion(const Bytes& b);

// The RAM-manager record, read word by word at the offsets the reports name.
struct t_rammgr {
  std::array<uint32_t, kRamMgrSize / 4> word{};
  uint32_t R(size_t off) const { return word[off / 4]; }
};
constexpr size_t kRamMgrNeed = 0xBC;
t_rammgr decodeRamMgr(const Bytes& b);

struct t_heapCaller {
  uint32_t addr, objects, bytes;
};
// The callers up to the first 0 address, at most 128, each with all three fields in
// the answer.
std::vector<t_heapCaller> decodeHeapCallers(const Bytes& b);

// EntryLo as the reports show it.
constexpr uint32_t kValid = 2;
uint32_t physPage(uint32_t entryLo);
std::string accessText(uint32_t entryLo);
uint32_t pageSizeKb(uint32_t pageMask);
const char* regionTypeName(uint32_t type);

}  // namespace memq
