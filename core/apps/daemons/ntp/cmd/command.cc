#include "command.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "clockstate.h"
#include "config.h"
#include "daemon.h"
#include "engine.h"
#include "plat/be.h"
#include "plat/clock.h"
#include "plat/trace.h"

namespace ntp {
namespace {

constexpr size_t kPathOffset = 4;

// Bytes each command's fields take; a shorter record is refused, never read as zeros.
size_t fieldsEnd(int32_t code) {
  switch (code) {
    case CMD_SET_TIME: return 16;
    case CMD_QUERY: return 4;
    case CMD_SERVER: return 12;
    case CMD_NOTIFY: return 8;
    // CONFIG lands here too: its path varies in length, so configPathOf checks it.
    default: return 4;
  }
}

// The path of a CONFIG record: it ends at a NUL, or with a datagram shorter than the
// record (whose rest reads as zeros), and has at most 127 characters. A longer one is
// refused rather than cut into the name of another file.
bool configPathOf(const t_ntpCommand& cmd, char (&out)[kConfigPathMax + 1]) {
  if (cmd.length <= kPathOffset) return false;
  const uint8_t* field = cmd.bytes + kPathOffset;
  size_t room = cmd.length - kPathOffset;
  const void* nul = std::memchr(field, 0, room);
  if (nul == nullptr && cmd.length >= kNtpCmdSize) return false;
  size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : room;
  if (n == 0 || n > kConfigPathMax) return false;
  std::memcpy(out, field, n + 1);
  return true;
}

}  // namespace

void decodeNtpCommand(t_ntpCommand* cmd, const uint8_t* bytes, size_t n) {
  if (n > kNtpCmdSize) n = kNtpCmdSize;
  std::memset(cmd->bytes, 0, sizeof cmd->bytes);
  std::memcpy(cmd->bytes, bytes, n);
  cmd->length = n;
}

int32_t cmdWord(const t_ntpCommand& cmd, size_t offset) { return plat::getBe32s(cmd.bytes + offset); }
void setCmdWord(t_ntpCommand& cmd, size_t offset, uint32_t value) { plat::putBe32(cmd.bytes + offset, value); }

int cmdDispatch(t_ntpCommand& cmd) {
  int32_t code = cmdWord(cmd, 0);
  if (cmd.length < 4 || cmd.length < fieldsEnd(code)) {
    zel::syslog(0x80000008, "Cmd: short record code[%d] size[%zu]\n", cmd.length < 4 ? -1 : code, cmd.length);
    return 0;
  }
  switch (code) {
    case CMD_SET_TIME: {
      // The state is taken, the clock set and the state moved as one, never between an
      // NTP step and its state; a clock that could not be set keeps its state, and the
      // reply then carries the current time as for a time not applied.
      RecordWriteGuard guard;
      int32_t s = clockState();
      bool applied = false;
      if (s == CLOCK_FREE_RUNNING || s == CLOCK_NON_NTP) {
        struct timespec to = {static_cast<time_t>(static_cast<uint32_t>(cmdWord(cmd, 8))), 0};
        if (plat::clockSet(to) == 0) {
          applied = true;
          s = setClockState(CLOCK_NON_NTP);
        } else {
          zel::syslog(0x80000008, "Cmd: SET_TIME failed: %m\n");
        }
      }
      setCmdWord(cmd, 4, static_cast<uint32_t>(s));
      if (!applied) {
        // A clock that cannot even be read still answers with the best time there is.
        struct timespec now;
        plat::clockGet(&now);
        setCmdWord(cmd, 8, static_cast<uint32_t>(now.tv_sec));
      }
      setNotifyPid(cmdWord(cmd, 12));
      zel::syslog(0x08, "Cmd: SET_TIME state[%d] notify[%d]\n", s, cmdWord(cmd, 12));
      return 1;
    }
    case CMD_QUERY: {
      int32_t s = clockState();
      setCmdWord(cmd, 4, static_cast<uint32_t>(s));
      setCmdWord(cmd, 8, s == CLOCK_SYNCED_TO_NTP ? sysPeerAddress() : 0);
      zel::syslog(0x08, "Cmd: QUERY state[%d] server[%X]\n", s, static_cast<uint32_t>(cmdWord(cmd, 8)));
      return 1;
    }
    case CMD_SERVER: {
      const char* written =
          writeServerConfig(static_cast<uint32_t>(cmdWord(cmd, 4)), static_cast<uint32_t>(cmdWord(cmd, 8)));
      if (written) setConfigPath(written);
      zel::syslog(0x08, "Cmd: SERVER file[%s]\n", configPath().c_str());
      requestRestart();
      return 0;
    }
    case CMD_NOTIFY:
      setNotifyPid(cmdWord(cmd, 4));
      zel::syslog(0x08, "Cmd: NOTIFY notify[%d]\n", cmdWord(cmd, 4));
      return 0;
    case CMD_CONFIG: {
      char path[kConfigPathMax + 1];
      if (!configPathOf(cmd, path)) {
        zel::syslog(0x80000008, "Cmd: CONFIG path missing or longer than %zu characters\n", kConfigPathMax);
        return 0;
      }
      setConfigPath(path);
      zel::syslog(0x08, "Cmd: CONFIG file[%s]\n", path);
      requestRestart();
      return 0;
    }
    default:
      zel::syslog(0x80000008, "unknown command code = %X\n", static_cast<uint32_t>(code));
      return 0;
  }
}

void hourTimeout(struct timeval* timeout, int quiet) {
  struct timespec now = {};
  plat::clockGet(&now);
  // The caller passes poll's result, so 0 means that the wait ran out.
  if (!quiet) {
    char text[64];
    time_t secs = now.tv_sec;
    if (ctime_r(&secs, text) != nullptr) zel::syslog(0x80000000, "%s", text);
  }
  long us = now.tv_nsec / 1000;
  // Computes the time to the next full hour, with one second held back for the microseconds. At
  // 30.25 seconds past the hour this gives 3569 s and 750000 us. With no fraction the microseconds
  // come to a whole second, which is carried over: exactly on the hour the wait is 3600 s.
  long long secs = 3599 - static_cast<long long>(now.tv_sec % 3600);
  us = 1000000 - us;
  if (us >= 1000000) {
    us -= 1000000;
    secs += 1;
  }
  timeout->tv_sec = static_cast<time_t>(secs);
  timeout->tv_usec = static_cast<suseconds_t>(us);
}

}  // namespace ntp
