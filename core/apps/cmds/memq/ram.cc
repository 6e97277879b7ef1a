#include "ram.h"

#include <cerrno>
#include <cstring>

#include "plat/root.h"
#include "vm.h"
#include "zel/mapfile.h"

namespace memq {
namespace {

constexpr uint32_t kRamBase = 0x80000000;
constexpr uint32_t kEmulatorBase = 0x80001000;
constexpr uint32_t kVectorTables = 4096;
// The map's lines are read into a buffer of this many characters; a longer line is
// passed over whole.
constexpr size_t kMapLineMax = 126;
constexpr size_t kCallerNameMax = 63;

void line(const char* format, uint32_t amount) { std::printf(format, amount, formatThousands(amount)); }
void line(const char* format, uint32_t amount, uint32_t count) {
  std::printf(format, amount, formatThousands(amount), static_cast<int32_t>(count));
}

}  // namespace

const char* formatThousands(uint32_t value) {
  static char buf[16];
  uint32_t g = value / 1000000000, rest = value % 1000000000;
  uint32_t m = rest / 1000000, k = rest / 1000 % 1000, r = rest % 1000;
  if (g != 0) std::snprintf(buf, sizeof buf, "%u,%03u,%03u,%03u", g, m, k, r);
  else if (m != 0) std::snprintf(buf, sizeof buf, "%u,%03u,%03u", m, k, r);
  else if (k != 0) std::snprintf(buf, sizeof buf, "%u,%03u", k, r);
  else std::snprintf(buf, sizeof buf, "%u", r);
  return buf;
}

bool getRamMgr(t_rammgr* out) {
  Bytes b;
  if (!fetchFixed({CTL_VM, VM_RAMMGR}, kRamMgrSize, kRamMgrNeed, &b)) {
    std::fprintf(messages(), "memq: failed to get ZEL rammgr structure\n");
    return false;
  }
  *out = decodeRamMgr(b);
  return true;
}

int memReport() {
  t_rammgr r;
  if (!getRamMgr(&r)) return kStatusKernel;
  uint32_t managed = r.R(0x00), heap = r.R(0x04), paged = r.R(0x08), free = r.R(0x0C);
  uint32_t dataEnd = r.R(0x10), stacks = r.R(0x1C), dsp = r.R(0x20), text = r.R(0x24);
  uint32_t apps = r.R(0x28), data = r.R(0x2C), ramEnd = r.R(0x30);
  uint32_t total = ramEnd - kRamBase;
  line("%08X = Total RAM (%s bytes)\n", total);
  line("   %08X = Managed Memory (%s bytes)\n", managed);
  line("      %08X = Unallocated (free) Memory (%s bytes)\n", free);
  line("      %08X = Kernel Heap (%s bytes)\n", heap);
  line("      %08X = Virtual Paged Memory (%s bytes)\n", paged);
  line("   %08X = Unmanaged Memory (%s bytes)\n", total - managed);
  line("      %08X = Thread Kernel Stacks (%s bytes)\n", ramEnd - stacks);
  line("      %08X = Core Apps; DHCP, PCD, TFTP, DNS... (%s bytes)\n", data - apps);
  line("      %08X = ZEL Kernel Data Size (%s bytes)\n", dataEnd - data);
  line("      %08X = ZEL Kernel Text Size (%s bytes)\n", apps - text);
  line("      %08X = DSP Memory (%s bytes)\n", text - dsp);
  line("      %08X = Emulator Workspace (%s bytes)\n", dsp - kEmulatorBase);
  line("      %08X = Vector Tables (%s bytes)\n", kVectorTables);
  return 0;
}

int heapReport() {
  t_rammgr rm;
  if (!getRamMgr(&rm)) return kStatusKernel;
  auto R = [&](size_t off) { return rm.R(off); };
  line("%08X = Total Kernel Heap (%s bytes)\n", R(0x04));
  line("   %08X = Socket Structures (%s bytes for %d sockets)\n", R(0x34) * R(0x38), R(0x34));
  line("   %08X = Protocol Blocks (%s bytes for %d blocks)\n",
       R(0x3C) * R(0x40) + R(0x44) + R(0x48) * R(0x4C) + (R(0x50) + R(0x54) + R(0x58)) * R(0x5C) +
           (R(0x60) + R(0x64)) * R(0x68),
       R(0x3C) + R(0x48) + R(0x50) + R(0x54) + R(0x58));
  line("   %08X = Mbufs/Mcls (network buffers) (%s bytes for %d buffers)\n",
       R(0x6C) * R(0x70) + R(0x74) * R(0x78), R(0x6C) + R(0x74));
  line("   %08X = Driver Memory (%s bytes)\n", R(0x7C));
  line("   %08X = Sleep Objects (%s bytes for %d objects)\n", R(0x80) * R(0x84), R(0x80));
  line("   %08X = Shared Mem Structures (%s bytes for %d objects)\n", R(0x88) * R(0x8C), R(0x88));
  line("   %08X = Semaphore Objects (%s bytes for %d objects)\n", R(0x90) * R(0x94), R(0x90));
  line("   %08X = TTY/PTY devices (%s bytes for %d devices)\n", R(0x98) * R(0x9C) + R(0xA0) * R(0xA4),
       R(0x98) + R(0xA0));
  line("   %08X = Filesystem (%s bytes)\n", R(0xB8));
  line("   %08X = Free Heap List (%s bytes for %d blocks)\n", R(0xA8), R(0xAC) + R(0xB0) + R(0xB4));
  return 0;
}

int abrkReport() {
  t_rammgr r;
  if (!getRamMgr(&r)) return kStatusKernel;
  line("%08X = Total Virtual/Paged Memory (%s bytes)\n", r.R(0x08));
  line("   %08X = Managed Memory (%s bytes)\n", r.R(0x00));
  return 0;
}

bool nameCallers(FILE* map, const std::vector<t_heapCaller>& callers, std::vector<std::string>* out) {
  std::vector<std::string>& names = *out;
  names.assign(callers.size(), "notFound");
  size_t left = callers.size();
  zel::MapReader reader(map, kMapLineMax, 2);
  zel::t_mapSym prev, sym;
  bool havePrev = false;
  while (left > 0 && reader.next(&sym)) {
    if (havePrev) {
      for (size_t i = 0; i < callers.size(); ++i) {
        uint32_t c = callers[i].addr;
        if (prev.addr < c && c < sym.addr && names[i] == "notFound") {
          names[i] = prev.name.substr(0, kCallerNameMax);
          --left;
        }
      }
    }
    prev = sym;
    havePrev = true;
  }
  return !reader.failed();
}

int heapByCaller(const char* mapPath) {
  Bytes b;
  if (!fetchFixed({CTL_VM, VM_HEAPCALLERS}, kHeapCallersSize, 0, &b))
    return kernelFailed({CTL_VM, VM_HEAPCALLERS});
  std::vector<t_heapCaller> callers = decodeHeapCallers(b);
  std::vector<std::string> names;
  bool named = false;
  if (FILE* map = mapPath ? std::fopen(plat::path(mapPath).c_str(), "re") : nullptr) {
    // A map that cannot be read through counts as none: no names from half a map.
    named = nameCallers(map, callers, &names);
    std::fclose(map);
  }
  if (!named) std::printf("\tNo mapfile given; will show addr only.\n");
  uint32_t bytes = 0, objects = 0;
  for (size_t i = 0; i < callers.size(); ++i) {
    const t_heapCaller& c = callers[i];
    if (named)
      std::printf("   %08X = %s@%08X (%s bytes for %d objects)\n", c.bytes, names[i].c_str(), c.addr,
                  formatThousands(c.bytes), static_cast<int32_t>(c.objects));
    else
      std::printf("   %08X = @%08X (%s bytes for %d objects)\n", c.bytes, c.addr, formatThousands(c.bytes),
                  static_cast<int32_t>(c.objects));
    bytes += c.bytes;
    objects += c.objects;
  }
  std::printf("Total of %s bytes for %d objects\n", formatThousands(bytes), static_cast<int32_t>(objects));
  return 0;
}

}  // namespace memq
