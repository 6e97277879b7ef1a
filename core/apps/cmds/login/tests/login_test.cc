// login and su as a user meets them: the built programs in a phone root, at a real
// pseudo-terminal, with accounts whose password fields and challenge responses the
// python reference computes, and a stand-in shell that tells how it was started.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "kit.h"
#include "loginfix.h"
#include "pty_driver.h"

namespace {

using namespace logintest;
namespace fs = std::filesystem;

const std::string kInvalid = "\nInvalid Username/Password Entry.\n";

// Counts matches that do not overlap, as each search starts behind the last match. The text looked
// for must not be empty, or the search would stay at the same place forever.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The fixture is built anew for each test, so accounts, keys and logs that one test changes do not
// reach the next.
class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "login becomes other users: the tests need root";
    // Accounts other than root reach their shell and home inside the root.
    ::chmod(root.dir().c_str(), 0755);
    root.write("/etc/login.keys", keysFile(), 0600);
    // The selector is the account's uid, because checkPassword substitutes the typed entry with
    // pw.uid. A field therefore belongs to its uid: alice's would not suit bob, whose uid 101 uses
    // another row.
    std::istringstream f(reference(root, "for sel, pw in [(0, 'TOOR'), (100, 'SECRET'), (101, 'HELLOAA')]:\n"
                                      "    print(sub(sel, pw))\n"));
    std::string rootField, aliceField, bobField;
    f >> rootField >> aliceField >> bobField;
    // A substituted password keeps its length, so SECRET must give six letters. Were the reference
    // to print nothing, the fields would be empty and these accounts would silently become
    // challenge accounts.
    ASSERT_EQ(aliceField.size(), 6u);
    // Carol, dave and erin are challenge accounts of 4, 9 and 16 letters, the 99 being cut to 16.
    // The lock accounts hold fields that are neither digits nor a password. The noshell account
    // shares alice's field and so must share her uid 100 as well; only its shell is missing.
    root.write("/etc/passwd", "root:" + rootField + ":0:0:root:/:/bin/stubsh\n"
                              "alice:" + aliceField + ":100:100:Alice:/home/alice:/bin/stubsh\n"
                              "bob:" + bobField + ":101:100::/home/bob:/bin/stubsh\n"
                              "carol::102:100::/home/carol:/bin/stubsh\n"
                              "dave:9:103:100::/home/dave:/bin/stubsh\n"
                              "erin:99:104:100::/home/erin:/bin/stubsh\n"
                              "lock1:*:105:100::/home/alice:/bin/stubsh\n"
                              "lock2:x:106:100::/home/alice:/bin/stubsh\n"
                              "lock3:!:107:100::/home/alice:/bin/stubsh\n"
                              "lock4:!!:108:100::/home/alice:/bin/stubsh\n"
                              "lock5:1x:109:100::/home/alice:/bin/stubsh\n"
                              "noshell:" + aliceField + ":100:100::/home/alice:/bin/nosuch\n");
    // Alice belongs to wheel too, but the phone's group list holds the primary group only.
    root.write("/etc/group", "wheel:*:0:root,alice\nusers:*:100:\n");
    for (const char* home : {"/home/alice", "/home/bob", "/home/carol", "/home/dave", "/home/erin"})
      fs::create_directories(root.host(home));
    fs::create_symlink(LOGIN_STUBSH, root.host("/bin/stubsh"));
    // Every severity through, so the NOTICE line of a success shows.
    root.write("/usr/local/trace/login.trc", "tracemask 0x0\npersistentlevel LOG_NONE\nbaseseverity LOG_DEBUG\n");
  }

  std::string trace() const { return root.read("/var/log/trace.log"); }

  // What the stand-in shell printed, "argv0=..." and "env NAME=..." lines.
  static std::vector<std::string> facts(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Compares whole lines, so "argv0=stubsh" is not found in "argv0=-stubsh", which is how the
  // tests tell su's shell from login's.
  static bool has(const std::vector<std::string>& f, const std::string& line) {
    return std::find(f.begin(), f.end(), line) != f.end();
  }

  // Types a name and answers the challenge it gets; returns the challenge letters.
  std::string answerChallenge(kit::Pty& p, const std::string& name, uint32_t uid, bool lowerCase) {
    // Expects a login started without a name. The prompts are awaited in the order login writes
    // them, so the whole challenge has arrived before it is cut out.
    EXPECT_TRUE(p.expect("login: "));
    p.line(name);
    EXPECT_TRUE(p.expect("challenge: "));
    EXPECT_TRUE(p.expect("password: "));
    std::string text = p.output();
    // Searches from the end, so a challenge from an earlier attempt on the same terminal is passed
    // over; 11 is the length of "challenge: ". Login writes "password: " straight after the
    // letters, without a line end, so the text between the two prompts is exactly the challenge.
    size_t at = text.rfind("challenge: ") + 11;
    std::string letters = text.substr(at, text.rfind("password: ") - at);
    // The uid is the selector here too, the same one checkChallenge passes to makeChallenge. A
    // lower-case answer must work as well, since normalise raises the letters before they are
    // compared.
    std::string response = reference(root, "print(sub(" + std::to_string(uid) + ", '" + letters + "'))");
    if (lowerCase) std::transform(response.begin(), response.end(), response.begin(), ::tolower);
    p.line(response);
    return letters;
  }

  kit::Root root;
};

// Follows one login from the name prompt to the shell. The modes are read only once a prompt has
// been seen, because login sets them before it writes that prompt.
TEST_F(Login, PasswordAccountBecomesItsUserAndShell) {
  kit::Pty p(root, {"login"});
  ASSERT_TRUE(p.expect("login: "));
  struct termios t;
  ASSERT_EQ(::tcgetattr(p.fd(), &t), 0);
  EXPECT_EQ(t.c_iflag & (BRKINT | ICRNL | IXON | IXANY | IMAXBEL), tcflag_t(BRKINT | ICRNL | IXON | IXANY | IMAXBEL));
  EXPECT_EQ(t.c_oflag & (OPOST | ONLCR), tcflag_t(OPOST | ONLCR));
  EXPECT_EQ(t.c_cflag & (CSIZE | CREAD | CLOCAL), tcflag_t(CS8 | CREAD | CLOCAL));
  // ECHONL is in the mask but not in the expected value, so it must be off while the name is
  // typed.
  EXPECT_EQ(t.c_lflag & (ECHO | ECHOE | ECHOKE | ECHOCTL | ISIG | ICANON | ECHONL),
            tcflag_t(ECHO | ECHOE | ECHOKE | ECHOCTL | ISIG | ICANON));
  EXPECT_EQ(t.c_cc[VINTR], 0x03);
  EXPECT_EQ(t.c_cc[VERASE], 0x08);
  EXPECT_EQ(t.c_cc[VKILL], 0x15);
  EXPECT_EQ(t.c_cc[VEOF], 0x04);
  // Two erases turn "alixe" into "ali", and "ce" completes the name. The literal is split because
  // a hex escape takes all hex digits that follow, and c and e are hex digits.
  p.line("alixe\x08\x08""ce");  // the erase character takes back what it follows
  ASSERT_TRUE(p.expect("password: "));
  ASSERT_EQ(::tcgetattr(p.fd(), &t), 0);
  // The password's letters are not echoed, but its line end is, so what login prints next starts
  // on a new line.
  EXPECT_EQ(t.c_lflag & (ECHO | ECHONL), tcflag_t(ECHONL));
  p.line("SeCrEt");
  ASSERT_TRUE(p.expect("stub done")) << p.text();
  EXPECT_EQ(p.wait(), 0);

  std::vector<std::string> f = facts(p.text());
  EXPECT_TRUE(has(f, "argv0=-stubsh")) << p.text();
  EXPECT_TRUE(has(f, "cwd=" + root.host("/home/alice")));
  EXPECT_TRUE(has(f, "ids=100 100 100 100"));
  EXPECT_TRUE(has(f, "groups=100 100"));  // the list holds the primary group twice, wheel not at all
  for (const char* e : {"env SHELL=/bin/stubsh", "env HOME=/home/alice", "env USER=alice", "env LOGNAME=alice"})
    EXPECT_TRUE(has(f, e)) << e;
  EXPECT_EQ(p.output().find("SeCrEt"), std::string::npos) << "the password was echoed";
  std::string log = trace();
  // The log line carries the pid of the process the test started: login replaces itself with the
  // shell and does not start a child for it.
  EXPECT_NE(log.find(std::to_string(p.pid()) + " 0x40000000 login: User \"alice\" logged in.\n"),
            std::string::npos) << log;
  // Looks for the upper-case form, because that is what normalise leaves in the entry buffer.
  EXPECT_EQ(log.find("ECRET"), std::string::npos);
  EXPECT_EQ(root.read("/host/calls.log"), "144 0xff\n");  // the priority call, login's alone
}

// The stored password has seven letters. "hello" is filled up to HELLOAA and passes, while "hell"
// becomes HELLAAA and "hellob" HELLOBA. "helloaaa" is one letter too long and "hell0" holds a
// digit, so both are refused before any comparison. The empty argument still counts as a password
// given, AAAAAAA, and is wrong. Passing the entry as an argument ends a wrong one with status 1 at
// once, without a second prompt.
TEST_F(Login, PasswordsArePaddedWithAAndUpperCased) {
  // bob's password is HELLOAA.
  struct Case {
    const char* entry;
    bool ok;
  } cases[] = {{"hello", true}, {"HELLOA", true}, {"helloaa", true}, {"HeLlOaA", true},
               {"hell", false}, {"helloaaa", false}, {"hellob", false}, {"hell0", false}, {"", false}};
  for (const Case& c : cases) {
    kit::Pty p(root, {"login", "bob", c.entry});
    EXPECT_EQ(p.wait(), c.ok ? 0 : 1) << c.entry;
    EXPECT_EQ(p.text().find("argv0=-stubsh") != std::string::npos, c.ok) << c.entry << ": " << p.text();
  }
}

TEST_F(Login, ChallengeAccountsAnswerWithTheSubstitutedChallenge) {
  struct Case {
    const char* name;
    uint32_t uid;
    size_t letters;
  } cases[] = {{"carol", 102, 4}, {"dave", 103, 9}, {"erin", 104, 16}};
  std::vector<std::string> drawn;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::Pty p(root, {"login"});
    std::string letters = answerChallenge(p, c.name, c.uid, c.uid % 2 == 0);
    EXPECT_EQ(letters.size(), c.letters);
    drawn.push_back(letters);
    EXPECT_TRUE(std::all_of(letters.begin(), letters.end(), [](char l) { return l >= 'A' && l <= 'Z'; }));
    EXPECT_TRUE(p.expect("stub done")) << p.text();
    EXPECT_NE(p.text().find("ids=" + std::to_string(c.uid) + " "), std::string::npos);
    EXPECT_EQ(p.wait(), 0);
  }
  // The challenge is the base string moved on by random shifts: 16 letters left as the
  // base string, or the same 16 twice, would mean the shifts never reached it (one
  // chance in 26^16 by luck).
  kit::Pty e(root, {"login"});
  std::string again = answerChallenge(e, "erin", 104, false);
  EXPECT_TRUE(e.expect("stub done")) << e.text();
  EXPECT_NE(drawn.back(), kBase);
  EXPECT_NE(again, kBase);
  EXPECT_NE(again, drawn.back());
  // A wrong answer fails; the next challenge is a new one, answered right.
  kit::Pty p(root, {"login"});
  ASSERT_TRUE(p.expect("login: "));
  p.line("carol");
  ASSERT_TRUE(p.expect("password: "));
  p.line("QQQQ");
  ASSERT_TRUE(p.expect("Invalid Username/Password Entry."));
  answerChallenge(p, "carol", 102, false);
  EXPECT_TRUE(p.expect("stub done")) << p.text();
  // The right response with a letter more is wrong.
  kit::Pty q(root, {"login", "carol"});
  ASSERT_TRUE(q.expect("challenge: "));
  ASSERT_TRUE(q.expect("password: "));
  std::string text = q.output();
  size_t at = text.rfind("challenge: ") + 11;
  std::string letters = text.substr(at, text.rfind("password: ") - at);
  q.line(reference(root, "print(sub(102, '" + letters + "'))") + "A");
  EXPECT_TRUE(q.expect("Invalid Username/Password Entry."));
}

// Three wrong entries make three "Invalid" lines. The program still pauses for a second after the
// third and gives up when it would start a fourth attempt, so the alert comes once and names the
// last user tried. The name prompt shows four times, one more than the attempts, because of the
// one-letter name.
TEST_F(Login, ThreeFailuresEndWithOneAlertLine) {
  kit::Pty p(root, {"login"});
  ASSERT_TRUE(p.expect("login: "));
  p.line("a");  // too short: asked again, no attempt spent
  ASSERT_TRUE(p.expect("login: "));
  p.line("alice");
  ASSERT_TRUE(p.expect("password: "));
  p.line("wrong");
  // The longer wait leaves room for the one-second pause after a failed attempt.
  ASSERT_TRUE(p.expect("login: ", 3000));
  p.line("ghost");  // no such account: a password is asked all the same
  ASSERT_TRUE(p.expect("password: "));
  p.line("whatever");
  ASSERT_TRUE(p.expect("login: ", 3000));
  p.line("alice");
  ASSERT_TRUE(p.expect("password: "));
  // Padding makes this SECREA, so a missing last letter is not forgiven unless that letter is an
  // A.
  p.line("secre");
  EXPECT_EQ(p.wait(6000), 1);
  EXPECT_EQ(count(p.text(), kInvalid), 3u) << p.text();
  EXPECT_EQ(count(p.text(), "login: "), 4u);
  std::string log = trace();
  EXPECT_EQ(count(log, "login failure!"), 1u) << log;
  EXPECT_NE(log.find(" 0xC0000000 login: User \"alice\" login failure!\n"), std::string::npos) << log;
}

// A password on login's command line makes a failure final: run() calls failed() before the
// "Invalid" message, as a second attempt could only repeat the same words.
TEST_F(Login, ArgumentsGiveOneAttemptOrRunAProgram) {
  {
    kit::Pty p(root, {"login", "alice", "secret"});
    EXPECT_EQ(p.wait(), 0);
    EXPECT_NE(p.text().find("argv0=-stubsh"), std::string::npos) << p.text();
    EXPECT_EQ(p.text().find("password: "), std::string::npos);
  }
  struct Case {
    std::vector<std::string> argv;
  } failing[] = {
      {{"login", "alice", "wrong"}},
      {{"login", "carol", "anything"}},  // a challenge account cannot be answered in advance
      {{"login", "ghost", "x"}},
      {{"login", "lock1", "x"}},
      {{"login", "alice", std::string(200, 's')}},
      {{"login", std::string(40, 'n'), "secret"}},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.argv[1].substr(0, 12) + " " + c.argv[2].substr(0, 12));
    kit::Pty p(root, c.argv);
    EXPECT_EQ(p.wait(), 1);
    EXPECT_EQ(p.text().find("Invalid"), std::string::npos) << p.text();
    EXPECT_EQ(p.text().find("password: "), std::string::npos);
    EXPECT_EQ(p.text().find("challenge"), std::string::npos);
  }
  // The log has gathered one alert for each failing run, and the successful login at the top added
  // none.
  EXPECT_EQ(count(trace(), "login failure!"), std::size(failing));

  // A program and its arguments: run in the home directory, environment untouched.
  kit::RunOpts env;
  // None of these values is alice's, so a login that set the variables on this path would show.
  // Only the branch that starts the account's shell sets them.
  env.env = {"HOME=/elsewhere", "SHELL=/bin/none", "USER=someone", "LOGNAME=someone"};
  kit::Pty p(root, {"login", "alice", "secret", "/bin/stubsh", "one", "two"}, env);
  EXPECT_EQ(p.wait(), 0);
  std::vector<std::string> f = facts(p.text());
  // A named program gets its arguments as they stood on the command line, so argv0 is the full
  // path and carries no "-".
  EXPECT_TRUE(has(f, "argv0=/bin/stubsh")) << p.text();
  EXPECT_TRUE(has(f, "argv1=one"));
  EXPECT_TRUE(has(f, "argv2=two"));
  EXPECT_TRUE(has(f, "cwd=" + root.host("/home/alice")));
  EXPECT_TRUE(has(f, "ids=100 100 100 100"));
  for (const char* e : {"env HOME=/elsewhere", "env SHELL=/bin/none", "env USER=someone", "env LOGNAME=someone"})
    EXPECT_TRUE(has(f, e)) << e;

  std::vector<std::string> many = {"login", "alice", "secret", "/bin/stubsh"};
  // The program itself counts as an argument: with fifteen more that makes 16, one over the limit.
  // After pop_back there are 15, the program and fourteen others, so the last is argv14 with the
  // value a13.
  for (int i = 0; i < 15; ++i) many.push_back("a" + std::to_string(i));
  kit::Pty tooMany(root, many);
  EXPECT_EQ(tooMany.wait(), 1);
  EXPECT_NE(tooMany.text().find("login: more than 15 program arguments"), std::string::npos) << tooMany.text();
  EXPECT_EQ(tooMany.text().find("argv0="), std::string::npos);
  many.pop_back();
  kit::Pty fifteen(root, many);
  EXPECT_EQ(fifteen.wait(), 0);
  EXPECT_NE(fifteen.text().find("argv14=a13"), std::string::npos) << fifteen.text();
}

// Started without a name, su goes for root. It sits in bob's home, which belongs to neither
// account used, so the directory it reports shows that su did not change it.
TEST_F(Login, SuKeepsTheDirectoryAndNamesTheShellPlainly) {
  kit::RunOpts here;
  here.cwd = root.host("/home/bob");
  {
    kit::Pty p(root, {"su"}, here);
    ASSERT_TRUE(p.expect("password: "));
    EXPECT_EQ(p.output().find("login: "), std::string::npos);
    p.line("toor");
    ASSERT_TRUE(p.expect("stub done")) << p.text();
    EXPECT_EQ(p.wait(), 0);
    std::vector<std::string> f = facts(p.text());
    EXPECT_TRUE(has(f, "argv0=stubsh")) << p.text();
    EXPECT_TRUE(has(f, "cwd=" + root.host("/home/bob")));
    EXPECT_TRUE(has(f, "ids=0 0 0 0"));
    EXPECT_TRUE(has(f, "groups=0 0"));
    EXPECT_TRUE(has(f, "env USER=root"));
    EXPECT_TRUE(has(f, "env HOME=/"));
    EXPECT_NE(trace().find(" 0x40000000 su: User \"root\" logged in.\n"), std::string::npos) << trace();
    // The first call su could have logged is the priority call, so no call log at all shows that
    // it was left out.
    EXPECT_FALSE(root.exists("/host/calls.log"));
  }
  {
    // A second argument is no password for su: it still asks.
    kit::Pty p(root, {"su", "alice", "secret"}, here);
    // Login alone takes a password from its arguments, so su ignores the second one and reads the
    // terminal instead.
    ASSERT_TRUE(p.expect("password: "));
    p.line("secret");
    ASSERT_TRUE(p.expect("stub done")) << p.text();
    EXPECT_TRUE(has(facts(p.text()), "ids=100 100 100 100"));
    EXPECT_TRUE(has(facts(p.text()), "cwd=" + root.host("/home/bob")));
  }
  kit::Pty p(root, {"su", "root"}, here);
  ASSERT_TRUE(p.expect("password: "));
  p.line("wrong");
  ASSERT_TRUE(p.expect("Invalid Username/Password Entry."));
  ASSERT_TRUE(p.expect("password: ", 3000));  // the same name again, no name prompt
  EXPECT_EQ(p.output().find("login: "), std::string::npos);
}

// A locked account is asked like any other, so the prompt does not give its state away; the entry
// is read and dropped. No field here may be taken for a challenge, not even "1x", which starts
// with a digit.
TEST_F(Login, LockedAccountsNeverTakeAnEntry) {
  for (const char* name : {"lock1", "lock2", "lock3", "lock4", "lock5"}) {
    SCOPED_TRACE(name);
    kit::Pty p(root, {"login", name});
    ASSERT_TRUE(p.expect("password: "));
    p.line("AAAA");
    EXPECT_TRUE(p.expect("Invalid Username/Password Entry."));
    EXPECT_EQ(p.output().find("challenge"), std::string::npos);
  }
}

// A shell started after a failed setuid would still run as root. Login must end with status 1
// instead, with the step that failed in its log.
TEST_F(Login, AFailingSetuidNeverRunsTheShell) {
  fs::create_symlink("/usr/bin/setpriv", root.host("/bin/setpriv"));
  // Root without the right to change its user id: groups and group id change, the
  // user id cannot.
  kit::Pty p(root, {"setpriv", "--bounding-set=-setuid", "--", root.program("login"), "alice", "secret"});
  EXPECT_EQ(p.wait(), 1);
  EXPECT_EQ(p.text().find("argv0="), std::string::npos) << p.text();
  EXPECT_NE(p.text().find("login: Error --> cannot take the user's ids"), std::string::npos) << p.text();
  std::string log = trace();
  EXPECT_NE(log.find("login: User \"alice\": setuid failed: Operation not permitted"), std::string::npos) << log;
  // The success line is written only after all ids have changed, so it must be absent.
  EXPECT_EQ(log.find("logged in"), std::string::npos);
}

// The password is right and the ids have changed by the time the shell turns out to be missing.
// There is no way back from there, so login prints its message and ends with a status of its own.
TEST_F(Login, AShellThatCannotRunEndsWithStatusEight) {
  kit::Pty p(root, {"login", "noshell", "secret"});
  EXPECT_EQ(p.wait(), 8);
  EXPECT_NE(p.text().find("login: Error --> invalid shell pgm\n"), std::string::npos) << p.text();
}

TEST_F(Login, KeysThatCannotBeTrustedStopItBeforeAnyPrompt) {
  struct Case {
    std::string content;
    int mode;
    const char* why;
  } cases[] = {
      {"", -1, "No such file or directory"},
      {keysFile(), 0644, "group or others may read or write it"},
      {keysFile(), 0660, "group or others may read or write it"},
      {"row0 ABC\n", 0600, "line 1: row0 needs 52 upper-case letters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    root.remove("/etc/login.keys");
    if (c.mode >= 0) root.write("/etc/login.keys", c.content, c.mode);
    // The log is emptied for each case but not between login and su; their lines are told apart by
    // the program name in them.
    root.remove("/var/log/trace.log");
    for (const char* prog : {"login", "su"}) {
      kit::Pty p(root, {prog});
      EXPECT_EQ(p.wait(), 1);
      // The whole output is compared, so a prompt or any other text before the reason would fail.
      // The keys are loaded before the console is opened or the terminal modes are touched.
      EXPECT_EQ(p.text(), std::string(prog) + ": /etc/login.keys: " + c.why + "\n");  // and no prompt
      EXPECT_NE(trace().find(" 0xA0000000 " + std::string(prog) + ": /etc/login.keys: " + c.why + "\n"),
                std::string::npos) << trace();
    }
  }
}

TEST_F(Login, WithoutATerminalTheConsoleIsUsed) {
  // No console at all, and a console that is no terminal.
  root.remove("/dev/tty0");
  kit::Result r = root.run({"login"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(trace().find(" 0xA0000000 login: login could not open /dev/tty0 to operate\n"), std::string::npos)
      << trace();
  r = root.run({"su"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(trace().find(" 0xA0000000 su: su could not open /dev/tty0 to operate\n"), std::string::npos);
  // An ordinary file can be opened but has no terminal modes, so the run gets one step further
  // than without a console and ends with 3 instead of 2.
  root.write("/dev/tty0", "");
  r = root.run({"login"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");

  // The console a terminal: prompts and the shell appear on it.
  int master, slave;
  // The test keeps its own slave end open, so the terminal stays up until login has opened the
  // console through the link.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  root.remove("/dev/tty0");
  fs::create_symlink(::ttyname(slave), root.host("/dev/tty0"));
  std::unique_ptr<kit::Proc> proc = root.spawn({"login"});
  std::string seen;
  // Collects output until the text turns up, for at most 500 waits of 10 milliseconds, about five
  // seconds. The search covers all that was seen so far, so a text that has already appeared
  // matches at once.
  auto expect = [&](const std::string& what) {
    for (int i = 0; i < 500 && seen.find(what) == std::string::npos; ++i) {
      struct pollfd pf = {master, POLLIN, 0};
      if (::poll(&pf, 1, 10) > 0) {
        char b[512];
        ssize_t n = ::read(master, b, sizeof b);
        if (n > 0) seen.append(b, static_cast<size_t>(n));
      }
    }
    return seen.find(what) != std::string::npos;
  };
  ASSERT_TRUE(expect("login: ")) << seen;
  // A typed return sends "\r"; the terminal turns it into a line feed because login's modes switch
  // ICRNL on.
  ASSERT_EQ(::write(master, "alice\r", 6), 6);
  ASSERT_TRUE(expect("password: ")) << seen;
  ASSERT_EQ(::write(master, "secret\r", 7), 7);
  EXPECT_TRUE(expect("stub done")) << seen;
  EXPECT_NE(seen.find("argv0=-stubsh"), std::string::npos);
  EXPECT_EQ(proc->wait(), 0);
  ::close(master);

  // A console that goes away under it: the termination signal still ends it with 0,
  // and says that the terminal could not be read.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  root.remove("/dev/tty0");
  fs::create_symlink(::ttyname(slave), root.host("/dev/tty0"));
  // Without this, the prompts left from the first run would satisfy the waits of the second.
  seen.clear();
  proc = root.spawn({"login", "alice"});
  ASSERT_TRUE(expect("password: ")) << seen;
  ASSERT_EQ(::write(master, "wrong\r", 6), 6);
  ASSERT_TRUE(expect("Invalid Username/Password Entry.")) << seen;
  ::close(master);  // hangs the console up
  // The signal has to arrive within the one-second pause after the failure. Once login is back at
  // a prompt, a dead console reads as end of input and the status would be 1.
  proc->kill(SIGTERM);
  EXPECT_EQ(proc->wait(), 0);
  std::string log = trace();
  EXPECT_NE(log.find(" 0x80000000 login: loginSIGTERM signo:23\n"), std::string::npos) << log;
  // The failed read of the modes is logged but does not stop the way out, which still wipes the
  // secrets and ends with 0.
  EXPECT_NE(log.find(" 0x80000000 login: tcgetattr failed errno:"), std::string::npos) << log;
  ::close(slave);
}

// Login reports signals by the phone's numbers, so the host's SIGTERM appears as 23, and the log
// text says loginSIGTERM whichever signal it was. Two signals arrive at the password prompt, where
// echo is off, and two at the name prompt, where it is on.
TEST_F(Login, TerminationSignalsRestoreTheTerminalAndEndWithZero) {
  struct Case {
    int hostSig;
    int phoneSig;
    bool atPassword;
  } cases[] = {{SIGTERM, 23, true}, {SIGHUP, 13, false}, {SIGQUIT, 14, true}, {SIGINT, 12, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phoneSig);
    root.remove("/var/log/trace.log");
    kit::Pty p(root, {"login"});
    ASSERT_TRUE(p.expect("login: "));
    if (c.atPassword) {
      p.line("alice");
      ASSERT_TRUE(p.expect("password: "));
    }
    p.kill(c.hostSig);
    EXPECT_EQ(p.wait(), 0);
    struct termios t;
    // The modes belong to the terminal, not to the process, so they can still be read after login
    // has ended.
    ASSERT_EQ(::tcgetattr(p.fd(), &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO) << "echo stays off";
    EXPECT_NE(trace().find(" 0x80000000 login: loginSIGTERM signo:" + std::to_string(c.phoneSig) + "\n"),
              std::string::npos) << trace();
  }
  // The interrupt character is the interrupt signal; the pause after a failure is cut short too.
  kit::Pty p(root, {"login"});
  ASSERT_TRUE(p.expect("login: "));
  // The terminal turns this character into a signal for its foreground process group, which is
  // login's because run() calls tcsetpgrp before each attempt.
  p.send("\x03");
  EXPECT_EQ(p.wait(), 0);
  kit::Pty q(root, {"login", "alice"});
  ASSERT_TRUE(q.expect("password: "));
  q.line("wrong");
  ASSERT_TRUE(q.expect("Invalid Username/Password Entry."));
  q.kill(SIGTERM);
  // The limit of 500 milliseconds is half the pause, so a login that slept through it would miss
  // the limit.
  EXPECT_EQ(q.wait(500), 0);
}

// The end-of-file character on an empty line makes the read return nothing. All three places that
// read an entry are tried: the name, the password and the challenge response. Each ends the
// program with 1 at once, without using up the other attempts.
TEST_F(Login, EndOfInputAtAnyPromptEndsWithOne) {
  kit::Pty p(root, {"login"});
  ASSERT_TRUE(p.expect("login: "));
  p.send("\x04");
  EXPECT_EQ(p.wait(1000), 1);
  kit::Pty q(root, {"login"});
  ASSERT_TRUE(q.expect("login: "));
  q.line("alice");
  ASSERT_TRUE(q.expect("password: "));
  q.send("\x04");
  EXPECT_EQ(q.wait(1000), 1);
  struct termios t;
  ASSERT_EQ(::tcgetattr(q.fd(), &t), 0);
  // Input ended while echo was off, so leave() must have put the saved modes back.
  EXPECT_TRUE(t.c_lflag & ECHO);
  kit::Pty s(root, {"login", "carol"});
  ASSERT_TRUE(s.expect("password: "));
  s.send("\x04");
  EXPECT_EQ(s.wait(1000), 1);
}

// The long name spends the first attempt, and a password is still asked for it. The long password
// spends the second. The correct login is then the third and last one allowed, so either mistake
// costing more than one attempt would fail the test.
TEST_F(Login, OverLongEntriesCostAnAttemptAndNothingElse) {
  kit::Pty p(root, {"login"});
  ASSERT_TRUE(p.expect("login: "));
  p.line(std::string(40, 'n'));
  ASSERT_TRUE(p.expect("password: "));
  p.line("x");
  ASSERT_TRUE(p.expect("Invalid Username/Password Entry."));
  ASSERT_TRUE(p.expect("login: ", 3000));
  p.line("alice");
  ASSERT_TRUE(p.expect("password: "));
  // At 306 letters this is well past the 128-byte entry buffer. It starts with the right password,
  // so a login that merely cut the entry to the account's width would let it in.
  p.line("secret" + std::string(300, 'x'));
  ASSERT_TRUE(p.expect("Invalid Username/Password Entry."));
  ASSERT_TRUE(p.expect("login: ", 3000));
  p.line("alice");  // the tail of the long line was not taken for a name
  ASSERT_TRUE(p.expect("password: "));
  p.line("secret");
  EXPECT_TRUE(p.expect("stub done")) << p.text();
  EXPECT_EQ(p.wait(), 0);
}

// A root as zelroot lays it out carries its own keys: an account made with them (as
// the README tells) logs in.
TEST(LoginSkeleton, TheRootsOwnKeysServeANewAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "login becomes other users: the tests need root";
  kit::Root root;
  ::chmod(root.dir().c_str(), 0755);
  struct stat st;
  ASSERT_EQ(::stat(root.host("/etc/login.keys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Reads the root's own keys file into a dictionary and replaces the script's ROWS and PIVOT
  // before calling sub, so the field is made with the same keys that login will load. The
  // challenge base is not replaced, as a password field does not use it. A line that is neither
  // blank nor a comment must hold exactly two words, or dict() fails.
  std::string field = reference(root, "kv = dict(l.split() for l in open('" + root.host("/etc/login.keys") +
                                       "') if l.strip() and not l.startswith('#'))\n"
                                       "ROWS = [kv['row0'], kv['row1'], kv['row2']]\n"
                                       "PIVOT = kv['pivot']\n"
                                       "print(sub(100, 'PHONEDEMO'))\n");
  ASSERT_EQ(field.size(), 9u);
  // The account is added to those already in the file. Its uid has to be the 100 used as the
  // selector above, or the field would not match the password.
  root.write("/etc/passwd", root.read("/etc/passwd") + "demo:" + field + ":100:100:demo:/usr/local:/bin/stubsh\n");
  fs::create_symlink(LOGIN_STUBSH, root.host("/bin/stubsh"));
  kit::Pty p(root, {"login"});
  ASSERT_TRUE(p.expect("login: "));
  p.line("demo");
  ASSERT_TRUE(p.expect("password: "));
  p.line("phonedemo");
  EXPECT_TRUE(p.expect("stub done")) << p.text();
  EXPECT_NE(p.text().find("cwd=" + root.host("/usr/local")), std::string::npos);
  EXPECT_EQ(p.wait(), 0);
}

}  // namespace
