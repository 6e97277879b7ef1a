#include "reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "names.h"
#include "plat/be.h"
#include "plat/err.h"
#include "plat/proc.h"
#include "plat/root.h"
#include "printers.h"

namespace ozk {
namespace {

// The source name the assertion lines carry.
constexpr const char* kAssertFile = ".ozk.c";

// Reads the descriptors and dispatches each section. A file that ends before its
// section count is damaged; only the trace text, which runs to the end of the file,
// may take the rest of it.
Fault readSections(Viewer& v, FILE* f, const t_coreHdr& h, bool newer) {
  // The low 12 bits of pUcontext are the record's offset in the 4096-byte context area. Offset
  // 0x118 is 280, and 280 / 140 gives index 2. Offsets from 4060 up give 29, which
  // printContextArea refuses as not a whole record.
  uint32_t index = (h.pUcontext & 0xFFF) / kContextSize;
  // A zero or negative section count reads nothing and is no fault.
  for (int32_t i = 0; i < h.nsections; ++i) {
    uint8_t d[kCoreScnSize];
    if (std::fread(d, 1, sizeof d, f) != sizeof d) return {Fault::Invalid};
    t_coreScn s = decodeCoreScn(d);
    Fault e;
    switch (s.type) {
      case CORE_UA_ENTRY:
        e = printProcessEntry(v, f, s.size);
        break;
      case CORE_THD_ENTRY:
        e = printThreadEntry(f, s.size);
        break;
      case CORE_SYSLOG:
        e = printSyslogSection(f, s.size);
        if (!e && s.size != 0) return {};  // the file is read to its end
        break;
      case CORE_CPU_REGS:
        if (newer) return {Fault::Incompatible};
        e = printCpuRegisters(v, f, s.size);
        break;
      case CORE_USER_STACK:
        if (newer) return {Fault::Incompatible};
        e = printUserStack(v, f, s.size);
        break;
      case CORE_CXT_AREA:
        if (!newer) return {Fault::Incompatible};
        e = printContextArea(v, f, s.size, index, h.pUcontext);
        break;
      case CORE_IGNORED:
        if (!newer) return {Fault::Incompatible};
        break;  // only its descriptor is read
      default:
        return {Fault::Incompatible};
    }
    // Stops at the first fault; sections printed before it stay on the output.
    if (e) return e;
  }
  return {};
}

Fault printOldCore(Viewer& v, FILE* f) {
  uint8_t b[kOldHdrSize];
  if (std::fread(b, 1, sizeof b, f) != sizeof b) return {Fault::Invalid};
  t_coreHdr h = decodeCoreHdr(b, sizeof b);
  // Descriptors are read as fixed 12-byte records, so a header that states other sizes is refused
  // before the first one is read.
  if (h.hdrSize != kOldHdrSize || h.scnSize != kCoreScnSize) return {Fault::Incompatible};
  return readSections(v, f, h, false);
}

Fault printCoreHeader(Viewer& v, FILE* f) {
  uint8_t b[kNewHdrSize];
  if (std::fread(b, 1, sizeof b, f) != sizeof b) return {Fault::Invalid};
  t_coreHdr h = decodeCoreHdr(b, sizeof b);
  if (h.hdrSize != kNewHdrSize || h.scnSize != kCoreScnSize) return {Fault::Incompatible};
  std::puts("\n=====================");
  std::printf("Core of ZEL %d.%d (%d.%d)\n", h.version[0], h.version[1], h.version[2],
              h.version[3]);
  std::printf("Kernel reboot cause -> %s\n", rebootCauseName(h.rebootCause).c_str());
  if (h.trapCode != 0) std::printf("Trap code -> 0x%X\n", h.trapCode);
  std::printf("Kernel reboot time: %s",
              h.rebootTime != 0 ? ctimeText(h.rebootTime).c_str() : "unknown\n");
  std::puts("=====================");
  return readSections(v, f, h, true);
}

}  // namespace

void banner(const char* title) {
  std::puts("\n=====================");
  std::puts(title);
  std::puts("=====================");
}

// buf must have room for size bytes. A size of 0 passes, since fread then returns 0.
Fault readData(FILE* f, uint8_t* buf, size_t size) {
  size_t len = std::fread(buf, 1, size, f);
  OZK_CHECK(len == size, "len == size");
  return {};
}

Fault readCore(Viewer& v, FILE* f) {
  // One Viewer serves several files when the chooser is used. Without this reset, a stack section
  // with no register section before it would start from the previous file's registers.
  v.kernelContexts.clear();
  v.regSp = v.regPc = v.regRa = 0;
  uint8_t magic[4];
  if (std::fread(magic, 1, sizeof magic, f) != sizeof magic) return {Fault::Invalid};
  // The magic is also the header's first field, and the layout functions read the header whole, so
  // reading starts again at byte 0.
  std::rewind(f);
  uint32_t word = plat::getBe32(magic);
  if (word == CORE_MAGIC_OLD) return printOldCore(v, f);
  if (word == CORE_MAGIC_NEW) return printCoreHeader(v, f);
  return {Fault::Invalid};
}

void reportFault(const Fault& fault) {
  // Pushes out the sections printed so far, so that they come before the message on stderr when
  // both go to the same place.
  std::fflush(stdout);
  switch (fault.kind) {
    case Fault::Assert:
      std::fprintf(stderr, "Pid %d failed assert(%s): file %s, line = %d\n\r",
                   static_cast<int>(plat::getpid()), fault.check, kAssertFile, fault.line);
      break;
    case Fault::Incompatible:
      errno = 0;
      zel::warn("Incompatible with kernel version");
      break;
    default:
      errno = 0;
      zel::warn("Invalid corefile");
      break;
  }
}

int viewCoreFile(Viewer& v, const std::string& path) {
  FILE* f = nullptr;
  if (path.size() > kCorePathMax)
    errno = ENAMETOOLONG;  // never cut into the name of another file
  else
    f = std::fopen(plat::path(path).c_str(), "rbe");
  // A folder opens for reading here, but it cannot be read as a core file.
  struct stat st;
  if (f != nullptr && ::fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    f = nullptr;
    errno = EISDIR;
  }
  if (f == nullptr) zel::err(1, "Cannot open %s", path.c_str());
  std::printf("%s: Interpreting core file %s\n", zel::__progname, path.c_str());
  Fault fault = readCore(v, f);
  std::fclose(f);
  if (fault) {
    reportFault(fault);
    std::exit(1);
  }
  banner("End of Core Dump");
  return 0;
}

}  // namespace ozk
