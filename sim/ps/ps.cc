// ps: the phone's process list, for the processes of this phone root only.
// A title line, the header "pid tty stat time command", then one line per process
// with the command as a phone path, so "ps -ax" reads as it does on the phone.
// The debug shell's long forms: -o and the keywords after it (every word that follows
// is a keyword) choose the columns; -k lists threads, -v memory use.
#include <algorithm>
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
#include "plat/getopt.h"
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
  long ppid = 0, pri = 0, vszKb = 0, rssKb = 0;
  unsigned uid = 0;
};

// The account name of a uid in the root's /etc/passwd, else the number.
std::string userOf(unsigned uid) {
  std::string all = readFile(plat::path("/etc/passwd"));
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    size_t c1 = line.find(':'), c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
    if (c2 != std::string::npos && line.compare(c2 + 1, line.find(':', c2 + 1) - c2 - 1, std::to_string(uid)) == 0)
      return line.substr(0, c1);
    at = end + 1;
  }
  return std::to_string(uid);
}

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
  row.ppid = std::atol(f[1].c_str());
  if (f.size() > 21) {
    row.pri = std::atol(f[15].c_str());
    row.vszKb = std::atol(f[20].c_str()) / 1024;
    row.rssKb = std::atol(f[21].c_str()) * (::sysconf(_SC_PAGESIZE) / 1024);
  }
  std::string status = readFile(base + "/status");
  if (size_t u = status.find("\nUid:"); u != std::string::npos)
    row.uid = static_cast<unsigned>(std::atol(status.c_str() + u + 5));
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
  std::fprintf(stderr, "usage: %s [-auxkv] [-o keyword ...]\n", zel::__progname);
  return 1;
}

// One -o column: its header and its value for a row.
std::string column(const std::string& key, const Row& r, std::string* header) {
  *header = key;
  for (char& c : *header) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (key == "pid") return std::to_string(r.pid);
  if (key == "ppid") return std::to_string(r.ppid);
  if (key == "pri") return std::to_string(r.pri);
  if (key == "%mem" || key == "%cpu") return "0.0";
  if (key == "state") return r.stat;
  if (key == "vsz") return std::to_string(r.vszKb);
  if (key == "rss") return std::to_string(r.rssKb);
  if (key == "wchan") return "-";
  if (key == "tty") return r.tty;
  if (key == "time") return r.time;
  if (key == "user") return userOf(r.uid);
  if (key == "command") return r.command;
  return "-";
}

void printColumns(const std::vector<std::string>& keys, const std::vector<Row>& rows) {
  std::vector<std::vector<std::string>> table(1);
  std::string h;
  for (const std::string& k : keys) {
    column(k, Row{}, &h);
    table[0].push_back(h);
  }
  for (const Row& r : rows) {
    table.emplace_back();
    for (const std::string& k : keys) table.back().push_back(column(k, r, &h));
  }
  std::vector<size_t> width(keys.size(), 0);
  for (const auto& line : table)
    for (size_t i = 0; i < line.size(); ++i) width[i] = std::max(width[i], line[i].size());
  for (const auto& line : table) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
      out += line[i];
      if (i + 1 < line.size()) out.append(width[i] - line[i].size() + 1, ' ');
    }
    std::printf("%s\n", out.c_str());
  }
}

// The threads of each process: pid, thread id, state and command.
void printThreads(const std::vector<Row>& rows) {
  std::printf("  pid   tid stat command\n");
  for (const Row& r : rows) {
    std::vector<int> tids;
    if (DIR* d = ::opendir(("/proc/" + std::to_string(r.pid) + "/task").c_str())) {
      while (struct dirent* e = ::readdir(d))
        if (std::isdigit(static_cast<unsigned char>(e->d_name[0]))) tids.push_back(std::atoi(e->d_name));
      ::closedir(d);
    }
    for (int tid : tids) std::printf("%5d %5d %-4s %s\n", r.pid, tid, r.stat.c_str(), r.command.c_str());
  }
}

}  // namespace

namespace ps {

int main(int argc, char** argv, char**) {
  int c;
  bool threads = false, memory = false;
  std::vector<std::string> keys;
  while ((c = zel::getopt(argc, argv, "auxkvo:")) != -1) {
    if (c == '?') return usage();
    if (c == 'k') threads = true;
    if (c == 'v') memory = true;
    if (c == 'o') keys.push_back(zel::optarg);
  }
  if (!keys.empty())
    for (int i = zel::optind; i < argc; ++i) keys.push_back(argv[i]);
  else if (zel::optind < argc)
    return usage();

  const std::string& root = plat::root();
  std::string mine = root.empty() ? "/" : root;
  std::vector<int> pids;
  if (DIR* d = ::opendir("/proc")) {
    while (struct dirent* e = ::readdir(d))
      if (std::isdigit(static_cast<unsigned char>(e->d_name[0]))) pids.push_back(std::atoi(e->d_name));
    ::closedir(d);
  }
  std::vector<Row> rows;
  for (int pid : pids) {
    Row row;
    if (plat::rootOfProcess(pid) == mine && rowFor(pid, root, row)) rows.push_back(row);
  }
  if (!keys.empty()) {
    printColumns(keys, rows);
  } else if (threads) {
    printThreads(rows);
  } else if (memory) {
    printColumns({"pid", "vsz", "rss", "state", "command"}, rows);
  } else {
    std::printf("ZEL process status\n");
    std::printf("  pid tty stat       time command\n");
    for (const Row& row : rows)
      std::printf("%5d %-3s %-4s %10s %s\n", row.pid, row.tty.c_str(), row.stat.c_str(), row.time.c_str(),
                  row.command.c_str());
  }
  return 0;
}

}  // namespace ps

ZEL_PROGRAM("ps", ps::main)
