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
#include "rows.h"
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

bool rowFor(int pid, const std::string& root, long hz, long pageKb, pssim::Row& row) {
  std::string base = "/proc/" + std::to_string(pid);
  std::string stat = readFile(base + "/stat");
  if (!pssim::parseStat(stat, hz, pageKb, row)) return false;
  row.pid = pid;
  std::string status = readFile(base + "/status");
  if (size_t u = status.find("\nUid:"); u != std::string::npos)
    row.uid = static_cast<unsigned>(std::atol(status.c_str() + u + 5));
  row.command = pssim::commandOf(readFile(base + "/cmdline"), stat, root);
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: %s [-auxkv] [-o keyword ...]\n", zel::__progname);
  return 1;
}

void printColumns(const std::vector<std::string>& keys, const std::vector<pssim::Row>& rows) {
  std::string passwd = readFile(plat::path("/etc/passwd"));
  std::vector<std::vector<std::string>> table(1);
  std::string h;
  for (const std::string& k : keys) {
    pssim::column(k, pssim::Row{}, passwd, &h);
    table[0].push_back(h);
  }
  for (const pssim::Row& r : rows) {
    table.emplace_back();
    for (const std::string& k : keys) table.back().push_back(pssim::column(k, r, passwd, &h));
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
void printThreads(const std::vector<pssim::Row>& rows) {
  std::printf("  pid   tid stat command\n");
  for (const pssim::Row& r : rows) {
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
  long hz = ::sysconf(_SC_CLK_TCK);
  long pageKb = ::sysconf(_SC_PAGESIZE) / 1024;
  std::vector<pssim::Row> rows;
  for (int pid : pids) {
    pssim::Row row;
    if (plat::rootOfProcess(pid) == mine && rowFor(pid, root, hz, pageKb, row)) rows.push_back(row);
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
    for (const pssim::Row& row : rows)
      std::printf("%5d %-3s %-4s %10s %s\n", row.pid, row.tty.c_str(), row.stat.c_str(), row.time.c_str(),
                  row.command.c_str());
  }
  return 0;
}

}  // namespace ps

ZEL_PROGRAM("ps", ps::main)
