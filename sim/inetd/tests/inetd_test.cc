// The inetd stand-in as a real process in a phone root: the library's queries against
// it, its replies byte for byte (fixtures from python3's struct module), the record of
// what it received, and a configuration change raising signal 28.
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "conf.h"
#include "fixture.h"
#include "kit.h"
#include "plat/msgq.h"
#include "plat/signals.h"
#include "zel/netq.h"

namespace {

using kit::hex;
using kit::py;

// Creates the queue if it is missing and opens it otherwise, so the helpers can call this on each
// use.
int queue(const std::string& name) { return plat::msgget(name.c_str(), plat::ZIPC_CREAT); }

// msg starts with its 4-byte type word, which the length given to msgsnd does not count.
void put(const std::string& name, const std::string& msg) {
  ASSERT_EQ(plat::msgsnd(queue(name), msg.data(), msg.size() - 4, 0), 0) << std::strerror(errno);
}

// The next message of the type on a queue, waiting up to the time; "" when none came.
std::string takeWaiting(const std::string& name, long type, int ms = 5000) {
  // Room for the type word and up to 8192 bytes of text.
  uint8_t buf[4 + 8192];
  // Polls every 2 ms instead of blocking, so a reply that never comes fails the test and does not
  // hang it.
  for (int waited = 0; waited <= ms; waited += 2) {
    ssize_t n = plat::msgrcv(queue(name), buf, sizeof buf - 4, type, plat::ZIPC_NOWAIT);
    // n counts the text alone. The type word is kept in the result, so that comparisons cover the
    // whole message.
    if (n >= 0) return std::string(reinterpret_cast<char*>(buf), 4 + static_cast<size_t>(n));
    ::usleep(2000);
  }
  return {};
}

// Gives "end" at the null entry that closes the list, which lets a test check the length of the
// list along with its addresses. i must not go past that entry.
std::string addr(const struct hostent* h, int i) {
  char b[INET_ADDRSTRLEN];
  return h->h_addr_list[i] ? ::inet_ntop(AF_INET, h->h_addr_list[i], b, sizeof b) : "end";
}

// a is in network order, as the record and the configuration hold it.
std::string dotted(uint32_t a) {
  char b[INET_ADDRSTRLEN];
  return ::inet_ntop(AF_INET, &a, b, sizeof b);
}

// kConfRecord spells out the same DHCP values by hand, so a change to one needs the same change in
// the other. Several keywords fill only part of their slots: dns_addr gives two addresses of
// eight, which is why the record has six zero addresses after them.
const char kConf[] =
    "# a test phone\n"
    "state 7\nstatus 0x10000\nmy_ip_addr 192.168.7.20\nsubnet_mask 255.255.255.0\n"
    "defaultgw 192.168.7.1\ndns_addr 192.168.7.2 192.168.7.3\ntftp_addr 192.168.7.4 192.168.7.5\n"
    "tftp_siaddr 192.168.7.6\ntftp_alt 192.168.7.7\ntftp_shell 192.168.7.8\ndhcp_server 192.168.7.9\n"
    "gw_backup 192.168.7.10 192.168.7.11\nvvlan 301\ndomain_name lab.example\nmy_name phone7\n"
    "tftp_name tftp.lab.example\ntftp_siname boot.lab.example\n"
    "dyntftp 192.168.7.99\n"
    "port 6 1\nport 9 -1\n"
    "host tftp.lab.example 192.168.7.4 192.168.7.5\nhost quiet.lab.example\n"
    "notfound 4\n";

// The expected DHCP record of kConf, built apart from the codec.
const char kConfRecord[] =
    "struct.pack(\">II\", 7, 0x10000) + b\"\".join(socket.inet_aton(a) for a in ("
    "\"192.168.7.20\", \"255.255.255.0\", \"192.168.7.1\", \"192.168.7.2\", \"192.168.7.3\") + "
    "(\"0.0.0.0\",) * 6 + (\"192.168.7.4\", \"192.168.7.5\", \"192.168.7.6\", \"192.168.7.7\", \"0.0.0.0\", "
    "\"192.168.7.8\", \"192.168.7.9\", \"192.168.7.10\", \"192.168.7.11\") + (\"0.0.0.0\",) * 5) + "
    "struct.pack(\">I64s64s64s64s\", 301, b\"lab.example\", b\"phone7\", b\"tftp.lab.example\", "
    "b\"boot.lab.example\")";

class StandIn : public ::testing::Test {
 protected:
  // Starts the stand-in on a configuration and waits until it serves.
  void start(const std::string& conf = kConf) {
    root.write(inetdsim::kConfPath, conf);
    inetd = root.spawn({"inetd"});
    bool ok = false;
    std::string line = inetd->line(5000, &ok);
    ASSERT_TRUE(ok) << "the stand-in did not start";
    ASSERT_EQ(line, "ready " + std::to_string(inetd->pid()));
  }
  // Waits until the record of what arrived holds the line.
  bool logged(const std::string& line, int ms = 5000) const {
    // The log is written by another process, so the line may appear some time after the message
    // was put on the queue.
    for (int waited = 0; waited <= ms; waited += 5) {
      // The newline pins the end of the line: "status 3" does not match a logged "status 30".
      if (root.read(inetdsim::kLogPath).find(line + "\n") != std::string::npos) return true;
      ::usleep(5000);
    }
    return false;
  }
  // Replaces the configuration in one step, as an editor that renames its file does.
  void rewrite(const std::string& conf) const {
    root.write("/etc/inetd/sim.conf.new", conf);
    ASSERT_EQ(std::rename(root.host("/etc/inetd/sim.conf.new").c_str(), root.host(inetdsim::kConfPath).c_str()), 0);
  }

  kit::Root root;
  // Declared after root, so it is destroyed first, while the root still exists.
  std::unique_ptr<kit::Proc> inetd;
};

TEST_F(StandIn, AnswersTheLibraryQueriesFromItsConfiguration) {
  start();
  kit::QueueWatchdog dog("the stand-in did not answer");
  // The library uses the process id as message type and as the ending of its reply queue names, so
  // the log lines checked at the end of the test can be built from it.
  const std::string pid = std::to_string(::getpid());

  zel::t_dhcpInfo info;
  ASSERT_EQ(zel::getdhcpinfo(&info), 0);
  EXPECT_EQ(info.state, 7u);
  EXPECT_EQ(info.status, 0x10000u);
  EXPECT_EQ(dotted(info.my_ip_addr), "192.168.7.20");
  EXPECT_EQ(dotted(info.dns_addr[1]), "192.168.7.3");
  EXPECT_EQ(dotted(info.tftp_shell), "192.168.7.8");
  EXPECT_EQ(dotted(info.gw_backup[1]), "192.168.7.11");
  EXPECT_EQ(info.vvlan, 301u);
  EXPECT_STREQ(info.tftp_name, "tftp.lab.example");

  struct hostent* h = zel::gethostbyname("TFTP.lab.example");  // names match in any case
  ASSERT_NE(h, nullptr);
  // The name comes back as the configuration spells it, not as it was asked.
  EXPECT_STREQ(h->h_name, "tftp.lab.example");
  EXPECT_EQ(addr(h, 0) + " " + addr(h, 1) + " " + addr(h, 2), "192.168.7.4 192.168.7.5 end");
  // A host without addresses is still a host: the lookup succeeds with an empty list, unlike that
  // of an unknown name.
  h = zel::gethostbyname("quiet.lab.example");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(addr(h, 0), "end");
  EXPECT_EQ(zel::gethostbyname("nobody.lab.example"), nullptr);
  // The configuration's "notfound 4", passed through the reply's status.
  EXPECT_EQ(h_errno, 4);

  const uint8_t known[4] = {192, 168, 7, 5}, unknown[4] = {192, 168, 7, 77};
  h = zel::gethostbyaddr(known, 4, AF_INET);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "tftp.lab.example");
  // The host has two addresses, but a lookup by address returns only the one asked for.
  EXPECT_EQ(addr(h, 0) + " " + addr(h, 1), "192.168.7.5 end");
  EXPECT_EQ(zel::gethostbyaddr(unknown, 4, AF_INET), nullptr);
  // The reply carries status 4 here too, yet the library reports -1 for a failed lookup by
  // address.
  EXPECT_EQ(h_errno, -1);

  EXPECT_EQ(zel::getportcfg(6), 1);
  EXPECT_EQ(zel::getportcfg(9), -1);  // inetd's own word, which happens to look like a failure
  // Port 7 has no line in kConf, so the result is 0.
  EXPECT_EQ(zel::getportcfg(7), 0);
  uint32_t dyn = 0;
  ASSERT_EQ(zel::getdynamictftp(&dyn), 0);
  EXPECT_EQ(dotted(dyn), "192.168.7.99");

  // Sizes leave out the type word: 508 stands for a message of 512 bytes, and the 16 of dyntftp
  // for one of 20.
  EXPECT_TRUE(logged("query dhcpinfo type " + pid + " size 508 queue dhcp_get_msg_que" + pid));
  EXPECT_TRUE(logged("query dnsbyname type " + pid + " size 508 name nobody.lab.example status 4"));
  EXPECT_TRUE(logged("query dnsbyaddr type " + pid + " size 508 addr 192.168.7.5 status 0"));
  EXPECT_TRUE(logged("query portcfg type " + pid + " size 508 port 6 queue pcd_rsp_que" + pid + " result 1"));
  EXPECT_TRUE(logged("query dyntftp type " + pid + " size 16 addr 192.168.7.99"));
}

TEST_F(StandIn, RepliesAreLaidOutExactly) {
  start();
  // Takes the place of a process id, so the per-process reply queues below end in 4242.
  const long type = 4242;
  // Every reply queue exists before a request arrives: the stand-in opens them without
  // creating, as inetd does, and a late queue would lose the reply.
  for (const char* q : {"dhcp_get_msg_que4242", "pcd_rsp_que4242", "dns_query_msg_que", "dyn_msg_que"}) queue(q);
  struct Case {
    const char* what;
    std::string request;  // python, the whole message
    std::string replyQueue;
    std::string reply;    // python
  };
  // Requests and replies are packed by python, so a mistake in the C++ codec cannot hide by being
  // on both sides. The sizes are part of the check. A DNS reply is 440 bytes: 12 for type, command
  // and status, 256 for the name and 172 for 43 addresses. With two addresses found, 8 bytes are
  // used and 164 stay zero; when nothing is found, all 428 bytes after the status are zero.
  const Case cases[] = {
      {"dhcpinfo", "struct.pack(\">iii32s\", 4242, 5, 4242, b\"dhcp_get_msg_que4242\") + bytes(468)",
       "dhcp_get_msg_que4242", std::string("struct.pack(\">i\", 4242) + ") + kConfRecord},
      {"dnsbyname", "struct.pack(\">iii256s4s\", 4242, 7, 0, b\"tftp.lab.example\", b\"\") + bytes(240)",
       "dns_query_msg_que",
       "struct.pack(\">iii256s\", 4242, 7, 0, b\"tftp.lab.example\") + "
       "socket.inet_aton(\"192.168.7.4\") + socket.inet_aton(\"192.168.7.5\") + bytes(164)"},
      {"dnsbyname not found", "struct.pack(\">iii256s4s\", 4242, 7, 0, b\"x\", b\"\") + bytes(240)",
       "dns_query_msg_que", "struct.pack(\">iii\", 4242, 7, 4) + bytes(428)"},
      {"dnsbyaddr", "struct.pack(\">iii256s4s\", 4242, 9, 0, b\"\", socket.inet_aton(\"192.168.7.5\")) + bytes(240)",
       "dns_query_msg_que",
       "struct.pack(\">iii256s\", 4242, 9, 0, b\"tftp.lab.example\") + socket.inet_aton(\"192.168.7.5\") + "
       "bytes(168)"},
      {"portcfg", "struct.pack(\">iiii32s\", 4242, 19, 6, 0, b\"pcd_rsp_que4242\") + bytes(464)", "pcd_rsp_que4242",
       "struct.pack(\">iiii\", 4242, 19, 6, 1) + bytes(32)"},
      {"dyntftp", "struct.pack(\">iii8s\", 4242, 0x44, 4242, b\"\")", "dyn_msg_que",
       "struct.pack(\">iii\", 4242, 0x44, 4242) + socket.inet_aton(\"192.168.7.99\") + bytes(4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("inetd_msg_que", py(c.request));
    // Takes only messages of this type. If none comes in time, got is empty and the comparison
    // below fails.
    std::string got = takeWaiting(c.replyQueue, type);
    std::string want = py(c.reply);
    EXPECT_EQ(got, want) << "got:\n" << hex(got) << "\nwanted:\n" << hex(want);
  }
}

TEST_F(StandIn, RecordsWhatArrivesAndNeverRepliesToAQueueNotAsked) {
  start();
  struct Case {
    const char* what;
    std::string msg;  // python
    std::string line;
  };
  // Most of these messages are shorter than a full request, and the logged size follows what
  // arrived: the unknown command has 12 bytes and is logged as 8. In the name with odd bytes, the
  // space, newline and backslash are expected as \x20, \x0a and \x5c, so one message still makes
  // one line of plain words.
  const Case cases[] = {
      {"tftp report", "struct.pack(\">iii\", 77, 6, 3) + bytes(500)", "report tftp type 77 size 508 status 3"},
      {"ping report", "struct.pack(\">iii\", 78, 0x16, 4) + bytes(500)", "report ping type 78 size 508 status 4"},
      {"unknown command", "struct.pack(\">iii\", 79, 99, 0)", "unknown type 79 size 8 cmd 99"},
      {"odd bytes in a name", "struct.pack(\">iii256s4s\", 80, 7, 0, b\"a b\\n\\\\\", b\"\")",
       "query dnsbyname type 80 size 268 name a\\x20b\\x0a\\x5c status 4"},
      // Its own request queue as the reply queue would feed the stand-in its own replies.
      {"dhcp reply to inetd_msg_que", "struct.pack(\">iii32s\", 81, 5, 81, b\"inetd_msg_que\")",
       "refused dhcpinfo type 81 size 40 queue inetd_msg_que"},
      {"port reply to another queue", "struct.pack(\">iiii32s\", 82, 19, 6, 0, b\"pcd_rsp_queX\")",
       "refused portcfg type 82 size 44 queue pcd_rsp_queX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each message is waited for in the log before the next one is sent.
    put("inetd_msg_que", py(c.msg));
    EXPECT_TRUE(logged(c.line)) << root.read(inetdsim::kLogPath);
  }
  // A reply queue nobody made: the stand-in says so and goes on serving.
  put("inetd_msg_que", py("struct.pack(\">iii32s\", 83, 5, 83, b\"dhcp_get_msg_que83\")"));
  EXPECT_TRUE(logged("reply failed dhcp_get_msg_que83: " + std::string(std::strerror(ENOENT))));
  uint8_t buf[512];
  EXPECT_LT(plat::msgrcv(queue("inetd_msg_que"), buf, 508, 0, plat::ZIPC_NOWAIT), 0) << "it replied to itself";
  {
    kit::QueueWatchdog dog("the stand-in did not answer");
    EXPECT_EQ(zel::getportcfg(6), 1);
  }
}

TEST_F(StandIn, TakesAChangedConfigurationAndRaisesSignal28InTheProcessesThatCatchIt) {
  start();
  int hostSig = plat::toHostSignal(plat::ZSIGIPCFG);
  ASSERT_GT(hostSig, 0);
  auto catcher = root.spawn({"sh-host", "-c", "trap 'echo ipcfg' " + std::to_string(hostSig) +
                                             "; echo ready; while :; do sleep 0.02; done"});
  ASSERT_EQ(catcher->line(), "ready");
  root.install("zeltraced", "bystander");
  auto bystander = root.spawn({"bystander"});
  ASSERT_TRUE(bystander->line().starts_with("ready"));

  std::string conf = kConf;
  conf.replace(conf.find("state 7"), 7, "state 5");
  rewrite(conf);
  bool ok = false;
  EXPECT_EQ(inetd->line(5000, &ok), "reload 1 1");
  EXPECT_EQ(catcher->line(5000, &ok), "ipcfg");
  EXPECT_TRUE(logged("ipcfg " + std::to_string(catcher->pid())));
  // The process that does not catch the signal was left alone, not ended by it.
  int st;
  EXPECT_EQ(::waitpid(bystander->pid(), &st, WNOHANG), 0);
  {
    kit::QueueWatchdog dog("the stand-in did not answer");
    zel::t_dhcpInfo info;
    ASSERT_EQ(zel::getdhcpinfo(&info), 0);
    EXPECT_EQ(info.state, 5u);
  }

  // A broken file is not taken: the last good configuration keeps answering.
  rewrite("state 9\nmy_ip_addr 10.0.0\n");
  ASSERT_TRUE(logged("refused configuration")) << "the stand-in never looked at the broken file";
  {
    kit::QueueWatchdog dog("the stand-in did not answer");
    zel::t_dhcpInfo info;
    ASSERT_EQ(zel::getdhcpinfo(&info), 0);
    EXPECT_EQ(info.state, 5u);
  }
  EXPECT_EQ(root.read(inetdsim::kLogPath).find("reload 2"), std::string::npos);
}

// Traced like any phone process: movrik's reload signal makes it load its trace values
// again (it must not end it), and the categories it switches on show in the trace log.
TEST_F(StandIn, ReloadsItsTraceValuesOnTheTraceSignal) {
  start();
  auto query = [&] {
    kit::QueueWatchdog dog("the stand-in did not answer");
    zel::t_dhcpInfo info;
    EXPECT_EQ(zel::getdhcpinfo(&info), 0);
    EXPECT_EQ(info.state, 7u);
  };
  auto traced = [&](const std::string& what) {
    return root.read("/var/log/trace.log").find(" inetd: " + what) != std::string::npos;
  };
  const std::string asked = "query dhcpinfo type " + std::to_string(::getpid());
  query();
  EXPECT_FALSE(traced(asked)) << "the master file's defaults trace no command";

  struct Step {
    std::vector<std::string> movrik;
    int reload;
    bool commands, replies;
  } steps[] = {
      {{"movrik", "-p", "inetd", "-t", "0x4", "-b", "LOG_DEBUG"}, 1, true, false},  // TRINETD_CMD
      {{"movrik", "-p", "inetd", "-t", "0x1"}, 2, false, true},                    // TRINETD_DEBUG
      {{"movrik", "-p", "inetd", "-r"}, 3, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.movrik.back());
    // Emptied for each step, so that a line from an earlier one cannot satisfy the checks.
    root.write("/var/log/trace.log", "");
    kit::Result r = root.run(s.movrik);
    ASSERT_EQ(r.status, 0) << r.err;
    bool ok = false;
    // Waiting for this line makes sure the new values are loaded before the query is sent. The
    // final 0 is the status settrcvalues returned.
    EXPECT_EQ(inetd->line(5000, &ok), "trace " + std::to_string(s.reload) + " 0");
    query();
    EXPECT_EQ(traced(asked), s.commands);
    // The reply is traced after it is sent: wait for the line, so that it cannot land
    // in the next step's log.
    for (int i = 0; s.replies && i < 200 && !traced("reply dhcp_get_msg_que"); ++i) ::usleep(5000);
    EXPECT_EQ(traced("reply dhcp_get_msg_que"), s.replies);
  }
  int st;
  EXPECT_EQ(::waitpid(inetd->pid(), &st, WNOHANG), 0) << "the trace signal ended the stand-in";
}

TEST_F(StandIn, StartsOnlyOnAGoodConfiguration) {
  root.remove(inetdsim::kConfPath);
  kit::Result r = root.run({"inetd"});
  EXPECT_EQ(r.status, 1);
  // The whole of stderr is compared, so further output would fail the test as well.
  EXPECT_EQ(r.err, "inetd: /etc/inetd/sim.conf: " + std::string(std::strerror(ENOENT)) + "\n");

  root.write(inetdsim::kConfPath, "state 4\n\nmy_ip_addr 10.0.0\n");
  r = root.run({"inetd"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "inetd: /etc/inetd/sim.conf: line 3: bad address \"10.0.0\"\n");

  // Arguments are checked before the file is read: the result is the usage text and status 2,
  // although the broken configuration is still in place.
  r = root.run({"inetd", "-x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "usage: inetd\n");
}

TEST(StandInConf, RefusesWhatItCannotAnswer) {
  std::string many = "host many";
  // 44 addresses, one more than a DNS reply holds.
  for (int i = 0; i < 44; ++i) many += " 10.0.0." + std::to_string(i + 1);
  // Several cases sit just past a limit: 0x100000000 is one more than 32 bits hold, my_name gets
  // 64 characters where 63 fit, the host name has 256 where 255 fit, and dns_addr gets nine
  // addresses for eight slots.
  const struct {
    std::string line;
    std::string why;
  } cases[] = {
      {"gateway 10.0.0.1", "unknown keyword \"gateway\""},
      {"state four", "bad number \"four\""},
      {"state 0x100000000", "bad number \"0x100000000\""},
      {"subnet_mask 255.255.255.0 255.0.0.0", "subnet_mask takes one value"},
      {"dns_addr 1.1.1.1 1.1.1.2 1.1.1.3 1.1.1.4 1.1.1.5 1.1.1.6 1.1.1.7 1.1.1.8 1.1.1.9",
       "dns_addr takes 1 to 8 values"},
      {"my_name " + std::string(64, 'm'), "my_name is longer than 63 characters"},
      {"host " + std::string(256, 'h') + " 10.0.0.1", "host name is longer than 255 characters"},
      {many, "host takes at most 43 addresses"},
      {"port 6", "port takes the port argument and the result word"},
      {"dyntftp none", "bad address \"none\""},
  };
  for (const auto& c : cases) {
    inetdsim::Conf conf;
    // A marker that differs from the default of 1, so that both an overwrite and a reset of conf
    // would show.
    conf.notfound = 77;
    std::string error;
    EXPECT_FALSE(inetdsim::parseConf("# first\n" + c.line + "\n", &conf, &error)) << c.line;
    EXPECT_EQ(error, "line 2: " + c.why);
    EXPECT_EQ(conf.notfound, 77) << "a refused file changed the configuration";
  }
}

}  // namespace
