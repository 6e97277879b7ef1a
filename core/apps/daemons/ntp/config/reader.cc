// The configuration reader: one statement a line, read until the first error.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "config.h"
#include "engine.h"
#include "plat/num.h"
#include "plat/root.h"
#include "plat/trace.h"
#include "timerq.h"
#include "zel/tokens.h"

namespace ntp {
namespace {

// The position in this table is the keyword's value: `lookupKeyword` returns it and the `KW_`
// constants are compared with it, as "minpoll" at 24 is with KW_MINPOLL. A word inserted or moved
// here shifts the meaning of those after it unless the constants move too.
const char* const kKeywordTable[kKeywords] = {
    "server",  "peer",       "broadcast", "manycastclient", "noserve",   "syspoll",  "restrict",
    "prefer",  "mask",       "default",   "statsdir",       "driftfile", "file",     "filegen",
    "peerstats", "loopstats", "clockstats", "type",         "hour",      "day",      "week",
    "month",   "enable",     "disable",   "minpoll",        "noselect",  "broadcastclient", "passive",
};

constexpr int kLinePiece = 254;  // characters read at a time; the rest of a line follows as a line
constexpr int kWordsMax = 15;

std::mutex g_pathLock;
std::string g_configPath = kDefaultConfigPath;

enum class Error { None, MissingArgument, UnexpectedToken, UnknownCommand };

// `word` points into the line buffer of `parseConfig` and is valid until the next line is read. It
// stays null for errors whose message names no word.
struct LineResult {
  Error error = Error::None;
  const char* word = nullptr;  // the offending word
};

// A dotted IPv4 address, numeric; 255.255.255.255 is no server's.
bool parseAddress(const char* text, uint32_t* out) {
  struct in_addr a;
  // Only the four-part decimal form passes `inet_pton`; a host name is refused, as nothing here
  // resolves names.
  if (text == nullptr || ::inet_pton(AF_INET, text, &a) != 1) return false;
  uint32_t v = ntohl(a.s_addr);
  if (v == 0xFFFFFFFFu) return false;
  *out = v;
  return true;
}

// An unsigned number in C notation that fits the byte it is kept in.
bool parseByte(const char* text, uint8_t* out) {
  // The sign is refused before the conversion, because C's unsigned conversions accept a minus and
  // wrap the value.
  if (text == nullptr || *text == '-') return false;
  char* end;
  errno = 0;
  // Base 0 lets the prefix choose the notation: "0x10" is 16 and "010" is 8.
  uint32_t v = plat::strtoul32(text, &end, 0);
  // No digits at all, trailing text such as "6s", overflow and values above 255 each fail, and
  // `out` is then left untouched.
  if (end == text || *end != '\0' || errno == ERANGE || v > 0xFF) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

// The association is made, and its poll timer started, before the options are read. An error in a
// later option therefore ends the reading but leaves the association in place.
LineResult peerLine(char** argv, int argc, int keyword, int lineNo) {
  uint32_t addr;
  if (argc < 2 || !parseAddress(argv[1], &addr)) return {Error::MissingArgument, nullptr};
  t_ntpPeer* peer = newConfiguredPeer(addr, keyword == KW_PEER ? MODE_SYMACT : MODE_CLIENT);
  // A full table is logged but is no error of the line: the options are still checked, with `peer`
  // null, and the following lines are still read.
  if (peer == nullptr)
    zel::syslog(0x80000010, "No free association for '%s' in line %d\n", argv[1], lineNo);
  else if (keyword == KW_BROADCAST)
    peer->peerFlags |= PEER_BROADCAST;
  for (int i = 2; i < argc; ++i) {
    int option = lookupKeyword(argv[i]);
    if (option == KW_PREFER) {
      if (peer) peer->peerFlags |= PEER_PREFER;
    } else if (option == KW_NOSELECT) {
      if (peer) peer->peerFlags |= PEER_NOSELECT;
    } else if (option == KW_MINPOLL) {
      uint8_t value;
      // With no word after it, "minpoll" itself is reported as the unexpected token; a word that
      // is no valid byte is reported as an invalid argument.
      if (i + 1 >= argc) return {Error::UnexpectedToken, argv[i]};
      if (!parseByte(argv[i + 1], &value)) return {Error::MissingArgument, nullptr};
      // Stored as read, up to 255. `pollUpdate` brings it into 6..10 on its next run, so "minpoll
      // 4" ends as 6; the first delay, already running, does not change.
      if (peer) peer->hpoll = value;
      ++i;
    } else {
      return {Error::UnexpectedToken, argv[i]};
    }
  }
  return {};
}

// Runs one statement by its first word. Being in the keyword table is not enough: a word without a
// case here, such as "mask" at the start of a line, ends as an unknown command.
LineResult statement(char** argv, int argc, int lineNo) {
  int keyword = lookupKeyword(argv[0]);
  switch (keyword) {
    case KW_SERVER:
    case KW_PEER:
    case KW_BROADCAST:
      return peerLine(argv, argc, keyword, lineNo);
    case KW_SYSPOLL: {
      uint8_t value;
      if (argc < 2 || !parseByte(argv[1], &value)) return {Error::MissingArgument, nullptr};
      g_sys.sysPoll = value;
      return {};
    }
    case KW_RESTRICT: {
      uint32_t addr;
      if (argc < 2 || !parseAddress(argv[1], &addr)) return {Error::MissingArgument, nullptr};
      return {};
    }
    // Accepted without effect and without a look at the arguments. Without these cases such a line
    // would be an unknown command and end the reading.
    case KW_STATSDIR:
    case KW_DRIFTFILE:
    case KW_FILEGEN:
      return {};
    case KW_BROADCASTCLIENT: {
      // A missing argument is mapped to the "not found" index, which equals no keyword, so it
      // takes the same error path as a wrong word.
      int arg = argc < 2 ? kKeywords : lookupKeyword(argv[1]);
      if (arg == KW_ENABLE)
        g_sys.sysFlags &= ~uint32_t{SYS_NO_EPHEMERAL};
      else if (arg == KW_DISABLE)
        g_sys.sysFlags |= SYS_NO_EPHEMERAL;
      else if (arg == KW_PASSIVE)
        g_sys.sysFlags |= SYS_BROADCAST_CLIENT;
      else
        return {Error::MissingArgument, nullptr};
      return {};
    }
    default:
      return {Error::UnknownCommand, argv[0]};
  }
}

}  // namespace

// The match is exact and case-sensitive: "Server" is not found and gives 28.
int lookupKeyword(const char* word) {
  for (int i = 0; i < kKeywords; ++i)
    if (std::strcmp(word, kKeywordTable[i]) == 0) return i;
  return kKeywords;
}

const char* keywordText(int index) { return index >= 0 && index < kKeywords ? kKeywordTable[index] : ""; }

std::string configPath() {
  // The string is copied out under the lock, so the caller's path stays whole if another thread
  // replaces the setting meanwhile.
  std::lock_guard<std::mutex> hold(g_pathLock);
  return g_configPath;
}

void setConfigPath(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_pathLock);
  g_configPath = path;
}

// Both resets come before the file is opened, so a file that cannot be opened leaves an engine
// without associations. The timer pool goes with the peer table because the peers hold handles
// into it.
void parseConfig() {
  timerPoolInit(kNtpPeers);
  resetNtpState();
  std::string path = configPath();
  FILE* f = std::fopen(plat::path(path).c_str(), "re");
  if (f == nullptr) {
    zel::syslog(0x60000010, "Failed to open config file '%s': %m\n", path.c_str());
    return;
  }
  char line[kLinePiece + 1];
  int lineNo = 0;
  LineResult result;
  // The words point into the line, which the next read overwrites: the offending word
  // is kept here for the message after the loop.
  char offending[kLinePiece + 1] = "";
  // Statements before a faulty line keep their effect; the first error merely stops the reading of
  // the rest.
  while (result.error == Error::None && std::fgets(line, sizeof line, f) != nullptr) {
    ++lineNo;
    char* argv[kWordsMax + 1];
    int argc = zel::splitTokens(argv, line, " \t\n\r", kWordsMax);
    // Blank lines were already counted above, so the numbers in the messages match the file as
    // long as no line exceeds one piece.
    if (argc == 0) continue;
    result = statement(argv, argc, lineNo);
    if (result.word) std::snprintf(offending, sizeof offending, "%s", result.word);
  }
  // `fgets` returns null both at the end of the file and on a read error; the stream's error flag
  // tells them apart.
  bool readFailed = std::ferror(f) != 0;
  switch (result.error) {
    case Error::UnknownCommand:
      zel::syslog(0x80000000, "Unknown command '%s' in line %d\n", offending, lineNo);
      break;
    case Error::MissingArgument:
      zel::syslog(0x80000010, "Missing or invalid argument on line %d\n", lineNo);
      break;
    case Error::UnexpectedToken:
      zel::syslog(0x80000010, "Unexpected token '%s' in line %d\n", offending, lineNo);
      break;
    case Error::None:
      if (readFailed)
        zel::syslog(0x80000010, "Failed to read config file '%s' after line %d\n", path.c_str(), lineNo);
      else
        zel::syslog(0x10, "Parsed %d lines in config file %s\n", lineNo, path.c_str());
      break;
  }
  std::fclose(f);
}

}  // namespace ntp
