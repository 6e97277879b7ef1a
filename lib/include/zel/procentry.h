// The phone's process entry and process header.
//
// A program states its built-in name and its main once:
//
//   namespace movrik { int main(int argc, char** argv, char** envp); }
//   ZEL_PROGRAM("movrik", movrik::main)
//
// which defines the program's __progname and the host entry point that runs
// _procEnter, so every program starts and ends the same way.
#pragma once
#include <array>
#include <cstdint>

#include "plat/progname.h"

namespace zel {

// The four words at the start of every program's text.
struct t_procHdr {
  uint32_t startAddr;  // the process entry
  uint32_t textEnd;    // load address plus text size
  uint32_t gpAddr;     // start of the small zero-initialised data (= __BSS_START)
  uint32_t environ;    // __BSS_END: end of the zero-initialised data, rounded up to 16
};

constexpr uint32_t kTextBase = 0x200000;      // load address of the text
constexpr uint32_t kEntryAddr = 0x200010;     // the entry's code follows the header
constexpr uint32_t kEnvironSize = 0x400;      // environment area after __BSS_END
constexpr uint32_t kStackEnd = 0x20FFF000;    // __SP_END

// The header the build writes for a program with this text size and zero-initialised
// data from bssStart up to bssEnd.
t_procHdr procHdrFor(uint32_t textSize, uint32_t bssStart, uint32_t bssEnd);
// The header's 16 bytes, big-endian.
std::array<uint8_t, 16> encodeProcHdr(const t_procHdr& h);
t_procHdr decodeProcHdr(const uint8_t* bytes);

using MainFn = int (*)(int, char**, char**);

// The entry's steps up to main's result: host start-up (the phone root must be
// usable), argc counted from argv, main called with the environment. Returns main's result.
int _procRun(char** argv, char** envp, MainFn main);

// _procRun, then the termination steps and exit with main's result.
[[noreturn]] void _procEnter(char** argv, char** envp, MainFn main);

}  // namespace zel

#define ZEL_PROGRAM(name, mainfn)                                                     \
  namespace zel {                                                                     \
  const char* __progname = name;                                                      \
  }                                                                                   \
  int main(int, char** argv, char** envp) { zel::_procEnter(argv, envp, &(mainfn)); }
