// Background jobs: numbers, the table's limit, the notices of ended jobs.
#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>

#include "kit.h"
#include "pty_driver.h"
#include "sh_support.h"

namespace {

using shtest::runScript;

// The job numbers of the "[n] pid" lines, in order.
std::vector<int> jobNumbers(const std::string& out) {
  std::vector<int> v;
  std::istringstream in(out);
  std::string line;
  std::regex started(R"(\[(\d+)\] \d+)");
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_match(line, m, started)) v.push_back(std::stoi(m[1]));
  return v;
}

TEST(Jobs, LowestFreeNumberAgain) {
  kit::Root root;
  // Job 1 ends while the foreground command runs; the others outlive the script.
  kit::Result r = runScript(root,
                            "sleep 0.5 &\n"
                            "sleep 3 &\n"
                            "sh-host -c \"sleep 1.5\"\n"
                            "sleep 3 &\n"
                            "sleep 3 &\n");
  EXPECT_EQ(jobNumbers(r.out), (std::vector<int>{1, 2, 1, 3})) << r.out;
}

TEST(Jobs, FiftyAtMostAndTheRestRunUnrecorded) {
  kit::Root root;
  std::string script;
  for (int i = 0; i < 51; ++i) script += "sleep 2 &\n";
  script += "sh-host -c \"echo ran\" > /ran &\n";
  script += "sh-host -c \"sleep 0.3\"\ncat /ran\n";
  kit::Result r = runScript(root, script);
  std::vector<int> want;
  for (int i = 1; i <= 50; ++i) want.push_back(i);
  EXPECT_EQ(jobNumbers(r.out), want);
  // The 51st and 52nd start all the same.
  EXPECT_NE(r.out.find("sh: background process table full\nsh: background process table full\nran\n"),
            std::string::npos)
      << r.out;
}

TEST(Jobs, RapidJobsNeverLeakAnEntry) {
  kit::Root root;
  std::string script;
  for (int i = 0; i < 300; ++i) script += "sh-host -c true &\n";
  script += "sh-host -c \"sleep 0.5\"\nsh-host -c true &\n";
  kit::Result r = runScript(root, script);
  std::vector<int> numbers = jobNumbers(r.out);
  ASSERT_EQ(numbers.size(), 301u) << r.out;
  EXPECT_EQ(numbers.back(), 1) << r.out;
  EXPECT_EQ(r.out.find("table full"), std::string::npos);
}

TEST(Jobs, NoticesBeforeThePromptOrAtOnce) {
  kit::Root root;
  kit::Pty p(root, {"sh", "-f"}, shtest::phoneOpts({}, {"prompt=> "}));
  ASSERT_TRUE(p.expect("> "));
  // It ends while the foreground command runs: reported before the next prompt, and
  // $? is the foreground command's, which ended last.
  p.line("sh-host -c \"sleep 0.5; exit 4\" &");
  ASSERT_TRUE(p.expect("[1] "));
  ASSERT_TRUE(p.expect("> "));
  p.line("sh-host -c \"sleep 1\"");
  ASSERT_TRUE(p.expect("[1]\tDone\t\tsh-host -c sleep 0.5; exit 4\r\n> ")) << p.output();
  p.line("echo $?");
  ASSERT_TRUE(p.expect("0\r\n> "));
  p.line("set notify");
  p.line("sleep 30 &");
  ASSERT_TRUE(p.expect("[1] "));
  std::string started = p.take(100);
  pid_t job = std::stoi(started);
  ::kill(job, SIGTERM);
  EXPECT_TRUE(p.expect("\r\n[1]\tTerminated\t\tsleep 30\r\n")) << p.output();
}

}  // namespace
