// The rows of the process list: what ps reads from the host's /proc for one process,
// and the -o columns made from it. Kept apart from the program so the reading of
// /proc texts can be fed texts of any shape.
#pragma once
#include <string>

namespace pssim {

struct Row {
  int pid = 0;
  std::string tty, stat, time, command;
  long ppid = 0, pri = 0, vszKb = 0, rssKb = 0;
  unsigned uid = 0;
};

// Fills the row from the text of /proc/<pid>/stat, with hz clock ticks a second and
// pages of pageKb kilobytes. The command name in parentheses may hold anything, blanks
// and parentheses too; the fields after it are found from its last ")". False when the
// text is cut short (a process that ended while it was read).
bool parseStat(const std::string& stat, long hz, long pageKb, Row& row);

// The command as listed: the words of /proc/<pid>/cmdline (NUL-separated) joined by
// blanks, a host path inside the root read as its phone path; a process without a
// command line (a kernel thread, a zombie) shows its stat name in parentheses.
std::string commandOf(const std::string& cmdline, const std::string& stat, const std::string& root);

// One -o column: its header and its value for a row; an unknown keyword shows "-".
// user names the account from the passwd text given.
std::string column(const std::string& key, const Row& r, const std::string& passwd, std::string* header);

// The account name of a uid in a passwd text, else the number.
std::string userOf(unsigned uid, const std::string& passwd);

}  // namespace pssim
