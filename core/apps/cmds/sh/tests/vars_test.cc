// Shell variables through the real shell: set, unset, their messages and limits.
#include <gtest/gtest.h>
#include <string>

#include "kit.h"
#include "sh_support.h"

namespace {

// The what text is printed when a check fails, to tell which row of the table it was.
struct Case {
  const char* what;
  std::string input;
  std::string out;
  std::string err;
};

// Repeats fmt for each number from "from" up to but not including "to", so 0 and 54 give 54 lines.
// fmt must take exactly one int, and a line longer than 63 characters would be cut by the buffer.
std::string lines(int from, int to, const char* fmt) {
  std::string s;
  char buf[64];
  for (int i = from; i < to; ++i) {
    std::snprintf(buf, sizeof buf, fmt, i);
    s += buf;
  }
  return s;
}

TEST(Variables, Table) {
  kit::Root root;
  // "set v = " is 8 characters, so 247 more make a line of exactly 255, the longest accepted,
  // while 256 make 264 and the line is refused.
  const std::string v247(247, 'v'), v256(256, 'v');
  // Double quotes leave $x as typed, which is why the empty variable's case prints the text $x
  // after the 1. For the same reason "echo $PATH" reaches sh-host unexpanded, and the value it
  // prints comes from the environment.
  const Case cases[] = {
      {"quoted value keeps its blank", "set x = \"hello world\"\necho $x\n", "hello world\n", ""},
      {"four words are a syntax error", "set x = hello world\n", "", "set: Syntax error\n"},
      {"no spaces around = is one bad name", "set a=b\n", "", "set: Syntax error\n"},
      {"two words", "set a =\n", "", "set: Syntax error\n"},
      {"bare -r", "set -r\n", "", "set: Syntax error\n"},
      {"name only makes an empty variable", "set x\necho $?x \"$x\"\n", "1 $x\n", ""},
      {"read-only new variable", "set -r x = 1\nset x = 2\nunset x\necho $x\n", "1\n",
       "set: $x is read-only\nunset: $x is read-only\n"},
      {"-r on an existing variable changes the value only", "set y = 0\nset -r y = 1\nset y = 2\necho $y\n",
       "2\n", ""},
      {"built-in read-only", "set uid = 5\n", "", "set: $uid is read-only\n"},
      {"a line of 255 characters works", "set v = " + v247 + "\necho $v\n", v247 + "\n", ""},
      {"a line over 255 runs nothing", "set v = " + v256 + "\necho $?v\n", "0\n", "Line too long\n"},
      {"unset of an unknown name is silent", "unset nosuch\n", "", ""},
      {"environment fallback", "echo $HOME\n", "/usr/local\n", ""},
      {"a shell variable hides the environment's for the shell only",
       "set PATH = /nowhere\necho $PATH\nsh-host -c \"echo $PATH\"\n", "/nowhere\n/bin:/sbin\n", ""},
      {"growing and shrinking values", "set g = ab\nset g = abcdefghijklmnop\nset g = x\nset g = abcdefghij\necho $g\n",
       "abcdefghij\n", ""},
      {"undefined variable fails the line", "echo $nosuch there\necho after\n", "after\n",
       "nosuch: Undefined variable\n"},
  };
  // A new shell for each row keeps variables, read-only ones included, from reaching the next.
  for (const Case& c : cases) {
    kit::Result r = shtest::runScript(root, c.input);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

TEST(Variables, ValueOver255Refused) {
  kit::Root root;
  // Only the environment can hand set a single word this long.
  kit::Result r = shtest::runScript(root, "set v = $LONG\necho $?v\n", {"-f"}, {"LONG=" + std::string(256, 'l')});
  // The typed line is short and passes the line limit; the value grows to 256 characters only when
  // $LONG is expanded. The refused set leaves v undefined, so $?v gives 0.
  EXPECT_EQ(r.err, "set: Variable value too long\n");
  EXPECT_EQ(r.out, "0\n");
  // One character less is the longest value that is kept, and it must come back whole.
  r = shtest::runScript(root, "set v = $LONG\necho $v\n", {"-f"}, {"LONG=" + std::string(255, 'l')});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string(255, 'l') + "\n");
}

TEST(Variables, ListingIsSortedWithItsTabs) {
  kit::Root root;
  kit::Result r = shtest::runScript(root, "set zz = last\nset longername = v\nset\n");
  EXPECT_EQ(r.err, "");
  // The built-in ones, then ours, all in name order.
  std::string want = "cwd\t\t/\ngid\t\t0\ngroup\t\troot\nhome\t\t/usr/local\nlongername\tv\nshell\t\t/bin/sh\n"
                     "term\t\txterm\ntty\t\t\nuid\t\t0\nuser\t\tdefault\n";
  std::string got = r.out;
  // The version line goes on after this prefix with text the test does not fix, so the listing is
  // compared in two parts, before and after that line.
  size_t v = got.find("version\t\t3.0 (1.5) ");
  ASSERT_NE(v, std::string::npos) << got;
  size_t end = got.find('\n', v);
  EXPECT_EQ(got.substr(0, v), want);
  // Starting one past the newline skips the rest of the version line; zz must then be the last
  // entry.
  EXPECT_EQ(got.substr(end + 1), "zz\t\tlast\n");
}

TEST(Variables, AtMostSixtyFour) {
  kit::Root root;
  // The shell starts with 10 of its own (version to tty, group included).
  std::string script = lines(0, 54, "set v%d\n") + "set one_more\nunset v0\nset one_more\necho $?one_more\n";
  // 10 + 54 = 64 fills the table, so the first "set one_more" is refused. Unsetting v0 frees a
  // place and the second one succeeds, which leaves a single error message and a 1 from
  // $?one_more.
  kit::Result r = shtest::runScript(root, script);
  EXPECT_EQ(r.err, "set: Too many variables\n");
  EXPECT_EQ(r.out, "1\n");
}

}  // namespace
