// ps as the debug shell and the session guard read it: the rows it makes of /proc texts,
// and the real program listing the processes of one phone root.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "kit.h"
#include "rows.h"

namespace {

using pssim::Row;

// A /proc/<pid>/stat text: the command name, then the fields from the state on.
std::string statText(int pid, const std::string& name, const std::string& rest) {
  return std::to_string(pid) + " (" + name + ") " + rest + "\n";
}

// state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
// cutime cstime priority nice threads itreal starttime vsize rss
constexpr char kFull[] = "S 41 42 42 34816 42 4194560 100 0 0 0 6130 250 0 0 20 0 1 0 5000 8388608 300";

TEST(StatRows, FieldsAfterTheCommandName) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    const char* stat;
    long ppid;
    const char* tty;
    const char* time;  // at 100 ticks a second
    long pri, vszKb, rssKb;
  } cases[] = {
      {"a full row", statText(77, "dhcp", kFull), true, "S", 41, "co", "1:03.80", 20, 8192, 1200},
      // The name is the process's own choice: blanks and parentheses in it do not
      // shift the fields.
      {"a name with ') ' in it", statText(77, "a) R 9 (b", kFull), true, "S", 41, "co", "1:03.80", 20, 8192, 1200},
      {"no terminal", statText(77, "x", "R 1 1 1 0 1 0 0 0 0 0 99 1 0 0 -2 0 1 0 1 4096 1"), true, "R", 1, "??",
       "0:01.00", -2, 4, 4},
      {"the short form (no memory fields)", statText(77, "x", "Z 5 5 5 0 5 0 0 0 0 0 0 0"), true, "Z", 5, "??",
       "0:00.00", 0, 0, 0},
      {"cut after the name", "77 (x) ", false, "", 0, "", "", 0, 0, 0},
      {"cut in the fields", statText(77, "x", "S 41 42 42 0 42 0 0 0 0 0 61"), false, "", 0, "", "", 0, 0, 0},
      {"no name", "77 S 41 42 42 0 42 0 0 0 0 0 61 2 0 0 20 0 1 0 5 6 7\n", false, "", 0, "", "", 0, 0, 0},
      {"empty", "", false, "", 0, "", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Row r;
    ASSERT_EQ(pssim::parseStat(c.text, 100, 4, r), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r.pid, 77);
    EXPECT_EQ(r.stat, c.stat);
    EXPECT_EQ(r.ppid, c.ppid);
    EXPECT_EQ(r.tty, c.tty);
    EXPECT_EQ(r.time, c.time);
    EXPECT_EQ(r.pri, c.pri);
    EXPECT_EQ(r.vszKb, c.vszKb);
    EXPECT_EQ(r.rssKb, c.rssKb);
  }
}

TEST(StatRows, TimeFollowsTheClockRate) {
  Row r;
  // 6380 ticks: 63.8 s at 100 a second, 25.52 s at 250.
  ASSERT_TRUE(pssim::parseStat(statText(1, "x", kFull), 250, 4, r));
  EXPECT_EQ(r.time, "0:25.52");
}

TEST(StatRows, CommandAsThePhoneShowsIt) {
  const std::string root = "/tmp/zAbc";
  struct Case {
    const char* what;
    std::string cmdline;
    std::string stat;
    const char* shown;
  } cases[] = {
      {"words joined", std::string("/bin/dhcp\0-x\0two words\0", 24), "", "/bin/dhcp -x two words"},
      {"a host path in the root", root + std::string("/bin/tarnel\0", 12), "", "/bin/tarnel"},
      {"a root whose name is a prefix of another folder", "/tmp/zAbcd/bin/x", "", "/tmp/zAbcd/bin/x"},
      {"the root's path later in the line", std::string("/bin/cat\0", 9) + root + "/etc/passwd",
       "", "/bin/cat /tmp/zAbc/etc/passwd"},
      {"no command line", "", "9 (kworker/0:1) I 2", "(kworker/0:1)"},
      {"no command line, a name with parentheses", "", "9 (a (b) c) S 2", "(a (b) c)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pssim::commandOf(c.cmdline, c.stat, root), c.shown);
  }
}

TEST(StatRows, ColumnsAndAccountNames) {
  const std::string passwd = "root:*:0:0:root:/:/bin/sh\ndefault:*:100:100:phone user:/usr/local:/bin/sh\n"
                             "broken:*\nlast:*:1000";
  struct Case {
    unsigned uid;
    const char* name;
  } users[] = {{0, "root"}, {100, "default"}, {10, "10"}, {1000, "last"}, {1, "1"}};
  for (const Case& c : users) EXPECT_EQ(pssim::userOf(c.uid, passwd), c.name) << c.uid;

  Row r;
  ASSERT_TRUE(pssim::parseStat(statText(77, "dhcp", kFull), 100, 4, r));
  r.uid = 100;
  r.command = "/bin/dhcp";
  struct Col {
    const char* key;
    const char* header;
    const char* value;
  } cols[] = {{"pid", "PID", "77"},      {"ppid", "PPID", "41"},        {"pri", "PRI", "20"},
              {"%mem", "%MEM", "0.0"},   {"state", "STATE", "S"},       {"vsz", "VSZ", "8192"},
              {"rss", "RSS", "1200"},    {"tty", "TTY", "co"},          {"time", "TIME", "1:03.80"},
              {"user", "USER", "default"}, {"command", "COMMAND", "/bin/dhcp"}, {"bogus", "BOGUS", "-"}};
  for (const Col& c : cols) {
    std::string header;
    EXPECT_EQ(pssim::column(c.key, r, passwd, &header), c.value) << c.key;
    EXPECT_EQ(header, c.header);
  }
}

// The rows of a listing after its header lines, as words.
std::vector<std::vector<std::string>> rowsOf(const std::string& out, int headerLines) {
  std::istringstream lines(out);
  std::string line;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < headerLines; ++i) std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::vector<std::string> words;
    for (std::string w; f >> w;) words.push_back(w);
    rows.push_back(words);
  }
  return rows;
}

TEST(ProcessList, ShowsThisRootOnlyInThePhoneLayout) {
  kit::Root root;
  kit::Root other;
  root.install("zeltraced", "dhcp");
  auto mine = root.spawn({"/bin/dhcp", "-x"});
  ASSERT_TRUE(mine->line().starts_with("ready"));
  auto theirs = other.spawn({"zeltraced"});
  ASSERT_TRUE(theirs->line().starts_with("ready"));

  kit::Result r = root.run({"sh-host", "-c", "ps -ax"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string title, header, line;
  std::getline(lines, title);
  std::getline(lines, header);
  EXPECT_FALSE(title.empty());
  EXPECT_EQ(header.substr(header.find_first_not_of(' '), 3), "pid");
  bool sawMine = false;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string pid, tty, stat, time, command;
    f >> pid >> tty >> stat >> time >> command;
    EXPECT_NE(std::stoi(pid), theirs->pid()) << "a process of another root is listed";
    if (std::stoi(pid) == mine->pid()) {
      sawMine = true;
      EXPECT_EQ(command, "/bin/dhcp");  // the phone path, not the host's
      EXPECT_NE(line.find("/bin/dhcp -x"), std::string::npos);
    }
  }
  EXPECT_TRUE(sawMine) << r.out;
}

TEST(ProcessList, ChosenColumnsThreadsAndMemory) {
  kit::Root root;
  root.install("zeltraced", "dhcp");
  auto dhcp = root.spawn({"/bin/dhcp"});
  ASSERT_TRUE(dhcp->line().starts_with("ready"));
  // A process of three threads.
  auto threaded = root.spawn({"sh-host", "-c",
                              "exec python3 -c 'import threading,time; e=threading.Event(); "
                              "[threading.Thread(target=e.wait,daemon=True).start() for _ in range(2)]; "
                              "print(\"up\", flush=True); time.sleep(60)'"});
  ASSERT_EQ(threaded->line(), "up");
  const std::string dhcpPid = std::to_string(dhcp->pid());
  const std::string threadedPid = std::to_string(threaded->pid());

  // Every word after -o is a keyword; an unknown one is a column of "-".
  kit::Result cols = root.run({"ps", "-au", "-o", "pid", "ppid", "user", "nothing", "command"});
  ASSERT_EQ(cols.status, 0) << cols.err;
  EXPECT_EQ(cols.out.substr(0, cols.out.find('\n')).find("PID"), 0u) << cols.out;
  bool seen = false;
  for (const auto& row : rowsOf(cols.out, 1)) {
    if (row.empty() || row[0] != dhcpPid) continue;
    seen = true;
    EXPECT_EQ(row, (std::vector<std::string>{dhcpPid, std::to_string(::getpid()), "root", "-", "/bin/dhcp"}));
  }
  EXPECT_TRUE(seen) << cols.out;

  kit::Result threads = root.run({"ps", "-k"});
  ASSERT_EQ(threads.status, 0) << threads.err;
  int dhcpThreads = 0, threadedThreads = 0;
  std::vector<std::string> tids;
  for (const auto& row : rowsOf(threads.out, 1)) {
    ASSERT_GE(row.size(), 4u) << threads.out;
    if (row[0] == dhcpPid) {
      ++dhcpThreads;
      EXPECT_EQ(row[1], dhcpPid);
      EXPECT_EQ(row[3], "/bin/dhcp");
    }
    if (row[0] == threadedPid) {
      ++threadedThreads;
      tids.push_back(row[1]);
    }
  }
  EXPECT_EQ(dhcpThreads, 1) << threads.out;
  EXPECT_EQ(threadedThreads, 3) << threads.out;
  EXPECT_NE(std::find(tids.begin(), tids.end(), threadedPid), tids.end()) << threads.out;

  kit::Result memory = root.run({"ps", "-v"});
  ASSERT_EQ(memory.status, 0) << memory.err;
  std::istringstream head(memory.out);
  std::string header;
  std::getline(head, header);
  EXPECT_EQ(rowsOf(header, 0).at(0), (std::vector<std::string>{"PID", "VSZ", "RSS", "STATE", "COMMAND"}));
  seen = false;
  for (const auto& row : rowsOf(memory.out, 1)) {
    if (row.empty() || row[0] != dhcpPid) continue;
    seen = true;
    ASSERT_EQ(row.size(), 5u);
    EXPECT_GT(std::stol(row[1]), 0);       // a running program has address space
    EXPECT_GT(std::stol(row[2]), 0);       // and pages in memory
    EXPECT_LE(std::stol(row[2]), std::stol(row[1]));
    EXPECT_EQ(row[4], "/bin/dhcp");
  }
  EXPECT_TRUE(seen) << memory.out;
}

TEST(ProcessList, BadArgumentsGiveTheUsage) {
  kit::Root root;
  for (std::vector<std::string> argv : {std::vector<std::string>{"ps", "-z"}, {"ps", "stray"}, {"ps", "-o"}}) {
    kit::Result r = root.run(argv);
    EXPECT_EQ(r.status, 1) << argv.back();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: ps [-auxkv] [-o keyword ...]\n"), std::string::npos) << r.err;
  }
}

}  // namespace
