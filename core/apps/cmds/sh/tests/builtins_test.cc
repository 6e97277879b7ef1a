// The general builtins: help, cd and pwd, umask, touch, where, exec, the account
// look-ups, printenv and setenv.
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "kit.h"
#include "sh_support.h"

namespace {

using shtest::runScript;

// Checks the list that a bare help prints, then the texts for single commands and for all of them.
TEST(Builtins, HelpListsTheTable) {
  kit::Root root;
  kit::Result r = runScript(root, "help\n");
  std::vector<std::string> lines;
  size_t at = 0;
  // Each pass steps over one newline, so output ending in a newline adds no empty entry and the
  // count below is the number of printed lines.
  while (at < r.out.size()) {
    size_t nl = r.out.find('\n', at);
    lines.push_back(r.out.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_EQ(lines.size(), 32u) << r.out;
  EXPECT_EQ(lines.front(), "alias [name [command]]");
  EXPECT_EQ(lines[10], "limit [-h] [resource [limit]]");
  EXPECT_EQ(lines.back(), "whoami ");
  // Output starts with the text for exec, so help nosuch prints nothing there, and a single usage
  // line is all that the four calls leave on the error stream.
  r = runScript(root, "help nosuch\nhelp exec\nhelp all\nhelp a b\n");
  EXPECT_TRUE(r.out.starts_with("usage: exec filename [args]\nexec will run the program specified in place of the "
                                "shell\nthe shell would then no longer function\nalias\nalias lets"))
      << r.out;
  EXPECT_NE(r.out.find("\nsource\nsource will open the file specified and process it as \na series of shell "
                       "commands in the current shell\n\nsync\n"),
            std::string::npos);
  EXPECT_EQ(r.err, "usage: help [args] ...\n");
}

// A bare cd goes to HOME, and cd - swaps with the previous directory without printing it. The
// failed cd /nosuch changes neither cwd nor owd, so both still read /tmp and /usr/local
// afterwards.
TEST(Builtins, CdPwdAndTheOldDirectory) {
  kit::Root root;
  root.write("/usr/local/x", "");
  root.write("/tmp/y", "");
  kit::Result r = runScript(root,
                            "cd\npwd\necho $cwd\n"
                            "cd /tmp\ncd -\npwd\ncd -\npwd\n"
                            "cd /nosuch\necho $cwd $owd\n"
                            "cd ../../..\npwd\n"
                            "cd usr/local\npwd\n");
  EXPECT_EQ(r.out, "/usr/local\n/usr/local\n/usr/local\n/tmp\n/tmp /usr/local\n/\n/usr/local\n");
  EXPECT_EQ(r.err, "/nosuch: No such file or directory\n");
  // The host's shell removes HOME and then becomes the phone's shell, which leaves the bare cd
  // without a destination.
  r = root.run({"sh-host", "-c", "unset HOME; exec $ZEL_ROOT/bin/sh -f"}, shtest::phoneOpts("cd\n"));
  EXPECT_EQ(r.err, "No HOME environment variable\n");
}

// Masks are octal: 22 reads back as 022, while 8 is no octal digit, 1000 is above 777 and 7x has
// trailing text, which makes the three errors. The mask goes to 0 before touch so that the new
// file shows its full mode, 0666.
TEST(Builtins, UmaskTouchSync) {
  kit::Root root;
  kit::Result r = runScript(root,
                            "umask 22\numask\numask 8\numask 1000\numask 7x\numask 777\numask\n"
                            "umask 0\ntouch /new\ntouch /new\nsync\ntouch /nodir/f\n");
  EXPECT_EQ(r.out, "022\n777\n");
  EXPECT_EQ(r.err, "Bad umask value\nBad umask value\nBad umask value\ntouch: No such file or directory\n");
  struct stat st;
  ASSERT_EQ(::stat(root.host("/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

// Matches come out in PATH order, with either ; or : between directories. A file without execute
// permission is reported but does not count as found, and a word containing a slash is refused on
// the error stream.
TEST(Builtins, WhereSearchesAsTheCommandSearchDoes) {
  kit::Root root;
  root.write("/usr/bin/tool", "#!/bin/sh\n", 0755);
  root.write("/bin/tool", "#!/bin/sh\n", 0755);
  root.write("/locked/tool", "", 0644);
  struct Case {
    std::string path, word, out, err;
  } cases[] = {
      {"/bin;/usr/bin", "tool", "/bin/tool\n/usr/bin/tool\n", ""},
      {"/bin:/usr/bin", "tool", "/bin/tool\n/usr/bin/tool\n", ""},
      {"/usr/bin", "tool", "/usr/bin/tool\n", ""},
      {"/nope", "tool", "Program \"tool\" not found in PATH\n", ""},
      {"/locked", "tool", "/locked/tool: Permission denied\nProgram \"tool\" not found in PATH\n", ""},
      {"/bin", "/bin/tool", "", "Program name cannot include a path\n"},
  };
  for (const Case& c : cases) {
    kit::Result r = runScript(root, "where " + c.word + "\n", {"-f"}, {"PATH=" + c.path});
    EXPECT_EQ(r.out, c.out) << c.path;
    EXPECT_EQ(r.err, c.err) << c.path;
  }
}

// A failed exec returns to the shell and the script goes on. The name is not searched for in PATH,
// so echo fails where /bin/echo works, and the last line never runs because the shell is gone by
// then.
TEST(Builtins, ExecReplacesTheShell) {
  kit::Root root;
  kit::Result r = runScript(root, "exec /bin/nosuch\nexec echo x\nexec /bin/echo replaced\necho never\n");
  EXPECT_EQ(r.out, "replaced\n");
  EXPECT_EQ(r.err, "/bin/nosuch: No such file or directory\necho: No such file or directory\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Builtins, AccountsThroughThePlatform) {
  kit::Root root;
  kit::Result r = runScript(root, "id\nwhoami\ngroups\n");
  EXPECT_EQ(r.out, "uid=0(root) gid=0(root)\nroot\nroot\n");
  kit::RunOpts opts = shtest::phoneOpts("id\nwhoami\ngroups\n");
  // Another user reads the root's account files too.
  ASSERT_EQ(::chmod(root.dir().c_str(), 0755), 0);
  opts.uid = 100;
  r = root.run({"sh", "-f"}, opts);
  EXPECT_EQ(r.out, "uid=100(default) gid=100(usr)\ndefault\nusr\n");
  // No account has this number, so the number itself stands in for both the user and the group
  // name.
  opts.uid = 4321;
  r = root.run({"sh", "-f"}, opts);
  EXPECT_EQ(r.out, "uid=4321(4321) gid=4321(4321)\n4321\n4321\n");
}

// Covers the three forms: name and value, name alone for an empty value, and name=value.
TEST(Builtins, SetenvAndPrintenv) {
  kit::Root root;
  kit::Result r = runScript(root, "setenv A 1\nsetenv B\nsetenv C=3\necho $A\nprintenv\n");
  EXPECT_EQ(r.out.substr(0, 2), "1\n");
  // The leading line break ties the match to a whole line, so a longer name ending in A cannot
  // satisfy it. PATH is matched without one and may therefore come first.
  EXPECT_NE(r.out.find("\r\nA=1\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r\nB=\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("\r\nC=3\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("PATH=/bin:/sbin\r\n"), std::string::npos);
  // Programs get it, and the shell's own variables are not touched.
  r = runScript(root, "setenv X exported\nsh-host -c \"echo $X\"\necho $?x\n");
  EXPECT_EQ(r.out, "exported\n0\n");
}

}  // namespace
