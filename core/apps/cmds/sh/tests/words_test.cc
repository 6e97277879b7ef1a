// Word splitting, substitution and wildcards, as tables; glob matching against the C
// library's fnmatch on the patterns both accept.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "kit.h"
#include "vars/vars.h"
#include "words/arena.h"
#include "words/words.h"

namespace {

// One row of the splitting table. A row may expect no words and still succeed, as "$2" does when
// the script has only arguments 0 and 1.
struct SplitCase {
  const char* line;
  std::vector<std::string> words;  // empty with ok=false: the line fails
  bool ok;
  const char* err;
};

// Gives each test the same surroundings: two script arguments, a process id text, a few shell
// variables and one environment variable. The variable list is shared by the whole process, so it
// is cleared on both sides of a test.
class Words : public ::testing::Test {
 protected:
  void SetUp() override {
    sh::clearVars();
    char a0[] = "script", a1[] = "one";
    static char* args[] = {a0, a1};
    static std::string s0 = "script", s1 = "one";
    // setScriptArgs keeps the pointers and not the characters, so the array is switched to static
    // strings, which outlive SetUp; a0 and a1 are gone once it returns.
    args[0] = s0.data();
    args[1] = s1.data();
    sh::setScriptArgs(2, args);
    sh::setPidText(4242);
    sh::setVar("status", "3", false, true);
    sh::setVar("home", "/usr/local", true, true);
    sh::setVar("spaced", "a b", false, true);
    ::setenv("SHWORDS_ENV", "from-env", 1);
  }
  void TearDown() override {
    sh::clearVars();
    ::unsetenv("SHWORDS_ENV");
  }
};

TEST_F(Words, SplitsQuotesAndSubstitutes) {
  // many128 ends in a blank after its last word, so it holds exactly 128 words; the extra w in
  // many129 is the first one past kMaxWords.
  std::string many128, many129;
  for (int i = 0; i < 128; ++i) many128 += "w ";
  many129 = many128 + "w";
  // Some rows need tracing. The apostrophe in "it's" closes the quoted word, so the s starts a new
  // plain one. Leading blanks give an empty first word. 4294967296 is 2 to the 32nd and would name
  // argument 0 if it wrapped. "$1x" uses the digit and drops the x.
  const SplitCase cases[] = {
      {"echo \"a b\" c", {"echo", "a b", "c"}, true, ""},
      {"\"it's\"", {"it", "s\""}, true, ""},
      {"\"\"", {""}, true, ""},
      {"echo \"abc", {}, false, "Unmatched \"\n"},
      {"a'b c", {"a'b", "c"}, true, ""},
      {"x\"y\"z", {"x\"y\"z"}, true, ""},
      {"\"a\"b", {"a", "b"}, true, ""},
      {"  lead", {"", "lead"}, true, ""},
      {"tab\tsep  two", {"tab", "sep", "two"}, true, ""},
      {"$2", {}, true, ""},
      {"$0 $1 $2", {"script", "one"}, true, ""},
      {"$12", {}, true, ""},
      {"$99999999999 x", {"x"}, true, ""},
      {"$4294967296 x", {"x"}, true, ""},
      {"$1x rest", {"one", "rest"}, true, ""},
      {"$?", {"3"}, true, ""},
      {"$? x", {"3", "x"}, true, ""},
      {"$?home $?nosuch $?SHWORDS_ENV", {"1", "0", "1"}, true, ""},
      {"$$", {"4242"}, true, ""},
      {"$spaced", {"a b"}, true, ""},
      {"$SHWORDS_ENV", {"from-env"}, true, ""},
      {"a$home", {"a$home"}, true, ""},
      {"$nosuch x", {}, false, "nosuch: Undefined variable\n"},
      {"$abcdefghijklmnopqrst", {}, false, "abcdefghijklmnopqrst: Undefined variable\n"},
      {"$_x $- $ end", {"end"}, true, ""},
      {"\"$home\"", {"$home"}, true, ""},
  };
  for (const SplitCase& c : cases) {
    testing::internal::CaptureStderr();
    int argc = -1;
    char** argv = nullptr;
    int ok = sh::splitCommandLine(c.line, &argc, &argv);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok ? 1 : 0) << c.line;
    EXPECT_EQ(err, c.err) << c.line;
    // A failed split leaves argc and argv unwritten, so the words are compared only after a
    // success that was also expected.
    if (!ok || !c.ok) continue;
    std::vector<std::string> got(argv, argv + argc);
    EXPECT_EQ(got, c.words) << c.line;
    EXPECT_EQ(argv[argc], nullptr);
  }
  testing::internal::CaptureStderr();
  int argc;
  char** argv;
  EXPECT_EQ(sh::splitCommandLine(many128.c_str(), &argc, &argv), 1);
  EXPECT_EQ(argc, 128);
  // One capture spans both calls, so the expected text also proves that the 128-word line printed
  // nothing.
  EXPECT_EQ(sh::splitCommandLine(many129.c_str(), &argc, &argv), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Too many arguments\n");
}

// A bare "$?" reads the variable status like any other, so without it the whole line fails,
// including the echo already cut.
TEST_F(Words, StatusUnsetFailsTheLine) {
  sh::unsetVar("status", true);
  testing::internal::CaptureStderr();
  int argc;
  char** argv;
  EXPECT_EQ(sh::splitCommandLine("echo $?", &argc, &argv), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "status: Undefined variable\n");
}

// The size counts the terminator. One word of 255 fills the 256 bytes exactly; 254 + blank + 1 +
// terminator needs 257 and fails; with 253 it needs 256 and fits.
TEST(Join, BoundsTheText) {
  char buf[256];
  std::string w255(255, 'a'), w254(254, 'a');
  char* one[] = {w255.data()};
  EXPECT_EQ(sh::joinWords(1, one, buf, 256), 1);
  EXPECT_EQ(std::string(buf), w255);
  char b1[] = "b";
  char* two[] = {w254.data(), b1};
  testing::internal::CaptureStderr();
  EXPECT_EQ(sh::joinWords(2, two, buf, 256), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Argument string too long\n");
  std::string w253(253, 'a');
  char* fits[] = {w253.data(), b1};
  EXPECT_EQ(sh::joinWords(2, fits, buf, 256), 1);
  EXPECT_EQ(std::string(buf), w253 + " b");
}

struct MatchCase {
  const char* name;
  const char* pattern;
  int want;
};

// "[a-c]" lists the characters a, - and c, so - matches and b does not. "a*bd" against abcbd makes
// the star grow from nothing to bc before the rest fits. An unclosed class or a trailing backslash
// never matches.
TEST(GlobMatch, Table) {
  const MatchCase cases[] = {
      {"main.c", "*.[ch]", 1}, {"x.h", "*.[ch]", 1},  {"main.o", "*.[ch]", 0}, {"abc", "a?c", 1},
      {"ac", "a?c", 0},        {"xa", "*[ab]", 1},    {"a", "[a-c]", 1},       {"-", "[a-c]", 1},
      {"c", "[a-c]", 1},       {"b", "[a-c]", 0},     {"*", "\\*", 1},         {"x", "\\*", 0},
      {"ab", "ab\\", 0},       {"a", "[a", 0},        {"]", "[\\]]", 1},       {"", "*", 1},
      {"", "", 1},             {"", "?", 0},          {".hidden", "*", 1},     {"ABC", "abc", 0},
      {"aXbXc", "a*b*c", 1},   {"abcbd", "a*bd", 1},  {"abc", "a*", 1},        {"abc", "*c*", 1},
      {"abc", "a**c", 1},      {"ab", "a*?", 1},      {"a", "a*?", 0},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(sh::globMatch(c.name, c.pattern), c.want) << c.name << " ~ " << c.pattern;
}

// Patterns both matchers read the same way: classes of plain members only (no ranges,
// no negation, no "]" first, no escapes inside), always closed.
bool bothAccept(const std::string& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\') {
      if (i + 1 == p.size()) return false;
      ++i;
      continue;
    }
    if (p[i] != '[') continue;
    size_t close = p.find(']', i + 1);
    // An empty "[]" is left out because POSIX takes a ] right after [ as a member, while
    // matchClass ends the class there.
    if (close == std::string::npos || close == i + 1) return false;
    for (size_t k = i + 1; k < close; ++k)
      if (p[k] == '-' || p[k] == '!' || p[k] == '^' || p[k] == '\\' || p[k] == '[') return false;
    i = close;
  }
  return true;
}

TEST(GlobMatch, AgreesWithFnmatch) {
  // The fixed seed, with plain remainders of the raw output, gives the same pairs on every run, so
  // a failure can be reproduced.
  std::mt19937 rng(20260101);
  const std::string patChars = "ab*?[]\\.";
  const std::string nameChars = "ab.*?[]\\";
  int compared = 0;
  for (int round = 0; round < 200000 && compared < 50000; ++round) {
    std::string pat, name;
    int pl = static_cast<int>(rng() % 7), nl = static_cast<int>(rng() % 7);
    for (int i = 0; i < pl; ++i) pat += patChars[rng() % patChars.size()];
    for (int i = 0; i < nl; ++i) name += nameChars[rng() % nameChars.size()];
    if (!bothAccept(pat)) continue;
    ++compared;
    int ours = sh::globMatch(name.c_str(), pat.c_str());
    // With flags 0 fnmatch gives / and a leading dot no special role and reads a backslash as an
    // escape, which is how globMatch works.
    int theirs = ::fnmatch(pat.c_str(), name.c_str(), 0) == 0 ? 1 : 0;
    ASSERT_EQ(ours, theirs) << "name \"" << name << "\" pattern \"" << pat << "\"";
  }
  // Without this floor the test could pass while bothAccept turned away nearly every pattern.
  EXPECT_GT(compared, 10000);
}

TEST(GlobWord, ExpandsTheLastComponent) {
  kit::Root root;
  root.write("/src/main.c", "");
  root.write("/src/x.c", "");
  root.write("/src/x.o", "");
  root.write("/src/.dot.c", "");
  ASSERT_EQ(::chdir(root.dir().c_str()), 0);
  char* out[128];
  auto words = [&](const char* w, int max = 128) {
    int n = sh::globWord(w, max, out);
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(out[i]);
    return std::make_pair(n, v);
  };
  EXPECT_EQ(words("plain").first, 0);
  EXPECT_EQ(words("src/*.c").second, (std::vector<std::string>{"src/.dot.c", "src/main.c", "src/x.c"}));
  auto top = words("/sr*");
  EXPECT_EQ(top.second, std::vector<std::string>{"/src"});
  ASSERT_EQ(::chdir(root.host("/src").c_str()), 0);
  EXPECT_EQ(words("x.?").second, (std::vector<std::string>{"x.c", "x.o"}));
  // The current directory is now src with its four files, so "*" with room for two fails at the
  // third match.
  struct Fail {
    const char* word;
    int max;
    const char* err;
  } fails[] = {
      {"a*/b", 128, "Wildcards only implemented for last filename component\n"},
      {"*.zip", 128, "No matches\n"},
      {"*", 2, "Too many filename matches\n"},
      {"/nosuch/*", 128, "/nosuch: No such file or directory\n"},
  };
  for (const Fail& f : fails) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(sh::globWord(f.word, f.max, out), -1) << f.word;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), f.err) << f.word;
  }
  sh::arenaReset();
  ASSERT_EQ(::chdir("/"), 0);
}

}  // namespace
