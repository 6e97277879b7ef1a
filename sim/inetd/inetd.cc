// inetd: the stand-in for the phone's network-services daemon.
//
// Serves the queries on "inetd_msg_que" (DHCP information, DNS by name and by address,
// port configuration, dynamic TFTP server) from /etc/inetd/sim.conf, and records every
// message it receives there, the status reports of tftp and ping among them, one line
// each in /var/log/inetd.log. When the configuration file changes it takes the new one
// and raises the network-configuration-changed signal (28) in each process of the root
// that catches it. Prints "ready <pid>" once it serves, "reload <n> <signalled>" after
// each change; a file it cannot read as a configuration is logged as "refused
// configuration" and the previous one stays. Signals 23 and 12 end it.
//
// Traced like the daemon it stands for, by its master file "inetd": each message it
// receives under TRINETD_CMD, each reply under TRINETD_DEBUG, each configuration change
// under TRINETD_INFO. Signal 11 loads its trace values again ("trace <n> <status>").
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctype.h>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "conf.h"
#include "plat/msgq.h"
#include "plat/proc.h"
#include "plat/root.h"
#include "plat/signals.h"
#include "plat/trace.h"
#include "serve.h"
#include "simconf.h"
#include "zel/procentry.h"

namespace inetd {
namespace {

using inetdsim::Conf;

constexpr int kWatchMs = 200;  // how often the configuration file is looked at
constexpr char kTraceName[] = "inetd";
// The categories of its master file.
constexpr uint32_t TRINETD_DEBUG = 1u << 0;
constexpr uint32_t TRINETD_INFO = 1u << 1;
constexpr uint32_t TRINETD_CMD = 1u << 2;

std::mutex g_lock;  // guards g_conf, g_log and the trace values
Conf g_conf;
FILE* g_log = nullptr;

void trace(uint32_t priority, const std::string& text) {
  std::lock_guard<std::mutex> hold(g_lock);
  zel::syslog(priority, "%s", text.c_str());
}

void record(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_log == nullptr) return;
  std::fprintf(g_log, "%s\n", line.c_str());
  std::fflush(g_log);
}

bool readText(std::string* out) { return simconf::readFile(inetdsim::kConfPath, out); }

[[noreturn]] void quit(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

void serve(int queue) {
  for (;;) {
    uint8_t msg[zel::kInetdReqSize] = {};
    ssize_t n = plat::msgrcv(queue, msg, zel::kInetdReqText, 0, plat::ZMSG_NOERROR);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, zel::INETD_MSG_QUE, std::strerror(errno));
      quit(1);
    }
    inetdsim::Answer a;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      a = inetdsim::answer(g_conf, msg, static_cast<size_t>(n));
    }
    record(a.log);
    trace(zel::LOG_DEBUG | TRINETD_CMD, a.log);
    if (a.queue.empty()) continue;
    int reply = plat::msgget(a.queue.c_str(), 0);
    int rc = reply < 0 ? -1 : plat::msgsnd(reply, a.reply.data(), a.reply.size() - 4, 0);
    if (rc != 0) {
      std::string why = "reply failed " + a.queue + ": " + std::strerror(errno);
      record(why);
      trace(zel::LOG_ERR, why);
    } else {
      trace(zel::LOG_DEBUG | TRINETD_DEBUG, "reply " + a.queue + " " + std::to_string(a.reply.size()) + " bytes");
    }
  }
}

// Host signals a process catches, from its status file.
uint64_t caughtSignals(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.starts_with("SigCgt:")) return std::strtoull(line.c_str() + 7, nullptr, 16);
  return 0;
}

// Only processes that handle the signal get it: for any other it would be the end.
int raiseIpcfg() {
  int hostSig = plat::toHostSignal(plat::ZSIGIPCFG);
  if (hostSig <= 0) return 0;
  int count = 0;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return 0;
  while (struct dirent* e = ::readdir(d)) {
    if (!isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid == plat::getpid()) continue;
    if (!(caughtSignals(pid) & (uint64_t{1} << (hostSig - 1)))) continue;
    if (plat::kill(pid, plat::ZSIGIPCFG) == 0) {
      record("ipcfg " + std::to_string(pid));
      ++count;
    }
  }
  ::closedir(d);
  return count;
}

}  // namespace

int main(int argc, char**, char**) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s\n", zel::__progname);
    return 2;
  }
  std::string text, error;
  if (!readText(&text)) {
    std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, inetdsim::kConfPath, std::strerror(errno));
    return 1;
  }
  if (!inetdsim::parseConf(text, &g_conf, &error)) {
    std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, inetdsim::kConfPath, error.c_str());
    return 1;
  }
  std::string logPath = plat::path(inetdsim::kLogPath);
  plat::makeDirs(logPath.substr(0, logPath.rfind('/')));
  g_log = std::fopen(logPath.c_str(), "ae");
  if (g_log == nullptr) {
    std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, inetdsim::kLogPath, std::strerror(errno));
    return 1;
  }
  int queue = plat::msgget(zel::INETD_MSG_QUE, plat::ZIPC_CREAT);
  if (queue < 0) {
    std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, zel::INETD_MSG_QUE, std::strerror(errno));
    return 1;
  }
  zel::openlog("inetd: ", 0, 0);
  zel::settrcvalues(kTraceName, 0);
  int sigfd = plat::sigpipeFd();
  plat::sigaction(plat::ZSIGTERM, plat::sigpipeNote, plat::ZSA_RESTART);
  plat::sigaction(plat::ZSIGINT, plat::sigpipeNote, plat::ZSA_RESTART);
  plat::sigaction(plat::ZSIGUSR2, plat::sigpipeNote, plat::ZSA_RESTART);
  std::thread(serve, queue).detach();
  std::printf("ready %d\n", static_cast<int>(plat::getpid()));
  std::fflush(stdout);

  int reloads = 0;
  int traceReloads = 0;
  for (;;) {
    struct pollfd p = {sigfd, POLLIN, 0};
    int rc = ::poll(&p, 1, kWatchMs);
    if (rc < 0 && errno != EINTR) quit(1);
    if (rc > 0) {
      int sig;
      while ((sig = plat::sigpipeRead()) >= 0) {
        if (sig == plat::ZSIGTERM || sig == plat::ZSIGINT) quit(0);
        if (sig != plat::ZSIGUSR2) continue;
        int status;
        {
          std::lock_guard<std::mutex> hold(g_lock);
          status = zel::settrcvalues(kTraceName, 0);
        }
        std::printf("trace %d %d\n", ++traceReloads, status);
        std::fflush(stdout);
      }
      continue;
    }
    std::string now;
    if (!readText(&now) || now == text) continue;
    text = now;  // a bad file is reported once, not at every look
    Conf fresh;
    if (!inetdsim::parseConf(now, &fresh, &error)) {
      std::fprintf(stderr, "%s: %s: %s (the previous configuration stays)\n", zel::__progname,
                   inetdsim::kConfPath, error.c_str());
      record("refused configuration");
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(g_lock);
      g_conf = std::move(fresh);
    }
    record("reload " + std::to_string(++reloads));
    int signalled = raiseIpcfg();
    trace(zel::LOG_INFO | TRINETD_INFO,
          "configuration reloaded, " + std::to_string(signalled) + " processes signalled");
    std::printf("reload %d %d\n", reloads, signalled);
    std::fflush(stdout);
  }
}

}  // namespace inetd

ZEL_PROGRAM("inetd", inetd::main)
