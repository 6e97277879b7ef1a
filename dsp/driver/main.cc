// brenvik-sim: runs the DSP loader module's entry points against a simulated board and
// DSP, so that a load can be checked from outside.
//
//   ZEL_ROOT=ROOT brenvik-sim [-k] [-b BASE] [-r OFF=VALUE]... [-o DIR] CALL...
//
// Each run starts from a board whose registers are 0 and a DSP whose memories hold
// 0xDEAD in every word. Standard output is what the entry points print; the driver's
// own messages go to stderr. Exit 0 when every call returned 0 and nothing faulted,
// 1 otherwise, 2 for a usage error (then nothing runs).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "calls.h"
#include "inflate_lib.h"
#include "output.h"
#include "plat/getopt.h"
#include "plat/progname.h"
#include "sim_dsp.h"
#include "zel/procentry.h"

namespace brenviksim {
namespace {

void usage() {
  std::fprintf(stderr,
               "usage: %s [-k] [-b BASE] [-r OFF=VALUE]... [-o DIR] CALL...\n"
               "calls: %s\n"
               "  -k           verify the image container's checksum (inflateCksum = 1)\n"
               "  -b BASE      the mailbox base the DSP program publishes (default 0x3f00)\n"
               "  -r OFF=VALUE a board register as the board left it (offset from the map base)\n"
               "  -o DIR       write int.mem, ext.mem and log there after the last call\n",
               zel::__progname, callSynopsis());
}

int usageError(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", zel::__progname, why.c_str());
  usage();
  return 2;
}

struct Options {
  bool cksum = false;
  uint16_t base = dsp::SimDsp::kDefaultMailbox;
  std::vector<std::pair<uint32_t, uint32_t>> presets;
  std::string out;
};

bool parsePreset(const std::string& text, std::pair<uint32_t, uint32_t>* preset) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  uint32_t off, value;
  if (!parseNumber(text.substr(0, eq), dsp::SimBoard::kImmrSize - 4, &off) || off % 4 != 0) return false;
  if (!parseNumber(text.substr(eq + 1), 0xFFFFFFFF, &value)) return false;
  *preset = {off, value};
  return true;
}

int main(int argc, char** argv, char**) {
  Options opt;
  int c;
  uint32_t n;
  std::pair<uint32_t, uint32_t> preset;
  while ((c = zel::getopt(argc, argv, "hkb:r:o:")) != -1) {
    switch (c) {
      case 'h':
        usage();
        return 0;
      case 'k':
        opt.cksum = true;
        break;
      case 'b':
        if (!parseNumber(zel::optarg, 0xFFFF, &n)) return usageError(std::string("bad mailbox base ") + zel::optarg);
        opt.base = static_cast<uint16_t>(n);
        break;
      case 'r':
        if (!parsePreset(zel::optarg, &preset)) return usageError(std::string("bad register preset ") + zel::optarg);
        opt.presets.push_back(preset);
        break;
      case 'o':
        opt.out = zel::optarg;
        if (opt.out.empty()) return usageError("-o needs a folder");
        break;
      default:
        usage();
        return 2;
    }
  }
  if (zel::optind >= argc) return usageError("no call given");
  std::string why;
  std::vector<Call> calls = parseCalls(argc - zel::optind, argv + zel::optind, &why);
  if (calls.empty()) return usageError(why);

  dsp::EventLog log;
  dsp::SimDsp dsp(log, opt.base);
  dsp::SimBoard board(dsp, log);
  for (const auto& [off, value] : opt.presets) board.preset(off, value);
  dsp::setBus(&board);
  if (opt.cksum) dsp::inflateCksum = 1;

  bool failed = false;
  for (const Call& call : calls)
    if (runCall(call) != 0) failed = true;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror(zel::__progname);
    failed = true;
  }
  if (!opt.out.empty() && writeOutput(opt.out, dsp, log) != 0) failed = true;
  dsp::setBus(nullptr);
  return failed || log.faulted() ? 1 : 0;
}

}  // namespace
}  // namespace brenviksim

ZEL_PROGRAM("brenvik-sim", brenviksim::main)
