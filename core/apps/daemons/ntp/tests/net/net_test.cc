// The daemon on the network against real peers: chrony serving its local clock, and a
// fake server of our own for the datagrams chrony never sends. Every test runs in a
// private network namespace of its own with CAP_SYS_TIME dropped from the bounding set
// (main below re-runs the binary so), so a slip fails instead of moving the machine's
// clock; the server runs in a second namespace joined by a veth pair.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <net/if.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "daemon_rig.h"
#include "peers.h"
#include "plat/clock.h"

namespace {

constexpr int kCapSysTime = 25;

std::string procStatus(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return line.substr(std::strlen(key));
  return "";
}

bool hasCap(const char* key, int cap) {
  return (std::strtoull(procStatus(key).c_str(), nullptr, 16) >> cap) & 1;
}

// The host clock's distance from the monotonic clock: it moves only if the host clock is set.
double hostClockSetting() {
  struct timespec real, mono;
  ::clock_gettime(CLOCK_REALTIME, &real);
  ::clock_gettime(CLOCK_MONOTONIC, &mono);
  return (real.tv_sec - mono.tv_sec) + (real.tv_nsec - mono.tv_nsec) / 1e9;
}

// An NTP server in its namespace beside ours, for the life of the object.
class Peer {
 public:
  explicit Peer(const std::vector<std::string>& command, const std::string& log) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::setpgid(0, 0);
      std::vector<std::string> args = {NTP_TEST_DIR "/peer_ns.sh", log};
      args.insert(args.end(), command.begin(), command.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    struct pollfd p = {out[0], POLLIN, 0};
    char buf[16] = {};
    ready_ = ::poll(&p, 1, 10000) == 1 && ::read(out[0], buf, sizeof buf - 1) > 0 &&
             std::strncmp(buf, "ready", 5) == 0;
    ::close(out[0]);
  }
  ~Peer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st;
      ::waitpid(pid_, &st, 0);
      ::kill(-pid_, SIGKILL);
      // The pair goes with the server's namespace; the next server makes it anew.
      for (int i = 0; i < 500 && ::if_nametoindex("ntpa") != 0; ++i) ::usleep(10000);
    }
  }
  bool ready() const { return ready_; }

  // Asks the server the time from an ephemeral port until it answers: its namespace,
  // the pair and the neighbour entries are then all in place before a test begins.
  bool answering() const {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(123);
    to.sin_addr.s_addr = htonl(0x7F000001);
    uint8_t request[48] = {0x1B};
    bool answered = false;
    for (int i = 0; i < 50 && !answered; ++i) {
      ::sendto(fd, request, sizeof request, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
      struct pollfd p = {fd, POLLIN, 0};
      uint8_t reply[64];
      answered = ::poll(&p, 1, 200) == 1 && ::recv(fd, reply, sizeof reply, 0) >= 48;
    }
    ::close(fd);
    // What the namespace held, for the failure report.
    if (!answered) std::system("ip addr; ip neigh; ip route show table all | grep -v fe80; ps -ef | grep -E 'chronyd|fake_server|peer_ns' | grep -v grep");
    return answered;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

class Net : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(hasCap("CapBnd:", kCapSysTime)) << "CAP_SYS_TIME must be out of the bounding set";
    ASSERT_FALSE(hasCap("CapEff:", kCapSysTime));
    rig::traceEverything(root);
    root.write("/usr/local/etc/ntp.conf", "server 127.0.0.1\n");
    setDhcpState(4);
    settingBefore = hostClockSetting();
  }
  void TearDown() override {
    EXPECT_NEAR(hostClockSetting(), settingBefore, 0.5) << "the host clock moved";
  }

  void setDhcpState(int state) {
    root.write("/etc/inetd/sim.conf", "state " + std::to_string(state) + "\nport 6 1\n");
  }

  std::unique_ptr<Peer> chrony() {
    std::string dir = root.host("/host");
    std::string conf = dir + "/chrony.conf";
    std::ofstream(conf) << "port 123\nbindaddress 127.0.0.1\nlocal stratum 8\nallow 127.0.0.0/8\n"
                        << "cmdport 0\nbindcmdaddress /\npidfile " << dir << "/chronyd.pid\n";
    std::string chronyd = kit::peerPath("chrony/usr/sbin/chronyd");
    EXPECT_EQ(::access(chronyd.c_str(), X_OK), 0) << chronyd << " is missing: make deps unpacks it";
    auto peer = std::make_unique<Peer>(std::vector<std::string>{chronyd, "-x", "-d", "-u", "root", "-f", conf},
                                       dir + "/chronyd.log");
    EXPECT_TRUE(peer->ready() && peer->answering()) << "the server did not come up";
    return peer;
  }

  std::unique_ptr<Peer> fake(const std::string& mode) {
    auto peer = std::make_unique<Peer>(std::vector<std::string>{NTP_TEST_DIR "/fake_server.py", mode},
                                       root.host("/host/fake.log"));
    EXPECT_TRUE(peer->ready() && peer->answering()) << "the server did not come up";
    return peer;
  }

  std::unique_ptr<kit::Proc> startInetd() {
    auto inetd = root.spawn({"inetd"});
    EXPECT_EQ(inetd->line().rfind("ready ", 0), 0u) << "inetd did not start";
    return inetd;
  }

  std::unique_ptr<kit::Proc> startNtp() {
    kit::RunOpts opts;
    opts.env = {"ZEL_NTP_TICK_SCALE=64"};
    return root.spawn({"ntp"}, opts);
  }

  std::string log() const { return root.read("/var/log/trace.log"); }

  kit::Root root;
  double settingBefore = 0;
};

TEST_F(Net, FortySecondsOffAgainstChronyTheClockIsSteppedThenSlewed) {
  auto server = chrony();
  ASSERT_TRUE(server->ready());
  plat::clockStep(40LL * 1000000000);
  ASSERT_NEAR(static_cast<double>(plat::time(nullptr) - ::time(nullptr)), 40.0, 1.0);

  // The network is not usable yet: the daemon waits, and takes its notification process.
  setDhcpState(5);
  auto inetd = startInetd();
  root.install("zeltraced", "watcher");
  auto watcher = root.spawn({"watcher"});
  int watcherPid = 0;
  ASSERT_EQ(std::sscanf(watcher->line().c_str(), "ready %d", &watcherPid), 1);
  auto ntp = startNtp();
  rig::CmdClient client(root);
  ASSERT_TRUE(client.waitReady());
  EXPECT_EQ(client.ask(rig::record("ii", "4, " + std::to_string(watcherPid)), 300), "");
  rig::waitLog(root, "Cmd: NOTIFY notify[" + std::to_string(watcherPid) + "]");
  rig::waitLog(root, "Parsed 1 lines in config file /usr/local/etc/ntp.conf");
  ::sleep(2);
  EXPECT_EQ(log().find("Send pkt to"), std::string::npos) << "polled before the network was usable";

  // Signal 28 from inetd once the DHCP state is usable again.
  setDhcpState(4);
  size_t stepped = rig::waitLog(root, "Local clock reset to NTP reference.", 20000);
  bool ok = false;
  std::string line = watcher->line(5000, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(line.rfind("reload 1 ", 0), 0u) << line;
  rig::waitLog(root, "Local clock sync'd to NTP reference.", 20000, stepped);

  EXPECT_NEAR(static_cast<double>(plat::time(nullptr) - ::time(nullptr)), 0.0, 1.0) << "the phone clock follows";
  std::string reply = client.ask(rig::record("i", "2"));
  EXPECT_EQ(rig::word(reply, 4), 3);
  EXPECT_EQ(static_cast<uint32_t>(rig::word(reply, 8)), 0x7F000001u);
  EXPECT_NE(root.read("/host/clock.log").find("set "), std::string::npos);
  EXPECT_NE(root.read("/host/calls.log").find("4236 0x"), std::string::npos) << "the slew goes through call 0x108C";
  EXPECT_EQ(rig::countIn(log(), "Received ver 3 server pkt from 127.0.0.1") >= 2, true);

  // Signal 11 while synchronised: free-running, notified, the configuration read again,
  // and polling starts over.
  size_t before = log().size();
  ntp->kill(SIGUSR2);
  rig::waitLog(root, "Lost NTP server! Now free-running!", 10000, before);
  line = watcher->line(5000, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(line.rfind("reload 2 ", 0), 0u) << line;
  rig::waitLog(root, "Parsed 1 lines in config file", 10000, before);
  rig::waitLog(root, "Local clock sync'd to NTP reference.", 20000, before);
  EXPECT_EQ(rig::word(client.ask(rig::record("i", "2")), 4), 3);

  ntp->kill(SIGTERM);
  EXPECT_EQ(ntp->wait(), 0);
}

TEST_F(Net, ShortDatagramsAreDroppedWithoutARestart) {
  auto server = fake("short");
  ASSERT_TRUE(server->ready());
  auto inetd = startInetd();
  auto ntp = startNtp();
  rig::waitLog(root, "Local clock sync'd to NTP reference.", 20000);
  EXPECT_EQ(rig::countIn(log(), "Parsed 1 lines"), 1) << "no restart";
  EXPECT_EQ(rig::countIn(log(), "Received ver"), rig::countIn(root.read("/host/fake.log"), "answered 127.0.0.2 123\n"))
      << "only the whole replies reach the engine";
  ntp->kill(SIGTERM);
  EXPECT_EQ(ntp->wait(), 0);
}

TEST_F(Net, ABurstOfRepliesIsTakenWhole) {
  auto server = fake("burst");
  ASSERT_TRUE(server->ready());
  auto inetd = startInetd();
  auto ntp = startNtp();
  size_t at = rig::waitLog(root, "Local clock sync'd to NTP reference.", 20000);
  // The two copies behind the reply that set the clock: each taken, each a duplicate.
  at = rig::waitLog(root, "packet: failed tests mask = 0x01", 5000, at);
  at = rig::waitLog(root, "Received ver 3 server pkt from 127.0.0.1", 5000, at);
  rig::waitLog(root, "packet: failed tests mask = 0x01", 5000, at);
  EXPECT_EQ(rig::countIn(log(), "Parsed 1 lines"), 1);
  ntp->kill(SIGTERM);
  EXPECT_EQ(ntp->wait(), 0);
}


// The restart loop from outside: each way of asking for a restart makes the daemon read
// its configuration again, from the file the request names.
struct RestartRow {
  const char* name;
  int hostSignal;        // sent to the daemon, or 0
  std::string command;   // sent to the command socket, or ""
  std::string simConf;   // written for the inetd stand-in (which raises signal 28), or ""
  std::string parsed;    // the reader's line after the restart
};

std::string configRecord(const std::string& path) {
  std::string r = rig::record("i", "5");
  std::copy(path.begin(), path.end(), r.begin() + 4);
  return r;
}

const RestartRow kRestarts[] = {
    {"signal 13", SIGHUP, "", "", "Parsed 1 lines in config file /usr/local/etc/a.conf"},
    {"signal 11", SIGUSR2, "", "", "Parsed 1 lines in config file /usr/local/etc/a.conf"},
    {"signal 28", 0, "", "state 7\nport 6 1\n", "Parsed 1 lines in config file /usr/local/etc/a.conf"},
    {"CONFIG", 0, configRecord("/usr/local/etc/b.conf"), "", "Parsed 2 lines in config file /usr/local/etc/b.conf"},
    {"SERVER", 0, rig::record("iII", "3, 0x7F000001, 0"), "", "Parsed 4 lines in config file /tmp/ntp.conf"},
};

TEST_F(Net, EveryRestartReadsTheConfigurationAgain) {
  for (const RestartRow& row : kRestarts) {
    SCOPED_TRACE(row.name);
    root.write("/var/log/trace.log", "");
    root.write("/usr/local/etc/a.conf", "server 127.0.0.1\n");
    root.write("/usr/local/etc/b.conf", "# b\nserver 127.0.0.1 prefer\n");
    root.remove("/usr/local/trace/ntp.trc");  // -v alone brings every trace
    auto inetd = startInetd();
    auto ntp = root.spawn({"ntp", "-v", "-f", "/usr/local/etc/a.conf"});
    rig::CmdClient client(root);
    ASSERT_TRUE(client.waitReady());
    size_t at = rig::waitLog(root, "Parsed 1 lines in config file /usr/local/etc/a.conf");
    if (row.hostSignal != 0) ntp->kill(row.hostSignal);
    if (!row.command.empty()) {
      EXPECT_EQ(client.ask(row.command, 300), "");
    }
    if (!row.simConf.empty()) root.write("/etc/inetd/sim.conf", row.simConf);
    rig::waitLog(root, row.parsed, 10000, at);
    ntp->kill(SIGTERM);
    EXPECT_EQ(ntp->wait(), 0);
    inetd->kill(SIGTERM);
    inetd->wait();
  }
}

}  // namespace

// Each run of the binary, listing included, re-runs itself in a private network
// namespace with CAP_SYS_TIME out of the bounding set.
int main(int argc, char** argv) {
  if (std::getenv("NTP_NET_TEST_INSIDE") == nullptr) {
    ::setenv("NTP_NET_TEST_INSIDE", "1", 1);
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 127;
    self[n] = '\0';
    std::vector<std::string> args = {"/usr/bin/setpriv", "--bounding-set=-sys_time", "/usr/bin/unshare", "-n",
                                     "--", self};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::vector<char*> a;
    for (std::string& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    ::execv(a[0], a.data());
    std::perror("setpriv");
    return 127;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
