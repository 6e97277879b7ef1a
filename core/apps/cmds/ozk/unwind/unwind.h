// Call stacks rebuilt without debug information: each function's frame size and the
// stack slot of its saved return address come from a scan of its MIPS prologue, in the
// crashed program's executable, in the kernel's text or in the shared C library, and
// functions are named from a linker map file when one is given.
//
// One Unwinder serves a whole run: the map file is read and the kernel text fetched at
// most once, and the symbols live as long as it does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ozk {

struct t_funcSym {
  bool scanned = false;
  uint32_t start = 0;
  uint32_t raSaveAddr = 0;  // address of the instruction that saves ra, 0 = none found
  uint32_t end = 0;         // first address after the function (map symbols only)
  std::string module;
  std::string name;
  uint32_t frameSize = 0;
  uint32_t raOffset = 0;    // offset of the saved ra from sp, 0 = none found
};

struct t_stackFrame {
  uint32_t pc;
  size_t pos;  // where the frame's sp lies in the stack image
  const t_funcSym* sym;
};

// Where an unwinding reads code: the text's place in a file and the address it has.
struct CodeSource {
  int fd = -1;
  uint64_t textOffset = 0;
  uint32_t base = 0;
  uint64_t textSize = 0;
  uint64_t textEnd = 0;
};

constexpr uint32_t kProgramBase = 0x200000;
constexpr uint32_t kKernelBase = 0x80060120;
constexpr uint32_t kShlibBase = 0x40000000;
constexpr uint32_t kStackEndMark = 0xCDCDCDCD;  // pc of a frame past the outermost one
constexpr const char* kKernelProgram = "zel";
constexpr const char* kKernelTextPath = "/tmp/zel.text";
// On the host, the text of the shared C library as mapped at 0x40000000 in every
// process (host/ of the root): the viewer's own mapping is not the phone's library.
constexpr const char* kShlibTextFile = "libc.text";
constexpr size_t kMapPathMax = 127;

class Unwinder {
 public:
  // mapPath empty: no map file was given.
  Unwinder(bool debug, std::string mapPath);
  ~Unwinder();
  Unwinder(const Unwinder&) = delete;
  Unwinder& operator=(const Unwinder&) = delete;

  // The current registers, set before each unwinding and advanced frame by frame.
  uint32_t sp = 0, pc = 0, ra = 0;

  // Walks the stack image buf[start, end), start being where sp points, against the
  // code of program (a phone path, or "zel" for the kernel), and puts the frames found
  // on the frame list.
  void unwindStack(const uint8_t* buf, size_t start, size_t end, const std::string& program);

  // Prints the frames, the outermost caller found first, and empties the list.
  void printFrames();
  size_t frameCount() const { return frames_.size(); }

  // Whether a map is loaded; reads it on the first call only. textEnd ends the last
  // symbol when the map names no end of its own.
  bool loadMapFile(uint64_t textEnd);

 private:
  enum Type { kInval = 0, kA = 1, kB = 2, kC = 3, kD = 4, kCorrupt = 5 };

  bool openProgram(const std::string& program, CodeSource* src);
  bool openKernel(CodeSource* src);
  bool openShlib(CodeSource* src);
  t_funcSym* findSymbol(const t_stackFrame& f);
  int resolveMap(t_stackFrame& f, const CodeSource& src, const uint8_t* buf, size_t end);
  int resolveScan(t_stackFrame& f, const CodeSource& src, const char* module, const char* name,
                  const uint8_t* buf, size_t end);
  int classify(const t_funcSym& s, const uint8_t* buf, size_t pos, size_t end);
  void debug(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  bool debug_;
  std::string mapPath_;
  bool mapTried_ = false;
  bool mapLoaded_ = false;
  bool mapHasEnd_ = false;
  uint32_t mapEnd_ = 0;
  bool kernelFetched_ = false;
  int kernelFd_ = -1;
  uint64_t kernelSize_ = 0;
  bool shlibTried_ = false;
  int shlibFd_ = -1;
  int funcCount_ = 0;
  std::deque<t_funcSym> syms_;        // creation order; addresses stay put as it grows
  std::vector<t_stackFrame> frames_;  // in the order found
};

// The prologue patterns. scanWord examines the word at addr for a scan from pc: true
// when it marks the function's start.
bool scanWord(t_funcSym& s, uint32_t word, uint32_t addr, uint32_t pc);

// Finds the text of an executable: a ZEL image, else an ELF32 big-endian executable.
// False when it is neither (or its headers cannot be read).
bool findProgramText(int fd, bool debug, uint64_t* offset, uint64_t* size);

// Copies the kernel's text into fd a page at a time through sysctl {4, 0x36, offset}:
// 0 with the text's size, or -1 after a warning.
int fetchKernelText(int fd, uint64_t* size);
constexpr size_t kKernelTextMax = 64u << 20;  // no phone kernel's text comes near this

}  // namespace ozk
