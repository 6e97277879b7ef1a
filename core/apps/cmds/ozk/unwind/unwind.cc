/*
 * Rebuilds a call stack from a stack image and the pc, sp and ra members, reading MIPS
 * instructions to learn how far each frame reaches and where its return address was saved.
 * unwindStack chooses the code to read, then on each pass ties pc to a symbol, classifies the
 * frame and moves pos, sp and pc on to the caller. With a map loaded, program and kernel symbols
 * come from it and are scanned forward from their start; otherwise a new symbol is made and the
 * scan runs backward from pc. Frames point into syms_ or at the constants below, and printFrames
 * later consumes them.
 */
#include "unwind.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/be.h"
#include "plat/err.h"
#include "plat/root.h"
#include "plat/signals.h"
#include "zel/mapfile.h"

namespace ozk {
namespace {

// Frames that cannot be resolved; never scanned.
const t_funcSym kScanError = {false, 0, 0, 0, "scan", "error", 0, 0};
// start is 0 in these entries, so printFrames shows the whole pc as the offset.
const t_funcSym kNonResident = {false, 0, 0, 0, "JIT/dll", "non-resident", 0, 0};
const t_funcSym kInvalidFrame = {false, 0, 0, 0, "invalid", "frame", 0, 0};

constexpr uint32_t kShlibLow = 0x40000001, kShlibHigh = 0x400FFFFF;
constexpr uint32_t kJitLow = 0x08000001, kJitHigh = 0x0BFFFFFF;
constexpr size_t kMapLineMax = 254;

constexpr uint32_t OP_ADDIU_SP = 0x27BD;  // addiu sp, sp, imm
constexpr uint32_t OP_SW_RA = 0xAFBF;     // sw ra, off(sp)
constexpr uint32_t JR_RA = 0x03E00008;

// kCorrupt (5) lies outside the table and prints as "inval", like kInval.
const char* typeName(int type) {
  static const char* const names[] = {"inval", "A", "B", "C", "D"};
  return type >= 0 && type <= 4 ? names[type] : names[0];
}

// The code word at a file offset; false past either end of the file.
bool codeWord(int fd, int64_t off, uint32_t* word) {
  if (off < 0) return false;
  uint8_t b[4];
  ssize_t n;
  do {
    n = ::pread(fd, b, sizeof b, static_cast<off_t>(off));
  } while (n < 0 && errno == EINTR);
  // A short read at the end of the file counts as no word, so scans stop there.
  if (n != 4) return false;
  *word = plat::getBe32(b);
  return true;
}

// The kernel text's copy lies in a folder every user writes: it is never opened through
// a symbolic link, nor emptied while it is a second name of another file or belongs to
// someone else. The descriptor, or -1 with errno.
int openKernelCopy() {
  // Opened without O_TRUNC: the file is emptied only after the checks on the open descriptor pass.
  int fd = ::open(plat::path(kKernelTextPath).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                  0600);
  if (fd < 0) return -1;
  struct stat st;
  int e = 0;
  if (::fstat(fd, &st) != 0)
    e = errno;
  else if (!S_ISREG(st.st_mode))
    e = EINVAL;
  else if (st.st_nlink != 1)
    e = EMLINK;
  else if (st.st_uid != ::geteuid())
    e = EPERM;
  else if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0)
    e = errno;
  if (e != 0) {
    ::close(fd);
    // close may change errno, so the saved value is put back after it.
    errno = e;
    return -1;
  }
  return fd;
}

void unexpected() { std::printf("\tStack corrupted or pgm jumped to untraceable address!\n"); }

}  // namespace

// Meant for a scan that walks down from pc. A save of ra does not end the scan, so when several
// are met the one at the lowest address stays recorded. Reaching jr ra means the previous
// function's return was met before any allocation, which leaves frameSize at 0.
bool scanWord(t_funcSym& s, uint32_t word, uint32_t addr, uint32_t pc) {
  uint32_t op = word >> 16;
  // Only a negative immediate allocates a frame: the epilogue's positive one frees it.
  if (op == OP_ADDIU_SP && (word & 0x8000) != 0 && pc - addr > 4) {
    // The immediate is a negative 16-bit number: 0x27BDFFE0 has low half 0xFFE0, and 0x10000 -
    // 0xFFE0 gives a frame of 0x20 bytes.
    s.frameSize = 0x10000 - (word & 0xFFFF);
    s.start = addr;
    return true;
  }
  if (op == OP_SW_RA) {
    s.raOffset = word & 0xFFFF;
    s.raSaveAddr = addr;
    return false;
  }
  if (word == JR_RA) {
    s.start = addr + 4;
    return true;
  }
  return false;
}

Unwinder::Unwinder(bool debug, std::string mapPath) : debug_(debug), mapPath_(std::move(mapPath)) {}

Unwinder::~Unwinder() {
  if (kernelFd_ >= 0) ::close(kernelFd_);
  if (shlibFd_ >= 0) ::close(shlibFd_);
}

void Unwinder::debug(const char* fmt, ...) {
  if (!debug_) return;
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
}

// On success the descriptor passes to the caller, and unwindStack closes it after the walk; on
// failure it is already closed here.
bool Unwinder::openProgram(const std::string& program, CodeSource* src) {
  int fd = ::open(plat::path(program).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    zel::warn("Cannot open exe file %s", program.c_str());
    return false;
  }
  debug("Scanning executable %s for stack frame info...\n", program.c_str());
  src->fd = fd;
  src->base = kProgramBase;
  if (!findProgramText(fd, debug_, &src->textOffset, &src->textSize)) {
    zel::warnx("Unrecognized executable format!");
    ::close(fd);
    return false;
  }
  return true;
}

bool Unwinder::openKernel(CodeSource* src) {
  if (!kernelFetched_) {
    // Others may read the copy: a signal that would end the run waits until it is whole,
    // from the moment it is emptied.
    plat::SignalHold hold;
    if (kernelFd_ < 0) {
      kernelFd_ = openKernelCopy();
      if (kernelFd_ < 0) {
        zel::warn("Cannot open %s", kKernelTextPath);
        return false;
      }
    }
    debug("Loading kernel .text for stack frame info...\n");
    if (fetchKernelText(kernelFd_, &kernelSize_) != 0) return false;
    // Set only after a complete fetch, so a failed one is tried again on the next call with the
    // descriptor already open.
    kernelFetched_ = true;
  }
  src->fd = kernelFd_;
  src->base = kKernelBase;
  src->textOffset = 0;
  src->textSize = kernelSize_;
  return true;
}

bool Unwinder::openShlib(CodeSource* src) {
  if (!shlibTried_) {
    // Set before the open, so a failure is remembered and not retried for each library frame.
    shlibTried_ = true;
    shlibFd_ = ::open(plat::statePath(kShlibTextFile).c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (shlibFd_ < 0) return false;
  src->fd = shlibFd_;
  src->base = kShlibBase;
  src->textOffset = 0;
  return true;
}

bool Unwinder::loadMapFile(uint64_t textEnd) {
  if (mapTried_) return mapLoaded_;
  mapTried_ = true;
  debug("Checking for map file...");
  if (mapPath_.empty()) {
    debug("no map file specified.\n");
    return false;
  }
  FILE* f = nullptr;
  if (mapPath_.size() > kMapPathMax) {
    errno = ENAMETOOLONG;
  } else {
    f = std::fopen(plat::path(mapPath_).c_str(), "re");
  }
  if (f == nullptr) {
    zel::warn("Cannot open map file %s", mapPath_.c_str());
    return false;
  }
  debug("opened mapfile.\n");
  debug("scanning map file for functions...\n");
  zel::MapReader map(f, kMapLineMax, 1);
  zel::t_mapSym m;
  t_funcSym* prev = nullptr;
  while (map.next(&m)) {
    t_funcSym& s = syms_.emplace_back();
    s.module = std::move(m.module);
    s.name = std::move(m.name);
    s.start = m.addr;
    // A symbol ends where the next one in the map starts; the last one gets its end after the
    // loop.
    if (prev) prev->end = m.addr;
    prev = &s;
  }
  if (map.failed()) {
    zel::warn("Cannot read map file %s", mapPath_.c_str());
    std::fclose(f);
    // unwindStack loads the map before it resolves a frame, so only symbols of the partly read map
    // are dropped here and no frame points at them.
    syms_.clear();
    return false;
  }
  std::fclose(f);
  mapHasEnd_ = map.haveTextEnd();
  mapEnd_ = map.textEnd();
  if (prev) prev->end = mapHasEnd_ ? mapEnd_ : static_cast<uint32_t>(std::min<uint64_t>(textEnd, 0xFFFFFFFF));
  mapLoaded_ = true;
  debug("\tfound symbolics on %d functions\n", static_cast<int>(syms_.size()));
  return true;
}

// Takes the first symbol that ends past pc, which relies on the map listing addresses in ascending
// order. Symbols added by resolveScan keep end 0 and so never match.
t_funcSym* Unwinder::findSymbol(const t_stackFrame& f) {
  for (t_funcSym& s : syms_) {
    if (s.end > f.pc) {
      debug("\tSymbolic @%x (sp=%x): %s/%s @%x\n", f.pc, sp, s.module.c_str(), s.name.c_str(),
            s.start);
      return &s;
    }
  }
  debug("\tSymbolic @%x: not found!\n", f.pc);
  return nullptr;
}

// For kA (no frame), kB (no save of ra found) and kC (the save has not run yet at pc) the ra
// member is left alone, since the register still holds the return address. Only kD replaces it,
// from the stack image. With pos 0x100 and raOffset 0x1C the slot is at 0x11C, so end must be at
// least 0x120.
int Unwinder::classify(const t_funcSym& s, const uint8_t* buf, size_t pos, size_t end) {
  if (s.frameSize == 0) return kA;
  if (s.raOffset == 0) return kB;
  if (s.raSaveAddr >= pc) return kC;
  // A frame that reads its ra from the stack must move the walk on, and its ra slot
  // must lie in the image; anything else is a corrupt frame, never a loop or a read
  // past the image.
  size_t at = pos + (s.raOffset & ~3u);
  if ((s.frameSize & ~3u) == 0 || at > end || end - at < 4) return kCorrupt;
  ra = plat::getBe32(buf + at);
  return kD;
}

int Unwinder::resolveMap(t_stackFrame& f, const CodeSource& src, const uint8_t* buf, size_t end) {
  t_funcSym* s = findSymbol(f);
  if (s == nullptr) {
    f.sym = &kScanError;
    return kInval;
  }
  f.sym = s;
  if (!s->scanned) {
    // Forward from the start; below the base there is no text to read.
    for (uint64_t addr = s->start; addr >= src.base && addr < pc; addr += 4) {
      uint32_t w;
      // Address to file offset: with base 0x200000 and textOffset 0x1000, address 0x200040 is read
      // at 0x1040.
      if (!codeWord(src.fd, static_cast<int64_t>(src.textOffset + (addr - src.base)), &w)) break;
      uint32_t a = static_cast<uint32_t>(addr);
      if ((w >> 16) == OP_ADDIU_SP && (w & 0x8000) != 0 && pc - a > 4) {
        s->frameSize = 0x10000 - (w & 0xFFFF);
      } else if ((w >> 16) == OP_SW_RA) {
        s->raOffset = w & 0xFFFF;
        s->raSaveAddr = a;
        break;
      }
    }
    s->scanned = true;
  }
  return classify(*s, buf, f.pos, end);
}

int Unwinder::resolveScan(t_stackFrame& f, const CodeSource& src, const char* module,
                          const char* name, const uint8_t* buf, size_t end) {
  // The deque keeps element addresses stable on growth, so f.sym stays valid as more symbols are
  // added.
  t_funcSym& s = syms_.emplace_back();
  s.module = module;
  s.name = name;
  f.sym = &s;
  // Needs pc above src.base, or the unsigned difference wraps; the range tests in unwindStack
  // ensure it.
  int64_t off = static_cast<int64_t>(src.textOffset + (pc - src.base));
  uint32_t addr = pc;
  uint32_t word;
  while (off > static_cast<int64_t>(src.textOffset) && codeWord(src.fd, off, &word)) {
    if (scanWord(s, word, addr, pc)) break;
    off -= 4;
    addr -= 4;
  }
  return classify(s, buf, f.pos, end);
}

void Unwinder::unwindStack(const uint8_t* buf, size_t start, size_t end,
                           const std::string& program) {
  bool kernel = program == kKernelProgram;
  CodeSource src;
  if (kernel ? !openKernel(&src) : !openProgram(program, &src)) return;
  src.textEnd = src.base + src.textSize;
  // Read before loadMapFile, which sets mapTried_. The map's own end replaces the one from the
  // text size only in the unwinding that loads the map.
  bool firstLoad = !mapTried_;
  if (loadMapFile(src.textEnd) && firstLoad && mapHasEnd_) src.textEnd = mapEnd_;

  size_t pos = start;
  // The list may still hold frames of an earlier unwinding, so the innermost frame is recognised
  // by the count at entry.
  size_t before = frames_.size();
  while (pos < end && pc != kStackEndMark) {
    bool first = frames_.size() == before;
    frames_.push_back({pc, pos, nullptr});
    // This reference lasts only until the next push_back, which may move the vector's elements.
    t_stackFrame& f = frames_.back();
    int type;
    CodeSource shlib;
    if (src.base < pc && pc < src.textEnd) {
      if (mapLoaded_) {
        type = resolveMap(f, src, buf, end);
      } else {
        char name[24];
        std::snprintf(name, sizeof name, "func%d", ++funcCount_);
        type = resolveScan(f, src, "nosymbols", name, buf, end);
      }
    } else if (!kernel && pc >= kShlibLow && pc <= kShlibHigh && openShlib(&shlib)) {
      type = resolveScan(f, shlib, "libcso", "nosymbols", buf, end);
    } else if (!kernel && pc >= kJitLow && pc <= kJitHigh) {
      // There is no code to scan for this range, so the caller cannot be found and the walk ends.
      f.sym = &kNonResident;
      break;
    } else {
      unexpected();
      f.sym = &kInvalidFrame;
      break;
    }
    debug("\t@%x frame_type %s, framesize=%d, offsetaddr=%x, offset=%d, ra=%x\n\n", pc,
          typeName(type), static_cast<int>(f.sym->frameSize), f.sym->raSaveAddr,
          static_cast<int>(f.sym->raOffset), ra);
    if (type == kCorrupt) {
      unexpected();
      f.sym = &kInvalidFrame;
      break;
    }
    // Only the innermost frame may still have its return address in the register; a caller has
    // made a call itself, so it must have saved ra. In the kernel the walk just ends here and the
    // frame keeps its symbol.
    if (!first && type != kD) {
      if (!kernel) {
        std::printf("\tMap file may be out-of-sync with loaded program.\n");
        f.sym = &kInvalidFrame;
      }
      break;
    }
    // A 0x20-byte frame at pos 0x100 puts the caller at 0x120. Frames after the first get here
    // only as kD, which advances pos by at least 4, so the loop must end.
    pos += f.sym->frameSize & ~3u;
    sp += f.sym->frameSize;
    pc = ra;
  }
  // The kernel descriptor belongs to the Unwinder and is reused by later unwindings; the
  // destructor closes it.
  if (!kernel) ::close(src.fd);
  debug("\tfound %d call stack frames.\n", static_cast<int>(frames_.size()));
}

void Unwinder::printFrames() {
  while (!frames_.empty()) {
    const t_stackFrame& f = frames_.back();
    if (f.sym != nullptr)
      std::printf("%8X: %s/%s() + 0x%X\n", f.pc, f.sym->module.c_str(), f.sym->name.c_str(),
                  f.pc - f.sym->start);
    else
      std::printf("%8X\n", f.pc);
    frames_.pop_back();
  }
}

}  // namespace ozk
