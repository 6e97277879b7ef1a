// tftp: fetches one file from a TFTP server with a read request in octet mode and
// stores it in the phone's file system. Its result is its exit status, or, when the
// caller names a message type, a status report to the network-services daemon.
// The TFTP client daemon runs it as /sbin/tftpd and tells its statuses apart.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace tftp {

// Exit statuses, or the status of the report. A server ERROR gives its code + 1.
constexpr int ST_OK = 0;
constexpr int ST_BADCMD = 9;       // bad command line (never reported)
constexpr int ST_LOCAL = 10;       // destination, wait, receive or owner failed
constexpr int ST_NOANSWER = 11;    // the last packet went out 6 times unanswered
constexpr int ST_SHORT = 14;       // a DATA packet shorter than 4 bytes
constexpr int ST_WRITE = 15;       // writing the file failed or was incomplete
constexpr int ST_LONG = 16;        // a DATA packet longer than 516 bytes
constexpr int ST_UNRESOLVED = 23;  // the server name or address does not resolve

// The server's ERROR code as a status. Codes outside those RFC 1350 defines count as
// code 0: code + 1 of 255 or 65535 would read as success or as another status.
int serverErrorStatus(uint16_t code);

constexpr size_t kDestPathMax = 255;  // the destination path store holds 256 bytes

struct Options {
  std::string server;        // text, as given or taken from TFTP or DHCP
  const char* src = nullptr;
  const char* dst = nullptr;
  int32_t mtype = 0;         // 0: no report
  uid_t uid = 0;
  gid_t gid = 0;
};

// True when the first two arguments are there and not empty; else prints the usage.
bool argumentsPresent(int argc, char** argv);

// Parses the command line over o (whose server holds the default). Returns -1 to go
// on, else ST_BADCMD after the reason (if any) was printed.
int parseCommandLine(int argc, char** argv, Options& o);

// The whole run; the exit status.
int run(int argc, char** argv);

}  // namespace tftp
