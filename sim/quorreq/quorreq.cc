// quorreq: sends the TFTP client daemon one request, as a phone process would, and
// prints the replies.
//
//   quorreq [-n] [-e SECURE] [-t SECONDS] SRCFILE DSTFILE   fetch (TC_REQUEST)
//   quorreq [-n] [-t SECONDS] -S INDEX                      name a server (TC_SERVER)
//
// It binds "/usr/tmp/quorreq.<pid>", sends the record to "/usr/tmp/quorlinSock" and,
// unless -n (block 0) was given, prints each reply as "status N srcFile NAME" or
// "status N server ADDRESS"; an interim disk-full reply (4) is printed and the wait
// goes on. Exits 0 once the reply came (or was not asked for), 1 when it did not come
// within the time (default 300 s), 2 on a bad command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "plat/err.h"
#include "plat/getopt.h"
#include "plat/num.h"
#include "plat/proc.h"
#include "plat/root.h"
#include "zel/localbind.h"
#include "zel/procentry.h"
#include "zel/quorlincmd.h"

namespace quorreq {
namespace {

int usage() {
  std::fprintf(stderr,
               "usage: %s [-n] [-e secure] [-t seconds] srcFile dstFile\n"
               "       %s [-n] [-t seconds] -S index\n",
               zel::__progname, zel::__progname);
  return 2;
}

bool number(const char* text, uint32_t* out) {
  char* end = nullptr;
  errno = 0;
  *out = plat::strtoul32(text, &end, 0);
  return end != text && *end == '\0' && errno == 0;
}

// Copies an operand into a text field, refusing one that would not fit terminated.
bool text(char* field, size_t width, const char* value) {
  if (std::strlen(value) >= width) return false;
  std::strcpy(field, value);
  return true;
}

std::string g_path;

void removePath() {
  if (!g_path.empty()) ::unlink(plat::path(g_path).c_str());
}

}  // namespace

int main(int argc, char** argv, char**) {
  zel::t_quorlinCmd c{};
  c.cmd = zel::TC_REQUEST;
  c.block = 1;
  uint32_t seconds = 300;
  int opt;
  while ((opt = zel::getopt(argc, argv, "ne:t:S:")) != -1) {
    switch (opt) {
      case 'n':
        c.block = 0;
        break;
      case 'e':
        if (!number(zel::optarg, &c.secure)) return usage();
        break;
      case 't':
        if (!number(zel::optarg, &seconds)) return usage();
        break;
      case 'S':
        c.cmd = zel::TC_SERVER;
        if (!number(zel::optarg, &c.serverIndex)) return usage();
        break;
      default:
        return usage();
    }
  }
  int operands = argc - zel::optind;
  if (c.cmd == zel::TC_REQUEST) {
    if (operands != 2) return usage();
    if (!text(c.srcFile, zel::kQuorFileSize, argv[zel::optind]) ||
        !text(c.dstFile, zel::kQuorFileSize, argv[zel::optind + 1]))
      zel::errx(2, "a file name has more than %zu characters", zel::kQuorFileSize - 1);
  } else if (operands != 0) {
    return usage();
  }

  int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) zel::err(1, "socket");
  g_path = "/usr/tmp/quorreq." + std::to_string(plat::getpid());
  if (zel::localbind(s, g_path.c_str()) != 0) zel::err(1, "%s", g_path.c_str());
  std::atexit(removePath);
  struct sockaddr_un to;
  socklen_t toLen;
  if (zel::localaddr(zel::QUORLIN_SOCK, &to, &toLen) != 0) zel::err(1, "%s", zel::QUORLIN_SOCK);
  uint8_t buf[zel::kQuorlinCmdSize];
  zel::encodeQuorlinCmd(buf, c);
  if (::sendto(s, buf, sizeof buf, 0, reinterpret_cast<struct sockaddr*>(&to), toLen) < 0)
    zel::err(1, "%s", zel::QUORLIN_SOCK);
  if (c.block == 0) return 0;

  for (;;) {
    struct pollfd p = {s, POLLIN, 0};
    int rc = ::poll(&p, 1, seconds > 0x7FFFFFFFu / 1000 ? -1 : static_cast<int>(seconds * 1000));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) zel::errx(1, "no reply within %u seconds", seconds);
    std::memset(buf, 0, sizeof buf);
    if (::recv(s, buf, sizeof buf, 0) < 0) zel::err(1, "recv");
    zel::t_quorlinCmd r = zel::decodeQuorlinCmd(buf);
    if (c.cmd == zel::TC_SERVER) {
      std::printf("status %u server %s\n", r.status, r.server);
      return 0;
    }
    std::printf("status %u srcFile %s\n", r.status, r.srcFile);
    std::fflush(stdout);
    if (r.status != 4) return 0;  // disk full is an interim answer: the retry follows
  }
}

}  // namespace quorreq

ZEL_PROGRAM("quorreq", quorreq::main)
