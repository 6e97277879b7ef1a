// zeltraced: a stand-in for a traced phone process. Installed under the name of a
// traced process (its trace name is the last part of argv[0]), it loads its trace
// values at start and again on every signal 11, and logs what it is told to:
//   stdin line "log <priority word> <text>"  syslog(priority, "%s", text)
//   stdout      "ready <pid>", then "reload <count> <status>" per signal 11,
//               "logged" after each log line
// Signals 23 and 12 end it with status 0. A signal that came before a line of input is
// served before that line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "plat/num.h"
#include "plat/proc.h"
#include "plat/signals.h"
#include "zel/procentry.h"
#include "plat/trace.h"

namespace traced {

int main(int argc, char** argv, char**) {
  if (argc < 1) return 2;
  const char* slash = std::strrchr(argv[0], '/');
  std::string name = slash ? slash + 1 : argv[0];
  std::string ident = name + ": ";
  zel::openlog(ident.c_str(), 0, 0);
  int status = zel::settrcvalues(name.c_str(), 0);

  int sigfd = plat::sigpipeFd();
  plat::sigaction(plat::ZSIGUSR2, plat::sigpipeNote, plat::ZSA_RESTART);
  plat::sigaction(plat::ZSIGTERM, plat::sigpipeNote, plat::ZSA_RESTART);
  plat::sigaction(plat::ZSIGINT, plat::sigpipeNote, plat::ZSA_RESTART);
  std::printf("ready %d %d\n", static_cast<int>(plat::getpid()), status);
  std::fflush(stdout);

  int reloads = 0;
  bool input = true;
  std::string pending;
  for (;;) {
    struct pollfd fds[2] = {{sigfd, POLLIN, 0}, {0, POLLIN, 0}};
    int rc = ::poll(fds, input ? 2 : 1, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return 1;
    if (fds[0].revents & POLLIN) {
      int sig;
      while ((sig = plat::sigpipeRead()) >= 0) {
        if (sig == plat::ZSIGUSR2) {
          status = zel::settrcvalues(name.c_str(), 0);
          std::printf("reload %d %d\n", ++reloads, status);
          std::fflush(stdout);
        } else {
          return 0;
        }
      }
    }
    if (input && (fds[1].revents & (POLLIN | POLLHUP))) {
      char buf[1024];
      ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) {
        input = false;
        continue;
      }
      pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (line.compare(0, 4, "log ") != 0) continue;
        char* end;
        uint32_t pri = plat::strtoul32(line.c_str() + 4, &end, 0);
        const char* text = (*end == ' ') ? end + 1 : end;
        zel::syslog(pri, "%s", text);
        std::printf("logged\n");
        std::fflush(stdout);
      }
    }
  }
}

}  // namespace traced

ZEL_PROGRAM("zeltraced", traced::main)
