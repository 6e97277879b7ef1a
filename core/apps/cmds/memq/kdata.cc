#include "kdata.h"

#include <cerrno>

#include "plat/be.h"
#include "plat/sysctl.h"

namespace memq {
namespace {

SysctlFn g_sysctl = &plat::sysctl;

// No table of the virtual-memory manager comes near this; a size query that claims more
// is not believed.
constexpr size_t kSizedMax = size_t{1} << 24;

// The name as the kernel takes it: its numbers are ints, addresses of the 0x80000000
// window among them.
struct Name {
  int v[4];
  unsigned n = 0;
  explicit Name(std::initializer_list<uint32_t> name) {
    for (uint32_t x : name)
      if (n < 4) v[n++] = static_cast<int>(x);
  }
};

FILE* g_messages = nullptr;

}  // namespace

FILE* messages() { return g_messages ? g_messages : stderr; }
void setMessages(FILE* f) { g_messages = f; }

void setSysctl(SysctlFn fn) { g_sysctl = fn ? fn : &plat::sysctl; }

std::string nameText(std::initializer_list<uint32_t> name) {
  std::string out;
  for (uint32_t x : name) {
    if (!out.empty()) out += '.';
    out += std::to_string(x);
  }
  return out;
}

bool fetchSized(std::initializer_list<uint32_t> name, Bytes* out) {
  Name nm(name);
  size_t len = 0;
  if (g_sysctl(nm.v, nm.n, nullptr, &len, nullptr, 0) < 0) return false;
  if (len > kSizedMax) {
    errno = EFBIG;
    return false;
  }
  out->assign(len, 0);
  if (len == 0) return true;
  if (g_sysctl(nm.v, nm.n, out->data(), &len, nullptr, 0) < 0) return false;
  // The kernel may answer with less than it announced; never with more than the buffer.
  if (len < out->size()) out->resize(len);
  return true;
}

bool fetchFixed(std::initializer_list<uint32_t> name, size_t size, size_t need, Bytes* out) {
  Name nm(name);
  out->assign(size, 0);
  size_t len = size;
  if (g_sysctl(nm.v, nm.n, out->data(), &len, nullptr, 0) < 0) return false;
  if (len < out->size()) out->resize(len);
  if (out->size() < need) {
    errno = EIO;
    return false;
  }
  return true;
}

bool store(std::initializer_list<uint32_t> name, const Bytes& value) {
  Name nm(name);
  return g_sysctl(nm.v, nm.n, nullptr, nullptr, value.data(), value.size()) >= 0;
}

uint32_t wordAt(const Bytes& b, size_t off) {
  return off + 4 <= b.size() ? plat::getBe32(b.data() + off) : 0;
}

std::vector<t_tlbEntry> decodeTlb(const Bytes& b) {
  std::vector<t_tlbEntry> out;
  for (size_t at = 0; at + 16 <= b.size(); at += 16)
    out.push_back({wordAt(b, at), wordAt(b, at + 4), wordAt(b, at + 8), wordAt(b, at + 12)});
  return out;
}

Bytes encodeTlbEntry(const t_tlbEntry& e) {
  Bytes b(16);
  plat::putBe32(b.data(), e.entryHi);
  plat::putBe32(b.data() + 4, e.entryLo0);
  plat::putBe32(b.data() + 8, e.entryLo1);
  plat::putBe32(b.data() + 12, e.pageMask);
  return b;
}

bool decodeRegionList(const Bytes& b, t_regionList* out) {
  if (b.size() < 0x48) return false;
  out->countA = wordAt(b, 0x30);
  out->countB = wordAt(b, 0x44);
  uint64_t want = uint64_t{out->countA} + out->countB;
  out->ids.clear();
  for (size_t at = 0x50; at + 4 <= b.size() && out->ids.size() < want; at += 4)
    out->ids.push_back(wordAt(b, at));
  return true;
}

bool decodeProcMem(const Bytes& b, t_procMem* out) {
  if (b.size() < 0x34) return false;
  out->count = wordAt(b, 0x08);
  out->pageDir = wordAt(b, 0x30);
  out->pregionIds.clear();
  for (size_t at = 0x34; at + 4 <= b.size() && out->pregionIds.size() < out->count; at += 4)
    out->pregionIds.push_back(wordAt(b, at));
  return true;
}

t_pregion decodePregion(const Bytes& b) {
  int16_t access = b.size() >= 0x0E ? plat::getBe16s(b.data() + 0x0C) : 0;
  return {wordAt(b, 0x00), wordAt(b, 0x04), access};
}

t_region decodeRegion(const Bytes& b) {
  return {wordAt(b, 0x00), wordAt(b, 0x04), wordAt(b, 0x0C), wordAt(b, 0x10),
          wordAt(b, 0x14), wordAt(b, 0x34), wordAt(b, 0x48)};
}

t_rammgr decodeRamMgr(const Bytes& b) {
  t_rammgr r;
  for (size_t i = 0; i < r.word.size(); ++i) r.word[i] = wordAt(b, 4 * i);
  return r;
}

std::vector<t_heapCaller> decodeHeapCallers(const Bytes& b) {
  std::vector<t_heapCaller> out;
  for (size_t i = 0; i < kHeapCallersMax; ++i) {
    size_t last = 0x400 + 4 * i + 4;
    if (last > b.size()) break;
    uint32_t addr = wordAt(b, 4 * i);
    if (addr == 0) break;
    out.push_back({addr, wordAt(b, 0x200 + 4 * i), wordAt(b, 0x400 + 4 * i)});
  }
  return out;
}

uint32_t physPage(uint32_t entryLo) {
  if ((entryLo & kValid) == 0) return 0;
  return ((entryLo & 0x3FFFC0) << 6) | 0x80000000u;
}

std::string accessText(uint32_t entryLo) {
  std::string s = (entryLo & 0x38) == 0x10 ? "U" : "C";
  s += (entryLo & 4) ? "W" : "R";
  if (entryLo & 1) s += "G";
  return s;
}

uint32_t pageSizeKb(uint32_t pageMask) {
  switch (pageMask) {
    case 0x6000: return 16;
    case 0x1E000: return 64;
    case 0x7E000: return 256;
    case 0x1FE000: return 1024;
    case 0x7FE000: return 4096;
    default: return 4;
  }
}

const char* regionTypeName(uint32_t type) {
  static const char* const kNames[] = {"inval", "text", "data",  "stack", "share",
                                       "drvr",  "mmio", "dbTxt", "dbDat", "shLib"};
  // A type the table does not know is shown as such, never read from beyond it.
  return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "?";
}

}  // namespace memq
