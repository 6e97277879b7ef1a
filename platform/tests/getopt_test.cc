/*
 * Runs the phone's getopt over small command lines and compares the letters returned, the final
 * optind and the text on stderr. The parser keeps its place in globals, so the helper resets them
 * before each run and then calls until -1, gathering everything into one record per case.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "plat/getopt.h"
#include "plat/progname.h"

namespace {

struct Parsed {
  std::string seen;  // letters, with "=arg" after those that took one
  int optind;
  std::string err;
};

Parsed parse(std::vector<std::string> args, const char* optstring) {
  // The pointers refer to the strings in args, which must not change or go away before parsing
  // ends; the null entry closes the list as in a real argv.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  zel::optind = 1;
  // Without this, a place kept inside a word such as "-lk" could carry over into the next case.
  zel::optreset = 1;
  testing::internal::CaptureStderr();
  Parsed p;
  int c;
  while ((c = zel::getopt(static_cast<int>(args.size()), argv.data(), optstring)) != -1) {
    p.seen += static_cast<char>(c);
    // A letter without an argument must leave optarg null. In "-pdhcp -l" the l follows p, and a
    // stale pointer would show as "l=dhcp,".
    if (zel::optarg) p.seen += std::string("=") + zel::optarg + ",";
  }
  p.optind = zel::optind;
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

TEST(Getopt, BsdRules) {
  zel::__progname = "movrik";
  struct Case {
    std::vector<std::string> args;
    const char* optstring;
    const char* seen;
    // The index of the first word not consumed: "--" is consumed, so "x -l -- -k" ends at 3, while
    // a lone "-" is not, so "x - -l" ends at 1.
    int optind;
    const char* err;
  } cases[] = {
      {{"x", "-l", "-p", "dhcp"}, "lp:", "lp=dhcp,", 4, ""},
      {{"x", "-pdhcp", "-l"}, "lp:", "p=dhcp,l", 3, ""},
      {{"x", "-lk"}, "lkp:", "lk", 2, ""},
      {{"x", "file", "-l"}, "l", "", 1, ""},              // stops at the first operand
      {{"x", "-l", "--", "-k"}, "lk", "l", 3, ""},
      {{"x", "-", "-l"}, "l", "", 1, ""},                 // a lone "-" is an operand
      {{"x", "-z"}, "l", "?", 2, "movrik: illegal option -- z\n"},
      {{"x", "-p"}, "p:", "?", 2, "movrik: option requires an argument -- p\n"},
      {{"x", "-p"}, ":p:", ":", 2, ""},
      {{"x", "-t", "-5"}, "t:", "t=-5,", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "");
    Parsed p = parse(c.args, c.optstring);
    EXPECT_EQ(p.seen, c.seen);
    EXPECT_EQ(p.optind, c.optind);
    EXPECT_EQ(p.err, c.err);
  }
  zel::__progname = "test";
}

}  // namespace
