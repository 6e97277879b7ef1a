// A scripted session as a user types it, and the dispatch rules: aliases, wildcards
// into builtins and programs, redirection with noclobber, the status of the last
// foreground command.
#include <gtest/gtest.h>
#include <string>

#include "kit.h"
#include "sh_support.h"

namespace {

using shtest::runScript;

TEST(Session, Scripted) {
  kit::Root root;
  root.write("/in", "from the file\n");
  // One shell runs all these lines, so aliases, noclobber and the files written carry over to the
  // lines below; moving a line can change what later ones print.
  const std::string script =
      "set greeting = \"hello there\"\n"
      "echo $greeting\n"
      "alias say echo said\n"
      "say $greeting\n"
      "alias ll 'ls -a'\n"
      "alias\n"
      "alias say\n"
      "alias nosuch\n"
      "alias alias x\n"
      "cat < /in > /out\n"
      "cat /out\n"
      "set noclobber\n"
      "echo again > /out\n"
      "echo again >! /out\n"
      "echo more >> /missing\n"
      "echo more >>! /missing\n"
      "echo more >> /missing\n"
      "cat /out /missing\n"
      "sh-host -c \"echo to-err >&2\" >& /both\n"
      "cat /both\n"
      "sh-host -c \"exit 3\"\n"
      "echo $?\n"
      "echo $?\n"
      "help cd\n"
      "unalias say\n"
      "unalias nosuch\n"
      "say gone\n"
      "exit 7\n"
      "echo never\n";
  kit::Result r = runScript(root, script);
  EXPECT_EQ(r.status, 7);
  // With noclobber set, > leaves the existing /out alone and >! replaces it. In the same way >>
  // refuses the missing file, >>! creates it, and the next plain >> can then append, which gives
  // "more" twice. The first echo $? shows 3 and the second shows 0, the status of the echo before
  // it.
  EXPECT_EQ(r.out,
            "hello there\n"
            "said hello there\n"
            "say\techo said\nll\tls -a\n"
            "echo said\n"
            "from the file\n"
            "again\nmore\nmore\n"
            "to-err\n"
            "3\n0\n"
            "usage: cd [dirname]\ncd will changed to the directory specified, if valid.\r\n");
  // Standard error is captured apart from the output, so only the order within each stream is
  // checked. The first message belongs to "alias nosuch"; "unalias nosuch" prints nothing.
  EXPECT_EQ(r.err,
            "Alias \"nosuch\" is not defined\n"
            "Cannot alias \"alias\"\n"
            "/out: File exists\n"
            "/missing: No such file or directory\n"
            "say: No such file or directory\n");
}

// The value of x keeps $HOME as typed and expands it on use. y becomes x, which is not looked up
// as an alias again but run as a program, and none has that name.
TEST(Session, AliasesExpandOneLevelWhenUsed) {
  kit::Root root;
  kit::Result r = runScript(root,
                            "alias x 'echo $HOME'\n"
                            "alias y x\n"
                            "alias q '\"a b\"'\n"
                            "x\ny\n"
                            "alias e echo\n"
                            "e \"c d\" $HOME\n");
  EXPECT_EQ(r.out, "/usr/local\nc d /usr/local\n");
  EXPECT_EQ(r.err, "x: No such file or directory\n");
  // An expansion that would pass 255 characters is refused, not cut.
  std::string longValue(200, 'v');
  // Both typed lines fit the line limit. Only the expansion is too long: "echo " and 200 letters,
  // a blank and 60 more make 5 + 200 + 1 + 60 = 266.
  r = runScript(root, "alias long echo " + longValue + "\nlong " + std::string(60, 'w') + "\necho next\n");
  EXPECT_EQ(r.out, "next\n");
  EXPECT_EQ(r.err, "Argument string too long\n");
}

TEST(Session, WordsAndRedirectionRules) {
  kit::Root root;
  root.write("/d/a.c", "");
  root.write("/d/b.c", "");
  // The .keep files are there just to make the directories sub1 and sub2 for the cd case.
  root.write("/d/sub1/.keep", "");
  root.write("/d/sub2/.keep", "");
  struct Case {
    const char* what;
    std::string input, out, err;
  } cases[] = {
      {"wildcards before the program runs", "echo /d/*.c\n", "/d/a.c /d/b.c\n", ""},
      {"a wildcard failure drops the command", "echo /d/*.z\necho after\n", "after\n", "No matches\n"},
      {"alias takes its words unexpanded", "alias g echo /d/*.c\nalias g\n", "echo /d/*.c\n", ""},
      {"cd takes the first of several", "cd /d/sub*\npwd\n", "/d/sub1\n", ""},
      {"a count check comes before expansion", "unalias\n", "", "usage: unalias name\n"},
      {"an operator with its name glued is an operator missing its name", "echo x >out\n", "",
       "Missing name for redirect\n"},
      {"an operator last is an error", "echo x >\n", "", "Missing name for redirect\n"},
      {"a failed open", "echo x > /nodir/f\necho $?\n", "1\n", "/nodir/f: No such file or directory\n"},
      {"input and output in either order", "echo abc > /t1\ncat > /t2 < /t1\ncat < /t2\n", "abc\n", ""},
      {"a later output operator leaves the error output where >& sent it",
       "sh-host -c \"echo o; echo e >&2\" >& /ra > /rb\ncat /ra /rb\n", "e\no\n", ""},
      {"a comment after blanks", "   # echo no\n", "", ""},
      {"a line of empty $ forms does nothing", "$5 $9\n", "", ""},
  };
  // Each case gets a new shell, so a cd or an alias ends with it, but the root is shared and files
  // written by one case stay for the next.
  for (const Case& c : cases) {
    kit::Result r = runScript(root, c.input);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  // The glued ">out" must fail before anything is opened; otherwise the file would now exist in
  // the root directory.
  EXPECT_FALSE(root.exists("/out"));
}

}  // namespace
