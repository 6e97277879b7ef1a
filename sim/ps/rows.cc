#include "rows.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pssim {

bool parseStat(const std::string& stat, long hz, long pageKb, Row& row) {
  size_t open = stat.find('(');
  size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size())
    return false;
  // Fields after the command name: state ppid pgrp session tty_nr tpgid flags minflt
  // cminflt majflt cmajflt utime stime cutime cstime priority nice threads itreal
  // starttime vsize rss ...
  std::vector<std::string> f;
  size_t at = close + 2;
  while (at < stat.size()) {
    size_t end = stat.find_first_of(" \n", at);
    if (end == std::string::npos) end = stat.size();
    f.push_back(stat.substr(at, end - at));
    at = end + 1;
  }
  if (f.size() < 13) return false;
  row.pid = std::atoi(stat.c_str());
  row.stat = f[0];
  row.tty = (f[4] != "0") ? "co" : "??";
  if (hz <= 0) hz = 100;
  long ticks = std::atol(f[11].c_str()) + std::atol(f[12].c_str());
  char t[48];
  std::snprintf(t, sizeof t, "%ld:%02ld.%02ld", ticks / hz / 60, (ticks / hz) % 60, (ticks % hz) * 100 / hz);
  row.time = t;
  row.ppid = std::atol(f[1].c_str());
  if (f.size() > 21) {
    row.pri = std::atol(f[15].c_str());
    row.vszKb = std::atol(f[20].c_str()) / 1024;
    row.rssKb = std::atol(f[21].c_str()) * pageKb;
  }
  return true;
}

std::string commandOf(const std::string& cmdline, const std::string& stat, const std::string& root) {
  std::string cmd = cmdline;
  while (!cmd.empty() && cmd.back() == '\0') cmd.pop_back();
  if (cmd.empty()) {
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return "()";
    return "(" + stat.substr(open + 1, close - open - 1) + ")";
  }
  for (char& c : cmd)
    if (c == '\0') c = ' ';
  // Commands started by their host path read as phone paths.
  if (!root.empty() && cmd.compare(0, root.size() + 1, root + "/") == 0) cmd.erase(0, root.size());
  return cmd;
}

std::string userOf(unsigned uid, const std::string& passwd) {
  const std::string wanted = std::to_string(uid);
  size_t at = 0;
  while (at < passwd.size()) {
    size_t end = passwd.find('\n', at);
    if (end == std::string::npos) end = passwd.size();
    std::string line = passwd.substr(at, end - at);
    at = end + 1;
    size_t c1 = line.find(':');
    size_t c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
    if (c2 == std::string::npos) continue;
    size_t c3 = line.find(':', c2 + 1);
    if (line.substr(c2 + 1, c3 == std::string::npos ? std::string::npos : c3 - c2 - 1) == wanted)
      return line.substr(0, c1);
  }
  return wanted;
}

std::string column(const std::string& key, const Row& r, const std::string& passwd, std::string* header) {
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
  if (key == "user") return userOf(r.uid, passwd);
  if (key == "command") return r.command;
  return "-";
}

}  // namespace pssim
