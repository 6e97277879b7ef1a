// The command socket's 132-byte record `ntpCommand` (big-endian words; the same record
// goes back as the reply) and what each command does.
//
//   +0 code: 1 SET_TIME, 2 QUERY, 3 SERVER, 4 NOTIFY, 5 CONFIG
//   SET_TIME +4 reply: state  +8 time to set (Unix seconds); reply: the current time
//            when not applied  +12 process to notify
//   QUERY    +4 reply: state  +8 reply: system peer IPv4 when the state is 3, else 0
//   SERVER   +4 primary IPv4  +8 secondary IPv4 or 0
//   NOTIFY   +4 process to notify
//   CONFIG   +4 configuration file path, NUL-terminated, to the end of the record
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/time.h>

namespace ntp {

constexpr size_t kNtpCmdSize = 132;
constexpr char kNtpCmdSocket[] = "/usr/tmp/ntpcmd";

enum CmdCode : int32_t {
  CMD_SET_TIME = 1,
  CMD_QUERY = 2,
  CMD_SERVER = 3,
  CMD_NOTIFY = 4,
  CMD_CONFIG = 5,
};

struct t_ntpCommand {
  uint8_t bytes[kNtpCmdSize];  // what did not arrive is zero
  size_t length;               // bytes that arrived
};

void decodeNtpCommand(t_ntpCommand* cmd, const uint8_t* bytes, size_t n);
int32_t cmdWord(const t_ntpCommand& cmd, size_t offset);
void setCmdWord(t_ntpCommand& cmd, size_t offset, uint32_t value);

// Carries out the command; 1 when the updated record is to be sent back.
int cmdDispatch(t_ntpCommand& cmd);

// How long to wait for the next full hour of the phone clock; unless quiet, the time of
// day goes to the log first (the hourly stamp of an idle socket).
void hourTimeout(struct timeval* timeout, int quiet);

}  // namespace ntp
