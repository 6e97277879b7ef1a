// Reading one core file in file order, either layout, and printing every section.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "records.h"
#include "unwind.h"

namespace ozk {

constexpr const char* kVersion = "2.0 (1.2)";
constexpr size_t kCorePathMax = 127;
constexpr size_t kExePathMax = 63;

struct KernelContext {
  uint32_t index;
  uint32_t addr;  // kernel address of the context record
  uint32_t pc, ra, sp;
};

// The state of one run, kept across the core files the chooser shows.
struct Viewer {
  Viewer(bool debug, std::string mapPath) : unwinder(debug, std::move(mapPath)) {}

  Unwinder unwinder;
  // The executable of the last process entry read, and whether it fit (63 characters).
  std::string exePath;
  bool exePathOk = true;
  // Start registers of the user stack, from the CPU registers section of this file.
  uint32_t regSp = 0, regPc = 0, regRa = 0;
  // This file's kernel contexts, in index order.
  std::vector<KernelContext> kernelContexts;
};

// Why a core file cannot be read on; the run ends with it (exit status 1).
struct Fault {
  enum Kind { None, Invalid, Incompatible, Assert };
  Kind kind = None;
  const char* check = nullptr;  // the failed record check, for Assert
  int line = 0;
  explicit operator bool() const { return kind != None; }
};

// A record check: a failure ends the file's reading with the check's text (the size
// of a record as the file lays it out, not as this program holds it).
#define OZK_CHECK(cond, text)                                                 \
  do {                                                                        \
    if (!(cond)) return ::ozk::Fault{::ozk::Fault::Assert, text, __LINE__};   \
  } while (0)

// Reads size bytes of a section's data; a short read fails the check "len == size".
Fault readData(FILE* f, uint8_t* buf, size_t size);

// Prints the core file open at f from its first byte. Every value is checked before
// use, so a damaged file gives a Fault, never a read past what it holds.
Fault readCore(Viewer& v, FILE* f);

// Opens, identifies and prints one core file (a phone path). A fault is reported in
// the err form and ends the process with status 1; otherwise the result is 0.
int viewCoreFile(Viewer& v, const std::string& path);

// Reports a fault as the err form or the assertion line.
void reportFault(const Fault& fault);

// The banner that opens every block: an empty line, a rule, the title, a rule.
void banner(const char* title);

}  // namespace ozk
