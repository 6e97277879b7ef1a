// make demo as a person meets it: the demo's boot on a terminal of its own, the login
// with the password its banner gives, the phone's programs from the phone's sh, and
// afterwards nothing of the phone left: no process, no queue, no namespace, no root.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kit.h"
#include "plat/root.h"
#include "pty_driver.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;


constexpr int kCapSysTime = 25;

bool built(const std::string& program) { return ::access((kit::buildBin() + "/" + program).c_str(), X_OK) == 0; }

struct NsId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const NsId&) const = default;
};

bool nsOf(pid_t pid, NsId* id) {
  struct stat st;
  if (::stat(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), &st) != 0) return false;
  *id = {st.st_dev, st.st_ino};
  return true;
}

// A process's command line, its arguments joined by spaces (a server started by the
// demo names the root's files there, whatever namespace it runs in).
// Empty when the process is gone, also when it ends while being read (a stream's
// reader throws on that).
std::string commandLine(pid_t pid) {
  std::string all;
  int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return all;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  ::close(fd);
  std::replace(all.begin(), all.end(), '\0', ' ');
  return all;
}

// One demo, booted on a pseudo-terminal of its own from the build under test.
class Demo {
 public:
  explicit Demo(const std::string& build = fs::path(kit::buildBin()).parent_path().string()) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("TERM=") && !std::string_view(*e).starts_with("ZEL_ROOT=")) env.emplace_back(*e);
    env.push_back("TERM=vt100");
    // The NTP daemon polls 64 times faster, so its step comes within a second.
    env.push_back("ZEL_NTP_TICK_SCALE=64");
    pty_ = std::make_unique<kit::Pty>(
        std::vector<std::string>{"/bin/bash", std::string(ZEL_SOURCE_DIR) + "/scripts/demo.sh", build}, env,
        ZEL_SOURCE_DIR);
  }

  // A test that stops half way still takes its phone down: the demo's own teardown
  // runs on a termination signal, which the terminal's SIGKILL would never let it do.
  ~Demo() {
    if (!pty_) return;
    pty_->kill(SIGTERM);
    pty_->wait(15000);
  }
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;

  kit::Pty& pty() { return *pty_; }

  // Waits for the banner and the login prompt; takes the root and the password from
  // the banner and the namespace from the running demo.
  ::testing::AssertionResult booted() {
    if (!pty_->expect("login: ", 20000)) return ::testing::AssertionFailure() << "no login prompt:\n" << pty_->text();
    std::smatch m;
    std::string text = pty_->text();
    if (!std::regex_search(text, m, std::regex("Phone up: root (/tmp/z[A-Za-z0-9]+),")))
      return ::testing::AssertionFailure() << "no root in the banner:\n" << text;
    root_ = m[1];
    if (!std::regex_search(text, m, std::regex("Log in as root, password ([a-z]+)\\.")))
      return ::testing::AssertionFailure() << "no password in the banner:\n" << text;
    password_ = m[1];
    NsId host;
    if (!nsOf(pty_->pid(), &ns_) || !nsOf(::getpid(), &host) || ns_ == host)
      return ::testing::AssertionFailure() << "the demo is not in a network namespace of its own";
    // Nothing the demo starts may set the host's clock.
    std::ifstream status("/proc/" + std::to_string(pty_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line) && !line.starts_with("CapBnd:")) {
    }
    if ((std::strtoull(line.c_str() + 7, nullptr, 16) >> kCapSysTime) & 1)
      return ::testing::AssertionFailure() << "the demo may set the host's clock: " << line;
    return ::testing::AssertionSuccess();
  }

  const std::string& root() const { return root_; }
  const std::string& password() const { return password_; }
  const NsId& ns() const { return ns_; }

  // Logs in as the banner says, up to the shell's first prompt.
  ::testing::AssertionResult login() {
    pty_->line("root");
    if (!pty_->expect("password: ")) return ::testing::AssertionFailure() << pty_->text();
    pty_->line(password_);
    if (!prompt(10000)) return ::testing::AssertionFailure() << "no shell prompt:\n" << pty_->text();
    return ::testing::AssertionSuccess();
  }

  // Waits for root's shell prompt, "# " at the start of a line; false when none came.
  bool prompt(int timeoutMs) {
    for (;;) {
      if (!pty_->expect("# ", timeoutMs)) return false;
      size_t at = pty_->mark() - 2;
      if (at == 0 || pty_->output()[at - 1] == '\n' || pty_->output()[at - 1] == '\r') return true;
    }
  }

  // Types a line at the phone's shell; what the shell showed up to its next prompt.
  std::string shell(const std::string& line, int timeoutMs = 10000) {
    size_t from = pty_->output().size();
    pty_->line(line);
    if (!prompt(timeoutMs)) {
      ADD_FAILURE() << "no prompt after " << line << ":\n" << pty_->text() << "\nraw tail: " << ::testing::PrintToString(pty_->output().substr(from));
      return {};
    }
    const std::string& out = pty_->output();
    return out.substr(from, pty_->mark() - 2 - from);
  }

  std::string readRoot(const std::string& phonePath) const {
    std::ifstream f(root_ + phonePath);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  // Whether the phone's clock was set twice (by the demo, then by ntp) within the time.
  bool clockStepped(int timeoutMs = 15000) const {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
      std::string log = readRoot("/host/clock.log");
      if (std::count(log.begin(), log.end(), '\n') >= 2) return true;
      ::usleep(50000);
    }
    return false;
  }

  // The root's queues while it runs (their ids, from the root's queue registry).
  void noteQueues() {
    DIR* d = ::opendir((root_ + "/host/msgq").c_str());
    if (d == nullptr) return;
    while (struct dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream f(root_ + "/host/msgq/" + e->d_name);
      int id;
      if (f >> id) queues_.push_back(id);
    }
    ::closedir(d);
  }
  const std::vector<int>& queues() const { return queues_; }

  // Waits for the demo to end; its exit status.
  int down(int timeoutMs = 15000) {
    pty_->expect("demo: the phone is down", timeoutMs);
    return pty_->wait(timeoutMs);
  }

  // What is left of the phone once the demo ended: one line per leftover.
  std::string leftovers() const {
    std::string left;
    if (fs::exists(fs::symlink_status(root_))) left += "the root " + root_ + "\n";
    DIR* d = ::opendir("/proc");
    while (struct dirent* e = d ? ::readdir(d) : nullptr) {
      if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
      pid_t pid = std::atoi(e->d_name);
      NsId ns;
      if (plat::rootOfProcess(pid) == root_) left += "process " + std::to_string(pid) + " of the root\n";
      else if (nsOf(pid, &ns) && ns == ns_) left += "process " + std::to_string(pid) + " in the namespace\n";
      else if (commandLine(pid).find(root_ + "/") != std::string::npos)
        left += "process " + std::to_string(pid) + " serving the root: " + commandLine(pid) + "\n";
    }
    if (d) ::closedir(d);
    for (int id : queues_) {
      struct msqid_ds ds;
      if (::msgctl(id, IPC_STAT, &ds) == 0) left += "queue " + std::to_string(id) + "\n";
    }
    return left;
  }

 private:
  std::unique_ptr<kit::Pty> pty_;
  std::string root_, password_;
  NsId ns_;
  std::vector<int> queues_;
};

TEST(Demo, APersonLogsInRunsThePhonesProgramsAndLeavesNothingBehind) {
  Demo demo;
  ASSERT_TRUE(demo.booted());
  ASSERT_TRUE(demo.login());

  EXPECT_NE(demo.shell("id").find("uid=0(root) gid=0(root)"), std::string::npos);
  if (built("ntp")) {
    // The phone's clock starts 40 s ahead; ntp steps it to chrony's (the host's) time.
    EXPECT_TRUE(demo.clockStepped()) << demo.readRoot("/host/clock.log");
  }
  std::string date = demo.shell("date");
  std::smatch when;
  ASSERT_TRUE(std::regex_search(date, when, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d UTC \\d{4}")))
      << date;
  if (built("ntp")) {
    struct tm tm = {};
    ASSERT_NE(::strptime(when.str().c_str(), "%a %b %d %H:%M:%S UTC %Y", &tm), nullptr) << when.str();
    EXPECT_NEAR(static_cast<double>(::timegm(&tm)), static_cast<double>(::time(nullptr)), 3.0) << date;
  }
  if (built("ping")) {
    // The target comes first, the options after it.
    std::string got = demo.shell("ping 127.0.0.1 -c 1");
    EXPECT_NE(got.find("ping: reply received from 127.0.0.1"), std::string::npos) << got;
    EXPECT_NE(got.find("sent = 1, received = 1, lost = 0"), std::string::npos) << got;
  }
  if (built("tftp")) {
    // From the demo's own server, tftpd-hpa on 127.0.0.1.
    std::string got = demo.shell("tftp -s 127.0.0.1 welcome.txt /tmp");
    EXPECT_NE(got.find("Finished --> rcvd 63 bytes"), std::string::npos) << got;
    got = demo.shell("cat /tmp/welcome.txt");
    EXPECT_NE(got.find("Hello from the demo's TFTP server"), std::string::npos) << got;
  }
  if (built("quorlin")) {
    // The TFTP client daemon fetches from the server the DHCP information names; secd
    // calls it secure, so a secure request gets the signed variant, verified.
    std::string got = demo.shell("quorreq welcome.txt /tmp/plain.txt");
    EXPECT_NE(got.find("status 0 srcFile welcome.txt\r\n"), std::string::npos) << got;
    got = demo.shell("quorreq -e 1 welcome.txt /tmp/signed.txt");
    EXPECT_NE(got.find("status 0 srcFile welcome.txt.sgn\r\n"), std::string::npos) << got;
    got = demo.shell("cat /tmp/signed.txt");
    EXPECT_NE(got.find("the signed variant"), std::string::npos) << got;
  }
  if (built("memq")) {
    // The RAM summary from the kernel data the demo wrote: 16 MB, 10 MB of it managed.
    std::string got = demo.shell("memq -mem");
    EXPECT_NE(got.find("01000000 = Total RAM (16,777,216 bytes)\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("   00A00000 = Managed Memory (10,485,760 bytes)\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("      00001000 = Vector Tables (4,096 bytes)\r\n"), std::string::npos) << got;
  }
  if (built("tarnel")) {
    demo.pty().line("tarnel");
    ASSERT_TRUE(demo.pty().expect("DEBUG> ")) << demo.pty().text();
    demo.pty().line("show inventory");
    EXPECT_TRUE(demo.pty().expect("PID: KD-160")) << demo.pty().text();
    EXPECT_TRUE(demo.pty().expect("SN: FCH2026ZX42")) << demo.pty().text();
    ASSERT_TRUE(demo.pty().expect("DEBUG> ")) << demo.pty().text();
    EXPECT_NE(demo.shell("exit").find("Logging out..."), std::string::npos);
  }
  demo.noteQueues();
  EXPECT_FALSE(demo.queues().empty());

  demo.pty().line("exit");
  EXPECT_EQ(demo.down(), 0) << demo.pty().text();
  EXPECT_EQ(demo.leftovers(), "");
}

// Two demos started at once are two phones: each its own root, namespace and session.
TEST(Demo, TwoAtOnceAreIndependentPhones) {
  Demo one, two;
  ASSERT_TRUE(one.booted());
  ASSERT_TRUE(two.booted());
  EXPECT_NE(one.root(), two.root());
  EXPECT_FALSE(one.ns() == two.ns());
  ASSERT_TRUE(one.login());
  ASSERT_TRUE(two.login());
  if (built("tarnel")) {
    // The debug shell allows one session a phone: the other phone's does not count.
    one.pty().line("tarnel");
    ASSERT_TRUE(one.pty().expect("DEBUG> ")) << one.pty().text();
    two.pty().line("tarnel");
    ASSERT_TRUE(two.pty().expect("DEBUG> ")) << two.pty().text();
    EXPECT_NE(one.shell("exit").find("Logging out..."), std::string::npos);
  }
  one.noteQueues();
  one.pty().line("exit");
  EXPECT_EQ(one.down(), 0) << one.pty().text();
  EXPECT_EQ(one.leftovers(), "");

  // The second phone runs on after the first went.
  if (built("tarnel")) {
    EXPECT_NE(two.shell("exit").find("Logging out..."), std::string::npos);
  }
  EXPECT_NE(two.shell("id").find("uid=0(root)"), std::string::npos);
  two.noteQueues();
  two.pty().line("exit");
  EXPECT_EQ(two.down(), 0) << two.pty().text();
  EXPECT_EQ(two.leftovers(), "");
}

// Ctrl-C at the login prompt ends the demo; a termination signal to the demo during a
// session takes the session down with the rest.
TEST(Demo, CtrlCAtLoginAndATerminationSignalTakeEverythingDown) {
  Demo atLogin;
  ASSERT_TRUE(atLogin.booted());
  atLogin.noteQueues();
  atLogin.pty().send("\x03");
  EXPECT_EQ(atLogin.down(), 0) << atLogin.pty().text();
  EXPECT_EQ(atLogin.leftovers(), "");

  Demo inSession;
  ASSERT_TRUE(inSession.booted());
  ASSERT_TRUE(inSession.login());
  // Something left running by the shell goes too.
  inSession.shell("sleep 600 &");
  inSession.noteQueues();
  inSession.pty().kill(SIGTERM);
  EXPECT_EQ(inSession.down(), 143) << inSession.pty().text();
  EXPECT_EQ(inSession.leftovers(), "");
}

// A stand-in that cannot start stops the boot half way: the demo says which, shows its
// log, and takes down what it had started.
TEST(Demo, AFailureHalfWayTakesDownWhatWasStarted) {
  // A build whose inetd ends at once: the real programs linked, inetd a script.
  std::string build = fs::path(kit::buildBin()).parent_path().string();
  std::string fake = build + "/tests/demo-broken." + std::to_string(::getpid());
  fs::remove_all(fake);
  fs::create_directories(fake + "/bin");
  fs::create_directory_symlink(build + "/share", fake + "/share");
  for (const fs::directory_entry& e : fs::directory_iterator(kit::buildBin())) {
    fs::path at = fake + "/bin/" + e.path().filename().string();
    if (e.is_symlink()) fs::copy_symlink(e.path(), at);
    else fs::create_hard_link(e.path(), at);
  }
  fs::remove(fake + "/bin/inetd");
  {
    std::ofstream s(fake + "/bin/inetd");
    s << "#!/bin/sh\necho 'inetd: cannot serve today' >&2\nexit 3\n";
  }
  fs::permissions(fake + "/bin/inetd", fs::perms::owner_all);

  Demo demo(fake);
  EXPECT_TRUE(demo.pty().expect("demo: inetd ended at start", 20000)) << demo.pty().text();
  EXPECT_TRUE(demo.pty().expect("inetd: cannot serve today")) << demo.pty().text();
  std::smatch m;
  std::string text = demo.pty().text();
  EXPECT_EQ(demo.down(), 1) << text;
  text = demo.pty().text();
  ASSERT_TRUE(std::regex_search(text, m, std::regex("the phone is down \\((/tmp/z[A-Za-z0-9]+) removed\\)"))) << text;
  EXPECT_FALSE(fs::exists(std::string(m[1])));
  EXPECT_EQ(text.find("login: "), std::string::npos);
  fs::remove_all(fake);
}

}  // namespace
