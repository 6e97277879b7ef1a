// The stack sections: the user stack of the older layout and the kernel context area
// of the newer, each printed with the call stacks rebuilt from it.
#include <cerrno>
#include <string>
#include <vector>

#include "names.h"
#include "plat/err.h"
#include "printers.h"

namespace ozk {

Fault printUserStack(Viewer& v, FILE* f, uint32_t size) {
  // The image is the top of the thread's 64 KB stack region; more cannot be a stack.
  if (size > kUserStackRegion) return {Fault::Invalid};
  std::vector<uint8_t> image(size);
  if (Fault e = readData(f, image.data(), size)) return e;
  int64_t at = int64_t{size} - int64_t{kUserStackRegion} + (v.regSp & 0xFFFF);
  if (at < 0 || at >= int64_t{size}) {
    std::puts("\n=====================");
    std::printf("*** Invalid Stack Pointer 0x%X ***\n", v.regSp);
    std::puts("=====================");
    return {};
  }
  banner("Call Stack");
  if (!v.exePathOk) {
    errno = ENAMETOOLONG;
    zel::warn("Cannot open exe file %s", v.exePath.c_str());
    return {};
  }
  Unwinder& u = v.unwinder;
  u.sp = v.regSp;
  u.pc = v.regPc;
  u.ra = v.regRa;
  u.unwindStack(image.data(), static_cast<size_t>(at), size, v.exePath);
  u.printFrames();
  return {};
}

Fault printContextArea(Viewer& v, FILE* f, uint32_t size, uint32_t index, uint32_t pUcontext) {
  OZK_CHECK(size == CXT_AREA_SIZE, "size == CXT_AREA_SIZE");
  uint8_t area[CXT_AREA_SIZE];
  if (Fault e = readData(f, area, sizeof area)) return e;
  // The at-fault context must be a whole record of the area.
  if (index >= kContextsMax) return {Fault::Invalid};
  uint32_t areaAddr = pUcontext & ~0xFFFu;

  banner("Context Registers");
  std::printf("   pUcontext @core = %.8x\n\n", pUcontext);
  std::vector<t_context> cxt;
  std::string row;
  for (uint32_t i = 0; i <= index; ++i) {
    const t_context& c = cxt.emplace_back(decodeContext(area + kContextSize * i));
    uint32_t type = c.type > 4 ? 0 : c.type;
    row += contextTypeName(type);
    row += "  ";
    if (type != 1 && type != 2)
      v.kernelContexts.push_back({i, areaAddr + static_cast<uint32_t>(kContextSize) * i,
                                  c.pc, c.reg[R_RA], c.reg[R_SP]});
    if (type == 0) break;
  }
  std::printf("   type = %s\n", row.c_str());
  char cell[16];
  row.clear();
  for (size_t i = 0; i < cxt.size(); ++i) {
    std::snprintf(cell, sizeof cell, "%.8X  ", areaAddr + static_cast<uint32_t>(kContextSize * i));
    row += cell;
  }
  std::printf("context = %s\n", row.c_str());
  auto regRow = [&](const char* name, auto value) {
    std::string r;
    for (const t_context& c : cxt) {
      std::snprintf(cell, sizeof cell, "%.8x  ", value(c));
      r += cell;
    }
    std::printf("     %s = %s\n", name, r.c_str());
  };
  for (int i = 0; i < kRegCount; ++i) regRow(kRegNames[i], [i](const t_context& c) { return c.reg[i]; });
  regRow("pc", [](const t_context& c) { return c.pc; });
  regRow("SR", [](const t_context& c) { return c.sr; });
  printKernelStacks(v, area, areaAddr);
  return {};
}

void printKernelStacks(Viewer& v, const uint8_t* area, uint32_t areaAddr) {
  banner("Kernel Call Stacks");
  uint64_t areaEnd = uint64_t{areaAddr} + CXT_AREA_SIZE;
  size_t end = CXT_AREA_SIZE;  // each context's stack runs up to the one before it
  for (const KernelContext& k : v.kernelContexts) {
    std::printf("\n*** context=%8X ***\n", k.addr);
    if (k.sp > areaEnd || k.sp < uint64_t{k.addr} + kContextSize) {
      std::printf("*** Invalid Stack Pointer 0x%X ***\n", k.sp);
      return;
    }
    size_t start = k.sp - areaAddr;
    Unwinder& u = v.unwinder;
    u.sp = k.sp;
    u.pc = k.pc;
    u.ra = k.ra;
    u.unwindStack(area, start, end, kKernelProgram);
    u.printFrames();
    end = start;
  }
}

}  // namespace ozk
