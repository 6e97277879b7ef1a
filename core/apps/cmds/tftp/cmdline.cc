/*
 * Checks and parses the command line of a fetch and maps a server's error codes to exit statuses.
 * argumentsPresent has to pass before parseCommandLine runs, because the parser reads argv[1] and,
 * after a bare -s, argv[2] without looking at argc. Results go into the caller's Options.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "packet.h"
#include "plat/num.h"
#include "plat/proc.h"
#include "tftp.h"

namespace tftp {
namespace {

void usage() {
  static const char* const kLines[] = {
      " \n",
      "   TFTP: usage - tftp -s address srcFile dstFile \n",
      "\ttftpAddr = address of tftp server - ex: 10.1.1.1 \n",
      "\tsrcFile  = file to be retrieved - ex: dvkxxx.cnf.xml \n",
      "\tdstFile  = filename in ZEL file system - ex: /bin/dvkxxx.cnf.xml \n",
      " \n",
  };
  for (const char* l : kLines) {
    size_t n = std::strlen(l);
    if (::write(1, l, n) != static_cast<ssize_t>(n)) return;
  }
}

}  // namespace

// The shift keeps 0 free for success: code 0 gives 1 and code 7 gives 8, while 8 or 65535 falls
// back to 1.
int serverErrorStatus(uint16_t code) { return code <= 7 ? code + 1 : 1; }

bool argumentsPresent(int argc, char** argv) {
  if (argc < 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
    usage();
    return false;
  }
  return true;
}

// Returns -1 when the line is good, so that 0 is not taken for a finished run.
int parseCommandLine(int argc, char** argv, Options& o) {
  int at = 1;
  if (argv[at][0] == '-') {
    if (std::strncmp(argv[at], "-s", 2) != 0) return ST_BADCMD;
    if (argv[at][2] != '\0') {
      o.server = argv[at] + 2;
    } else {
      o.server = argv[++at];
    }
    ++at;
  }
  if (at >= argc) {
    usage();
    return ST_BADCMD;
  }
  o.src = argv[at++];
  if (at >= argc) {
    std::fprintf(stderr, "destination filename not specified \n");
    return ST_BADCMD;
  }
  o.dst = argv[at++];
  // The request packet has room for so much of a name; a cut name would fetch another file.
  if (std::strlen(o.src) > kSrcNameMax) {
    std::fprintf(stderr, "source filename too long \n");
    return ST_BADCMD;
  }
  int32_t numbers[3];
  int given = 0;
  // Arguments after the third number are ignored.
  for (; at < argc && given < 3; ++at, ++given) {
    if (!plat::decimal32(argv[at], &numbers[given])) {
      std::fprintf(stderr, "%s is not a decimal number \n", argv[at]);
      return ST_BADCMD;
    }
  }
  o.mtype = given > 0 ? numbers[0] : 0;
  o.uid = given > 1 ? static_cast<uid_t>(numbers[1]) : plat::geteuid();
  o.gid = given > 2 ? static_cast<gid_t>(numbers[2]) : plat::getegid();
  return -1;
}

}  // namespace tftp
