// The configuration file: its reader, which rebuilds the engine's state at every
// (re)start, and the writer of the server file for the command socket's SERVER command.
#pragma once
#include <cstdint>
#include <string>

namespace ntp {

constexpr int kKeywords = 28;
constexpr char kDefaultConfigPath[] = "/usr/local/etc/ntp.conf";
constexpr char kServerConfigPath[] = "/tmp/ntp.conf";
constexpr size_t kConfigPathMax = 127;  // characters a CONFIG command may name

enum Keyword : int {
  KW_SERVER = 0,
  KW_PEER = 1,
  KW_BROADCAST = 2,
  KW_SYSPOLL = 5,
  KW_RESTRICT = 6,
  KW_PREFER = 7,
  KW_STATSDIR = 10,
  KW_DRIFTFILE = 11,
  KW_FILEGEN = 13,
  KW_ENABLE = 22,
  KW_DISABLE = 23,
  KW_MINPOLL = 24,
  KW_NOSELECT = 25,
  KW_BROADCASTCLIENT = 26,
  KW_PASSIVE = 27,
};

// The index of the word in the keyword table, or 28.
int lookupKeyword(const char* word);
const char* keywordText(int index);

// The file the reader reads; the option -f and the commands SERVER and CONFIG change it
// (from the command thread, hence the lock inside).
std::string configPath();
void setConfigPath(const std::string& path);

// Resets the timer queue and the engine, then reads configPath.
void parseConfig();

// Writes "/tmp/ntp.conf" for the primary (and secondary, when not 0) server; addresses
// are numeric IPv4. Returns the path, or nullptr when primary is 0 or the file cannot
// be written (an old file then stays as it was).
const char* writeServerConfig(uint32_t primary, uint32_t secondary);

}  // namespace ntp
