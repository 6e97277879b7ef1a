// fabx: reads, edits and rewrites the manufacturing record. Options select operations
// (bits, run from the lowest upward); edits come from option values or a platform
// definition file that may also name key files.
#pragma once
#include <cstdint>
#include <string>

#include "zel/fabxinfo.h"

namespace fabx {

constexpr const char* kVersion = "2.0 (2.1)";
constexpr const char* kOptions = "2cI:i:f:F:m:M:rks:";

constexpr uint32_t OP_FEATURE = 0x0001;
constexpr uint32_t OP_PLATFORM = 0x0002;
constexpr uint32_t OP_MAC = 0x0004;
constexpr uint32_t OP_MODEL = 0x0008;
constexpr uint32_t OP_SERIAL = 0x0010;
constexpr uint32_t OP_KEYREM = 0x0020;
constexpr uint32_t OP_VERSION = 0x0040;
constexpr uint32_t OP_COMPARE = 0x2000;
constexpr uint32_t OP_WRITE = 0x4000;
constexpr uint32_t OP_KEYS = 0x8000;

// The option values the steps use, cut as the tool has always kept them.
struct Run {
  uint32_t ops = 0;
  uint32_t feature = 0;
  std::string platFile;  // a name of more than 127 characters is refused, never cut
  std::string mac;       // first 15
  std::string model;     // first 19
  std::string serial;    // first 19
  int version = 0;
  int versionLow = 1;
  int versionHigh = 99;
  bool root = false;
};

// Parses the command line into run (root flag set by the caller). Returns -1 to go on,
// else the exit status after the usage was printed.
int parseOptions(int argc, char** argv, Run& run);
void usage();

// Runs the selected operations; the exit status.
int runOperations(Run& run);

int rootOnly(const Run& run, const char* op);
int setFeatureBits(Run& run, zel::t_fabxInfo& rec);
int setMac(Run& run, zel::t_fabxInfo& rec);
int setModel(Run& run, zel::t_fabxInfo& rec);
int setSerial(Run& run, zel::t_fabxInfo& rec);
int keyRem(Run& run, zel::t_fabxInfo& rec);
int setVersionId(Run& run, zel::t_fabxInfo& rec);
// 0 and out filled when the first 12 characters are hex digits, else -1.
int parseMac(const char* text, uint8_t out[6]);
int readPlatformFile(Run& run, zel::t_fabxInfo& rec);
int readKeyFile(int32_t* len, uint8_t* area, const char* file);

}  // namespace fabx
