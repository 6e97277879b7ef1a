// The command line, the chooser over the core files in /tmp, and the signals that end
// the viewer.
#include <csignal>

#include "ozk_fixture.h"
#include "pty_driver.h"

namespace ozktest {
namespace {

// The exact output of usage() with the program name and version filled in. NoCoreFiles expects it
// too, at the end of the chooser's text.
const std::string kUsage =
    "ozk 2.0 (1.2)\n"
    "usage: ozk [-dh] [-m mapfile] corefile\n"
    " -d --debug     enable debug traces\n"
    " -h --help      give this help\n"
    " -m --mapfile   .map file for stack symbol decoding\n"
    " corefile       path or filename of corefile to view\n";

// Each case must print the usage and nothing else on stdout, whatever the status; complaints about
// options go to stderr. -h ends the parsing at once, which is why /tmp/a.core, not yet written,
// gives no error.
TEST_F(Ozk, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"-h"}, 0, ""},
      {{"-?"}, 0, ""},
      {{"-d", "-h", "/tmp/a.core"}, 0, ""},
      {{"-x", "/tmp/a.core"}, 1, "ozk: illegal option -- x\n"},
      {{"-m"}, 1, "ozk: option requires an argument -- m\n"},
      {{"-d"}, 1, ""},  // options but no core file
      {{"-m", "/tmp/a.map"}, 1, ""},
      {{"--help"}, 1, "ozk: illegal option -- -\n"},  // the long forms are text only
  };
  for (const Case& c : cases) {
    kit::Result r = ozk(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, kUsage) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  // Arguments after the core file are not looked at.
  py("put('/tmp/a.core', new_core([]))");
  // Option parsing stops at the first argument that is not an option, so the later -h does not
  // bring up the usage.
  kit::Result r = ozk({"/tmp/a.core", "-h", "/tmp/other.core"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("ozk: Interpreting core file /tmp/a.core\n")) << r.out;
}

// Cores in /tmp with fixed modification times (1500000000 + 60 * i, or 0).
class Chooser : public Ozk {
 protected:
  // Each core's thread name is its file name, so the output tells which file was viewed. The first
  // file's time, 1500000000, shows as Fri Jul 14 02:40:00 2017. Names are pasted between single
  // quotes in the script and must not contain one.
  void cores(const std::vector<std::string>& names, bool zeroTime = false) {
    std::string list;
    for (const std::string& n : names) list += "'" + n + "', ";
    py("for i, n in enumerate([" + list + "]):\n"
       "    put('/tmp/' + n, new_core([section(CORE_THD_ENTRY, thread_entry(name=n.encode()))]))\n"
       "    t = 0 if " + (zeroTime ? "True" : "False") + " else 1500000000 + 60 * i\n"
       "    os.utime(ROOT + '/tmp/' + n, (t, t))");
  }
  // The whole input is given at the start, so a read after its last line meets the end of input.
  kit::Result choose(const std::string& input) {
    kit::RunOpts o;
    o.input = input;
    return ozk({}, o);
  }
  // The paths in the order the chooser numbers them.
  static std::vector<std::string> listed(const std::string& out) {
    std::vector<std::string> paths;
    for (const std::string& l : lines(out)) {
      // A line such as "  [ 1]:  /tmp/a.core" counts. The "end of corefile, [ 2]:" line has the
      // same bracket but not the two spaces in front. The 4 skips "]:  ".
      size_t at = l.find("]:  ");
      if (l.starts_with("  [") && at != std::string::npos) paths.push_back(l.substr(at + 4));
    }
    return paths;
  }
};

TEST_F(Chooser, NoCoreFiles) {
  root.write("/tmp/notes.txt", "x");
  root.write("/tmp/" + std::string(120, 'l') + ".core.long", "x");  // names of over 127 are passed over
  kit::Result r = choose("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "ozk 2.0 (1.2)\n\nlooking for core files in default location (/tmp)\n"
            "\nno core files found in default location !!\n"
            "if any alternate location is known, please try again...\n\n" + kUsage);
}

TEST_F(Chooser, NoCoreDirectory) {
  root.remove("/tmp");
  kit::Result r = choose("");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "ozk 2.0 (1.2)\n\nlooking for core files in default location (/tmp)\n"
            "error! failed to open directory /tmp, errno 2\n");
}

TEST_F(Chooser, OneFileIsShownAtOnce) {
  cores({"app.core"});
  kit::Result r = choose("");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string head =
      "ozk 2.0 (1.2)\n\nlooking for core files in default location (/tmp)\n"
      "\nfound 1 core file \n"
      "\ncore file    : /tmp/app.core\n"
      "core dump at :  Fri Jul 14 02:40:00 2017\n"
      "-----------------------------------------------\n\n"
      "ozk: Interpreting core file /tmp/app.core\n";
  EXPECT_TRUE(r.out.starts_with(head)) << r.out;
  EXPECT_TRUE(r.out.ends_with("End of Core Dump\n=====================\n"
                              "\nend of corefile :  /tmp/app.core\n"
                              "core dump at    :  Fri Jul 14 02:40:00 2017\n\n"))
      << r.out;

  root.remove("/tmp/app.core");
  cores({"zero.core"}, true);
  r = choose("");
  EXPECT_NE(r.out.find("core dump at :  n/a\n"), std::string::npos) << r.out;
}

TEST_F(Chooser, SeveralFiles) {
  cores({"a.core", "b.core.7", "old.core"});
  root.write("/tmp/readme", "not a core");

  kit::Result r = choose("2\nn\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> paths = listed(r.out);
  ASSERT_EQ(paths.size(), 3u) << r.out;
  // The test assumes no order for the list, so the names are checked sorted and the numbering is
  // then read back from the output.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/a.core", "/tmp/b.core.7", "/tmp/old.core"}));
  paths = listed(r.out);
  std::string second = paths[1];
  std::string name = second.substr(5);
  EXPECT_NE(r.out.find("\nfound 3 core files\n\navailable core files:\n  [ 1]:  " + paths[0] + "\n"),
            std::string::npos)
      << r.out;
  // Input is not a terminal here and the answer is not echoed, so the newline that starts the next
  // text directly follows the prompt.
  EXPECT_NE(r.out.find("you can view a core file by entering its number,\n"
                       "or just hit <CR> key to quit\n"
                       ">>> enter the number of core file to show [1-3] : \n"
                       "core file    : " + second + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  name = " + name + "\n"), std::string::npos) << "the second file is shown";
  EXPECT_NE(r.out.find("end of corefile, [ 2]:  " + second + "\n"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with(">>> view another core file ?  (y/n) : [y] quit\n")) << r.out;

  // y (either case) or an empty answer lists them again; the last view's result stands.
  r = choose("1\ny\n3\n\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listed(r.out).size(), 9u);
  EXPECT_NE(r.out.find("end of corefile, [ 3]:  " + paths[2]), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("show [1-3] : quit\n")) << r.out;
  r = choose("1\nY\n\n");
  EXPECT_EQ(listed(r.out).size(), 6u);

  // At the first question an empty answer or the end of input quits with 0, and a bad number ends
  // the run with 1 without asking again. At the second an empty line means yes, but the end of
  // input means quit.
  struct Quit {
    const char* input;
    int status;
    const char* tail;
  } quits[] = {
      {"\n", 0, "show [1-3] : quit\n"},
      {"", 0, "show [1-3] : quit\n"},  // end of input
      {"0\n", 1, "show [1-3] : invalid core file number, should be [1-3], try again...\n"},
      {"4\n", 1, "show [1-3] : invalid core file number, should be [1-3], try again...\n"},
      {"two\n", 1, "show [1-3] : invalid core file number, should be [1-3], try again...\n"},
      {"1\n", 0, "(y/n) : [y] quit\n"},  // end of input at the second question
      {"1\nno\n", 0, "(y/n) : [y] quit\n"},
  };
  for (const Quit& q : quits) {
    r = choose(q.input);
    EXPECT_EQ(r.status, q.status) << q.input;
    EXPECT_TRUE(r.out.ends_with(q.tail)) << q.input << r.out;
  }

  // An answer longer than a line of 30 is one answer, not several.
  r = choose(std::string(40, ' ') + "2\n1\nn\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(listed(r.out).size(), 3u);
}

TEST_F(Chooser, AtMost32Files) {
  std::vector<std::string> names;
  for (int i = 0; i < 33; ++i) names.push_back("c" + std::to_string(i) + ".core");
  cores(names);
  kit::Result r = choose("\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Which 32 of the 33 files are kept depends on the directory's order, so the test checks counts
  // and not names.
  EXPECT_NE(r.out.find("\nfound 32 core files\n(warn! too many core files, may have missed some...)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(listed(r.out).size(), 32u);
  EXPECT_NE(r.out.find("[1-32]"), std::string::npos);
}

TEST_F(Chooser, DamagedFileEndsTheRun) {
  cores({"good.core"});
  root.write("/tmp/bad.core", "garbage that is no core");
  // The two files may be numbered either way, so the input asks for both in turn. The bad one ends
  // the run with 1 whether it comes first or second.
  kit::Result r = choose("1\ny\n2\ny\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ozk: Invalid corefile: Success\n");
}

TEST_F(Chooser, AtATerminalAndEndedBySignals) {
  cores({"one.core", "two.core"});
  {
    kit::Pty t(root, {"ozk"});
    ASSERT_TRUE(t.expect(">>> enter the number of core file to show [1-2] : "));
    t.line("2");
    ASSERT_TRUE(t.expect("End of Core Dump"));
    ASSERT_TRUE(t.expect(">>> view another core file ?  (y/n) : [y] "));
    t.line("n");
    ASSERT_TRUE(t.expect("quit"));
    EXPECT_EQ(t.wait(), 0);
  }
  struct Sig {
    int host;
    const char* text;
  } sigs[] = {{SIGTERM, "ozk: Signal Terminated received"}, {SIGINT, "ozk: Signal Interrupt received"}};
  for (const Sig& s : sigs) {
    kit::Pty t(root, {"ozk"});
    // The prompt shows that main has installed its handlers and that the viewer is waiting for
    // input. A signal sent earlier could end the process before its message could be printed.
    ASSERT_TRUE(t.expect("show [1-2] : "));
    t.kill(s.host);
    EXPECT_TRUE(t.expect(s.text)) << t.text();
    // The status must be 0: the signal ends the run by a normal exit.
    EXPECT_EQ(t.wait(), 0);
  }
}

}  // namespace
}  // namespace ozktest
