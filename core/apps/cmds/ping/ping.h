// ping: sends ICMP echo requests to one host and prints the replies and a summary, or,
// in daemon mode (-b TYPE), reports the result to the network-services daemon.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ping {

// The run's settings, with their defaults.
struct Settings {
  const char* target = nullptr;
  int32_t numPings = 4;
  bool pingForever = false;
  bool pingFlood = false;
  int32_t pingInterval = 1;   // seconds of pause after an answered request
  bool pingQuiet = false;
  size_t bufSize = 32;        // data bytes per request, at most kMaxData
  int32_t pingTO = 3;         // seconds to wait for each answer
  int32_t block = 0;          // message type of the status report; non-zero: daemon mode
};

// Statuses of the report to the network-services daemon.
constexpr int32_t kAllAnswered = 0;
constexpr int32_t kSomeAnswered = 3;
constexpr int32_t kNoneAnswered = 4;
constexpr int32_t kNotResolved = 5;

// Parses the command line into s. Returns -1 to go on, else the exit status (after the
// usage or the reason was printed).
int parseArgs(int argc, char** argv, Settings& s);

// Resolves, pings and reports; the exit status.
int run(const Settings& s);

}  // namespace ping
