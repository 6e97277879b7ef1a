// ps: the phone's process list, for the processes of this phone root only.
// A title line, the header "pid tty stat time command", then one line per process
// with the command as a phone path, so "ps -ax" reads as it does on the phone.
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "plat/root.h"
#include "zel/getopt.h"
#include "zel/procentry.h"

namespace {

std::string readFile(const std::string& file) {
  std::string out;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

struct Row {
  int pid;
  std::string tty, stat, time, command;
};

bool rowFor(int pid, const std::string& root, Row& row) {
  std::string base = "/proc/" + std::to_string(pid);
  std::string stat = readFile(base + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  // Fields after the command name: state ppid pgrp session tty_nr tpgid flags minflt
  // cminflt majflt cmajflt utime stime ...
  std::vector<std::string> f;
  size_t at = close + 2;
  while (at < stat.size()) {
    size_t end = stat.find(' ', at);
    if (end == std::string::npos) end = stat.size();
    f.push_back(stat.substr(at, end - at));
    at = end + 1;
  }
  if (f.size() < 13) return false;
  row.pid = pid;
  row.stat = f[0];
  row.tty = (f[4] != "0") ? "co" : "??";
  long ticks = std::atol(f[11].c_str()) + std::atol(f[12].c_str());
  long hz = ::sysconf(_SC_CLK_TCK);
  if (hz <= 0) hz = 100;
  char t[32];
  std::snprintf(t, sizeof t, "%ld:%02ld.%02ld", ticks / hz / 60, (ticks / hz) % 60, (ticks % hz) * 100 / hz);
  row.time = t;
  std::string cmd = readFile(base + "/cmdline");
  if (cmd.empty()) {
    row.command = "(" + stat.substr(stat.find('(') + 1, close - stat.find('(') - 1) + ")";
    return true;
  }
  while (!cmd.empty() && cmd.back() == '\0') cmd.pop_back();
  for (char& c : cmd)
    if (c == '\0') c = ' ';
  // Commands started by their host path read as phone paths.
  if (!root.empty() && cmd.compare(0, root.size() + 1, root + "/") == 0) cmd.erase(0, root.size());
  row.command = cmd;
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: %s [-aux]\n", zel::__progname);
  return 1;
}

}  // namespace

namespace ps {

int main(int argc, char** argv, char**) {
  int c;
  while ((c = zel::getopt(argc, argv, "aux")) != -1)
    if (c == '?') return usage();
  if (zel::optind < argc) return usage();

  const std::string& root = plat::root();
  std::string mine = root.empty() ? "/" : root;
  std::vector<int> pids;
  if (DIR* d = ::opendir("/proc")) {
    while (struct dirent* e = ::readdir(d))
      if (std::isdigit(static_cast<unsigned char>(e->d_name[0]))) pids.push_back(std::atoi(e->d_name));
    ::closedir(d);
  }
  std::printf("ZEL process status\n");
  std::printf("  pid tty stat       time command\n");
  for (int pid : pids) {
    Row row;
    if (plat::rootOfProcess(pid) != mine || !rowFor(pid, root, row)) continue;
    std::printf("%5d %-3s %-4s %10s %s\n", row.pid, row.tty.c_str(), row.stat.c_str(), row.time.c_str(),
                row.command.c_str());
  }
  return 0;
}

}  // namespace ps

ZEL_PROGRAM("ps", ps::main)
