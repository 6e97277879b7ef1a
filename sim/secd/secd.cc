// secd: the stand-in for the phone's security daemon.
//
// Serves the request datagrams on "/tmp/secSrvrSock" with the verdicts of
// /etc/secd/sim.conf, answering each from that socket to the sender's address, and
// records every request, one line each, in /var/log/secd.log. The configuration can
// make it misbehave per request type (see conf.h). A changed configuration file is
// taken within a fraction of a second. Prints "ready <pid>" once it serves and
// "reload <n>" after each change; signals 23 and 12 end it, removing its socket.
//
// Traced like the daemon it stands for, by its master file "secd": each request it
// records also goes to the trace under MOD_REQUEST. Signal 11 loads its trace values
// again ("trace <n> <status>"), as movrik's reload asks of every traced process.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "conf.h"
#include "plat/proc.h"
#include "plat/root.h"
#include "plat/signals.h"
#include "plat/trace.h"
#include "secd/secd_msg.h"
#include "serve.h"
#include "simconf.h"
#include "zel/localbind.h"
#include "zel/procentry.h"

namespace secdstandin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWatch = std::chrono::milliseconds(200);  // how often the file is looked at

FILE* g_log = nullptr;
int g_sock = -1;

constexpr char kTraceName[] = "secd";
constexpr uint32_t MOD_REQUEST = 1u << 7;  // the category of its master file

void record(const std::string& line) {
  std::fprintf(g_log, "%s\n", line.c_str());
  std::fflush(g_log);
  zel::syslog(zel::LOG_DEBUG | MOD_REQUEST, "%s", line.c_str());
}

bool readText(std::string* out) { return simconf::readFile(secdsim::kConfPath, out); }

int fail(const char* what, const char* why) {
  std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, what, why);
  return 1;
}

void serveOne(const secdsim::Conf& conf) {
  uint8_t msg[secd::kSecMsgMax];
  struct sockaddr_un from;
  socklen_t fromLen = sizeof from;
  ssize_t n = ::recvfrom(g_sock, msg, sizeof msg, MSG_DONTWAIT, reinterpret_cast<struct sockaddr*>(&from), &fromLen);
  if (n < 0) return;
  secdsim::Answer a = secdsim::answer(conf, msg, static_cast<size_t>(n));
  if (fromLen <= offsetof(struct sockaddr_un, sun_path) && !a.replies.empty()) {
    record(a.log + " (no address to answer)");
    return;
  }
  record(a.log);
  // A client that does not take its replies must not hold up every other one (nor the
  // end on a signal): a reply that finds its queue full is dropped and recorded.
  for (const std::vector<uint8_t>& r : a.replies)
    if (::sendto(g_sock, r.data(), r.size(), MSG_DONTWAIT, reinterpret_cast<struct sockaddr*>(&from), fromLen) < 0)
      record(std::string("reply failed: ") + std::strerror(errno));
}

[[noreturn]] void quit(int status) {
  ::unlink(plat::path(secd::SEC_SRVR_SOCK).c_str());
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace

int main(int argc, char**, char**) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s\n", zel::__progname);
    return 2;
  }
  std::string text, error;
  secdsim::Conf conf;
  if (!readText(&text)) return fail(secdsim::kConfPath, std::strerror(errno));
  if (!secdsim::parseConf(text, &conf, &error)) return fail(secdsim::kConfPath, error.c_str());
  std::string logPath = plat::path(secdsim::kLogPath);
  plat::makeDirs(logPath.substr(0, logPath.rfind('/')));
  g_log = std::fopen(logPath.c_str(), "ae");
  if (g_log == nullptr) return fail(secdsim::kLogPath, std::strerror(errno));

  g_sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (g_sock < 0 || zel::localbind(g_sock, secd::SEC_SRVR_SOCK) != 0)
    return fail(secd::SEC_SRVR_SOCK, std::strerror(errno));
  // Clients of every user send to it.
  ::chmod(plat::path(secd::SEC_SRVR_SOCK).c_str(), 0666);

  zel::openlog("secd: ", 0, 0);
  zel::settrcvalues(kTraceName, 0);
  int sigfd = plat::sigpipeFd();
  plat::sigaction(plat::ZSIGTERM, plat::sigpipeNote, plat::ZSA_RESTART);
  plat::sigaction(plat::ZSIGINT, plat::sigpipeNote, plat::ZSA_RESTART);
  plat::sigaction(plat::ZSIGUSR2, plat::sigpipeNote, plat::ZSA_RESTART);
  std::printf("ready %d\n", static_cast<int>(plat::getpid()));
  std::fflush(stdout);

  int reloads = 0;
  int traceReloads = 0;
  auto nextLook = Clock::now() + kWatch;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextLook - Clock::now()).count();
    struct pollfd p[2] = {{sigfd, POLLIN, 0}, {g_sock, POLLIN, 0}};
    int rc = ::poll(p, 2, left > 0 ? static_cast<int>(left) : 0);
    if (rc < 0 && errno != EINTR) quit(1);
    if (rc > 0 && (p[0].revents & POLLIN)) {
      int sig;
      while ((sig = plat::sigpipeRead()) >= 0) {
        if (sig == plat::ZSIGTERM || sig == plat::ZSIGINT) quit(0);
        if (sig != plat::ZSIGUSR2) continue;
        std::printf("trace %d %d\n", ++traceReloads, zel::settrcvalues(kTraceName, 0));
        std::fflush(stdout);
      }
    }
    if (rc > 0 && (p[1].revents & POLLIN)) serveOne(conf);
    if (Clock::now() < nextLook) continue;
    nextLook = Clock::now() + kWatch;
    std::string now;
    if (!readText(&now) || now == text) continue;
    text = now;  // a bad file is reported once, not at every look
    secdsim::Conf fresh;
    if (!secdsim::parseConf(now, &fresh, &error)) {
      std::fprintf(stderr, "%s: %s: %s (the previous configuration stays)\n", zel::__progname, secdsim::kConfPath,
                   error.c_str());
      continue;
    }
    conf = std::move(fresh);
    record("reload " + std::to_string(++reloads));
    std::printf("reload %d\n", reloads);
    std::fflush(stdout);
  }
}

}  // namespace secdstandin

ZEL_PROGRAM("secd", secdstandin::main)
