// The builtins that talk to the phone: load requests to init, the network
// parameters, the resume signal and the shell thread's priority.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "builtins/builtins.h"
#include "input/input.h"
#include "plat/calls.h"
#include "plat/msgq.h"
#include "plat/net.h"
#include "plat/proc.h"
#include "plat/signals.h"
#include "zel/loadreq.h"

namespace sh {
namespace {

void badDottedQuad() { std::fputs("\r\nUnable to parse\r\n", stdout); }

// An address typed at the prompt; false at the end of input (nothing is set then).
bool readDottedQuad(const char* prompt, uint32_t* out) {
  for (;;) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    char line[256];
    if (readStdinLine(line, sizeof line) < 0) return false;
    int values[4];
    int n = 0;
    bool ok = true;
    for (char* save = nullptr, *tok = strtok_r(line, ".", &save); tok && n < 4; tok = strtok_r(nullptr, ".", &save)) {
      int v = std::atoi(tok);
      if (v < 0 || v > 255) ok = false;
      values[n++] = v;
    }
    if (ok && n == 4) {
      *out = static_cast<uint32_t>(values[0]) << 24 | static_cast<uint32_t>(values[1]) << 16 |
             static_cast<uint32_t>(values[2]) << 8 | static_cast<uint32_t>(values[3]);
      return true;
    }
    badDottedQuad();
  }
}

}  // namespace

int doLoad(int argc, char** argv) {
  zel::t_loadReq req;
  req.type = zel::LOAD_NORMAL;
  if (argc > 3) {
    if (argv[3][0] == 'd') req.type = zel::LOAD_DEBUG;
    else if (argv[3][0] == 'e') std::exit(101);
  }
  req.file = argv[2];
  if (req.file.size() > zel::kLoadFileMax) {
    std::printf("%s: File name too long\r\n", argv[2]);
    return -1;
  }
  int q = plat::msgget(zel::kInitQueue, plat::ZIPC_CREAT);
  if (q < 0) {
    std::fputs("initcmd message queue failed\r\n", stdout);
    return -1;
  }
  req.requester = plat::pid16();
  in_addr_t server = ::inet_addr(argv[1]);
  std::memcpy(req.server, &server, 4);
  uint8_t msg[zel::kLoadReqSize];
  size_t size = zel::encodeLoadReq(req, msg);
  plat::msgsnd(q, msg, size, 0);
  // The phone follows the send with its queue-control command 0. Here that command
  // is the one that removes a queue, which would take the request away before init
  // reads it, so the request is left on the queue as it is.
  return 0;
}

int doSetnet(int, char**) {
  plat::NetParams p;
  if (!readDottedQuad("Enter ip address in decimal dot format (10.89.0.255)\r\n", &p.ip) ||
      !readDottedQuad("Enter sub net mask ip address in decimal dot format (255.255.255.140)\r\n", &p.mask) ||
      !readDottedQuad("Enter default gateway ip address in decimal dot format (10.89.255.1)\r\n", &p.gateway))
    return -1;
  plat::setNetParams(p);
  return 0;
}

int doShownet(int, char**) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in a {};
  socklen_t len = sizeof a;
  if (plat::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    uint32_t ip = ntohl(a.sin_addr.s_addr);
    std::printf("\r\nThe current IP address is %u.%u.%u.%u\r\n", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255,
                ip & 255);
  }
  ::close(fd);
  return 0;
}

int doResume(int, char**) {
  pid_t self = plat::getpid();
  // Only processes of this phone root are reached; the others give ESRCH.
  for (pid_t pid = 1; pid <= 31; ++pid)
    if (pid != self) plat::kill(pid, plat::ZSIGCONT);
  return 0;
}

int doShpri(int, char** argv) {
  plat::zelcall(144, {static_cast<uint32_t>(std::atoi(argv[1]))});
  return 0;
}

}  // namespace sh
