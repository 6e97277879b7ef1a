/*
 * Fills Settings from the command line. The first argument becomes the target whatever it looks
 * like; each later one that starts with a dash must equal a row of the option table, and a row
 * that takes a value uses up the next argument too. Unknown options are reported and skipped,
 * while a missing or bad value ends the parse with EINVAL. Options apply from left to right, so a
 * later one overrides an earlier one.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "icmp.h"
#include "ping.h"
#include "plat/num.h"

namespace ping {
namespace {

constexpr const char* kName = "ping";

const char* const msgtbl[] = {
    " \n",
    "PING: usage --  ping host [-Cq] [-c count] [-i interval] [-w timeout] \n",
    "   Options: \n",
    "   -c count \t number of ping requests to send. Default is 4 \n",
    "   -C \t\t ping specified host until stopped  \n",
    "      \t\t To stop, kill the pid \n",
    "   -i interval \t wait interval seconds between sending each \n",
    "      \t\t packet. Default is 1 \n",
    "   -q \t\t quiet output.  Nothing is displayed when packets \n",
    "      \t\t are received.  \n",
    "   -s packetsize \t Specifies the number of data bytes to be sent. The \n",
    "      \t\t default is 56, which translates into 64 ICMP data bytes when \n ",
    "      \t\t combined with the 8 bytes of ICMP header data. The maximum \n ",
    "      \t\t allowed value is 1400. \n",
    "   -w timeout \t timeout in seconds to wait for each reply. Default is 3 \n",
};

void usage() {
  // Entry 0 is the blank line, stored once and printed three times.
  const int order[] = {0, 1, 2, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0};
  for (int i : order) {
    size_t n = std::strlen(msgtbl[i]);
    if (::write(1, msgtbl[i], n) != static_cast<ssize_t>(n)) return;
  }
}

enum class Opt { Forever, Count, Flood, Interval, Quiet, Size, Timeout, Daemon };

struct OptRow {
  std::string_view text;
  Opt opt;
  bool takesValue;
};
// The rows for -f and -b are accepted although the usage text does not list them.
constexpr OptRow kOptions[] = {
    {"-C", Opt::Forever, false}, {"-c", Opt::Count, true},   {"-f", Opt::Flood, false},
    {"-i", Opt::Interval, true}, {"-q", Opt::Quiet, false},  {"-s", Opt::Size, true},
    {"-w", Opt::Timeout, true},  {"-b", Opt::Daemon, true},
};

// An option value: a decimal number of 0 or more that fits 32 bits.
bool value(const char* text, int32_t* out) { return plat::decimal32(text, out) && *out >= 0; }

}  // namespace

int parseArgs(int argc, char** argv, Settings& s) {
  if (argc < 2) {
    usage();
    return 0;
  }
  s.target = argv[1];
  for (int nextArg = 2; nextArg < argc; ++nextArg) {
    const char* arg = argv[nextArg];
    if (arg[0] != '-') continue;
    const OptRow* row = nullptr;
    for (const OptRow& r : kOptions)
      if (r.text == arg) row = &r;
    if (row == nullptr) {
      std::fprintf(stderr, "%s: invalid arg argv[nextArg] = 0x%s \n", kName, arg);
      continue;
    }
    int32_t v = 0;
    if (row->takesValue) {
      if (nextArg + 1 >= argc) {
        std::fprintf(stderr, "%s: option %s needs a value \n", kName, arg);
        return EINVAL;
      }
      // The next argument is taken even when it starts with a dash: "-w -1" is a bad value for -w,
      // not an option -1.
      const char* text = argv[++nextArg];
      if (!value(text, &v)) {
        std::fprintf(stderr, "%s: bad value for %s : %s \n", kName, arg, text);
        return EINVAL;
      }
    }
    switch (row->opt) {
      case Opt::Forever: s.pingForever = true; break;
      case Opt::Count: s.numPings = v; break;
      case Opt::Flood: s.pingFlood = true; break;
      case Opt::Interval: s.pingInterval = v; break;
      case Opt::Quiet: s.pingQuiet = true; break;
      // The cap keeps a request within the fixed buffers of the run: 2000 becomes 1400.
      case Opt::Size: s.bufSize = v > static_cast<int32_t>(kMaxData) ? kMaxData : static_cast<size_t>(v); break;
      case Opt::Timeout: s.pingTO = v; break;
      // These are presets that a later option can still change: "-b 8 -c 3" sends three requests,
      // "-c 3 -b 8" sends two.
      case Opt::Daemon:
        s.block = v;
        s.numPings = 2;
        s.pingQuiet = true;
        s.pingTO = 1;
        break;
    }
  }
  return -1;
}

}  // namespace ping
