// memq's readers of kernel data on any answers: every report, with the kernel's
// answers taken from the input in the order the report asks for them. The input is a
// selector byte (the report), an address and a size (big-endian u32 each) and an
// entry number byte, then the answers, each a 2-byte big-endian length and its bytes.
// A size query is answered with the next answer's length, the read after it with the
// answer; a buffer smaller than the answer gets what fits and ENOMEM, as the kernel
// does. Past the last answer every call fails.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kdata.h"
#include "plat/be.h"
#include "ram.h"
#include "vm.h"

namespace {

struct Answers {
  std::vector<std::pair<const uint8_t*, size_t>> list;
  size_t next = 0;
} g_answers;

int fakeSysctl(const int*, unsigned, void* oldp, size_t* oldlenp, const void* newp, size_t) {
  if (newp != nullptr) return 0;  // a TLB write: taken
  if (g_answers.next >= g_answers.list.size() || oldlenp == nullptr) {
    errno = ENOENT;
    return -1;
  }
  auto [data, len] = g_answers.list[g_answers.next];
  if (oldp == nullptr) {
    *oldlenp = len;
    return 0;
  }
  ++g_answers.next;
  size_t n = len < *oldlenp ? len : *oldlenp;
  std::memcpy(oldp, data, n);
  *oldlenp = n;
  if (n < len) {
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* quiet = std::freopen("/dev/null", "w", stdout);
  // The tool's messages go nowhere; the sanitizers' reports still reach stderr.
  static FILE* drop = std::fopen("/dev/null", "w");
  (void)quiet;
  memq::setMessages(drop);
  if (size < 10) return 0;
  int report = data[0] % 14;
  uint32_t addr = plat::getBe32(data + 1);
  int32_t len = static_cast<int32_t>(plat::getBe32(data + 5));
  int index = data[9];
  g_answers = {};
  for (size_t at = 10; at + 2 <= size;) {
    size_t n = plat::getBe16(data + at);
    at += 2;
    if (n > size - at) n = size - at;
    g_answers.list.push_back({data + at, n});
    at += n;
  }
  memq::setSysctl(fakeSysctl);
  switch (report) {
    case 0: memq::dumpTlb(); break;
    case 1: memq::listKernelRegions(); break;
    case 2: memq::showProcessRegions(7); break;
    case 3: memq::listPageTable(7); break;
    case 4: memq::setPageEntry(7, index); break;
    case 5: memq::dumpVirtual(7, addr, len); break;
    case 6: memq::dumpPhysical(7, addr, len); break;
    case 7: memq::comparePids(7, 8, addr, len); break;
    case 8: memq::compareVirtPhys(7, addr, len); break;
    case 9: memq::memReport(); break;
    case 10: memq::heapReport(); break;
    case 11: memq::abrkReport(); break;
    case 12: memq::heapByCaller(nullptr); break;
    case 13: {
      // The first answer is a map file, the second the heap table it names.
      if (g_answers.list.size() < 2) break;
      auto [text, textLen] = g_answers.list[0];
      memq::Bytes table(g_answers.list[1].first, g_answers.list[1].first + g_answers.list[1].second);
      std::vector<uint8_t> copy(text, text + textLen);
      FILE* map = ::fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "r");
      if (map == nullptr) break;
      std::vector<std::string> names;
      memq::nameCallers(map, memq::decodeHeapCallers(table), &names);
      std::fclose(map);
      break;
    }
  }
  std::fflush(stdout);
  return 0;
}
