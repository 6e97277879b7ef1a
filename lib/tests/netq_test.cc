// The network-services queries against a peer played by the test: replies are put on
// the reply queues before a query is made (the query then finds its reply at once),
// and the requests are taken off "inetd_msg_que" afterwards. Every fixture is built
// by python3's struct module, so nothing here shares code with the codec under test.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "fixture.h"
#include "kit.h"
#include "plat/msgq.h"
#include "plat/signals.h"
#include "zel/netq.h"
#include "plat/trace.h"

namespace {

using kit::hex;
using kit::py;

std::string pidText() { return std::to_string(::getpid()); }

int queue(const std::string& name) { return plat::msgget(name.c_str(), plat::ZIPC_CREAT); }

void put(const std::string& name, const std::string& msg) {
  ASSERT_GE(msg.size(), 4u);
  ASSERT_EQ(plat::msgsnd(queue(name), msg.data(), msg.size() - 4, 0), 0) << std::strerror(errno);
}

// The next message on a queue (type word and text), or "" when there is none.
std::string take(const std::string& name) {
  uint8_t buf[4 + 8192];
  ssize_t n = plat::msgrcv(queue(name), buf, sizeof buf - 4, 0, plat::ZIPC_NOWAIT);
  return n < 0 ? std::string() : std::string(reinterpret_cast<char*>(buf), 4 + static_cast<size_t>(n));
}

std::string addrBytes(const char* dotted) {
  struct in_addr a;
  EXPECT_EQ(::inet_pton(AF_INET, dotted, &a), 1);
  return std::string(reinterpret_cast<char*>(&a), 4);
}

std::vector<std::string> addrList(const struct hostent* h) {
  std::vector<std::string> out;
  for (char** p = h->h_addr_list; *p; ++p) {
    char b[INET_ADDRSTRLEN];
    out.emplace_back(::inet_ntop(AF_INET, *p, b, sizeof b));
  }
  return out;
}

// A DNS reply: type, command, status, name, then the address words as given.
std::string dnsReply(long type, int status, const std::string& name, const std::string& addrs,
                     size_t total = 440) {
  std::string body = "struct.pack(\">iii256s\", " + std::to_string(type) + ", 7, " +
                     std::to_string(status) + ", b\"" + name + "\")";
  if (!addrs.empty()) body += " + b\"\".join(socket.inet_aton(a) for a in \"" + addrs + "\".split())";
  std::string msg = py(body);
  msg.resize(total, '\0');
  return msg;
}

class NetQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    // Let every LOG_ERR report reach the trace log, whatever ran before in this process.
    zel::__process_baseseverity = zel::LOG_ERR;
    zel::__process_tracemask = 0;
  }
  // The one line the trace runtime wrote for a report of this process.
  std::string traced(const std::string& text) const { return pidText() + " 0x80000000 test: " + text + "\n"; }

  kit::Root root;
};

// Each query's request exactly as laid out, its reply read from the fields it names.
TEST_F(NetQueries, RequestsAndRepliesAreLaidOutExactly) {
  const std::string pid = pidText();
  ASSERT_GE(queue("inetd_msg_que"), 0);
  struct Case {
    const char* what;
    std::string replyQueue;
    std::string reply;            // python
    std::function<std::string()> call;  // runs the query, returns what it gave
    std::string result;
    std::string request;          // python
  };
  const Case cases[] = {
      {"getdhcpinfo", "dhcp_get_msg_que" + pid, "struct.pack(\">iI\", " + pid + ", 4) + bytes(364)",
       [] {
         zel::t_dhcpInfo info;
         int rc = zel::getdhcpinfo(&info);
         return std::to_string(rc) + " state " + std::to_string(info.state);
       },
       "0 state 4",
       "struct.pack(\">iii32s\", " + pid + ", 5, " + pid + ", b\"dhcp_get_msg_que" + pid + "\") + bytes(468)"},
      {"getdynamictftp", "dyn_msg_que",
       "struct.pack(\">iii4s\", " + pid + ", 0x44, " + pid + ", socket.inet_aton(\"10.1.2.9\"))",
       [] {
         uint32_t a = 0;
         int rc = zel::getdynamictftp(&a);
         return std::to_string(rc) + " " + std::string(reinterpret_cast<char*>(&a), 4);
       },
       "0 " + addrBytes("10.1.2.9"), "struct.pack(\">iii8s\", " + pid + ", 0x44, " + pid + ", b\"\")"},
      {"gethostbyname", "dns_query_msg_que", "",
       [] {
         struct hostent* h = zel::gethostbyname("tftp.example.net");
         if (h == nullptr) return "NULL h_errno " + std::to_string(h_errno);
         return std::string(h->h_name) + " " + addrList(h)[0] + " " + std::to_string(h->h_addrtype) + " " +
                std::to_string(h->h_length) + " " + std::to_string(h->h_aliases == nullptr);
       },
       "tftp.example.net 10.1.2.5 2 4 1",
       "struct.pack(\">iii256s4s\", " + pid + ", 7, 0, b\"tftp.example.net\", b\"\") + bytes(240)"},
      {"gethostbyaddr", "dns_query_msg_que", "",
       [] {
         const uint8_t a[4] = {10, 1, 2, 5};
         struct hostent* h = zel::gethostbyaddr(a, 4, AF_INET);
         if (h == nullptr) return "NULL h_errno " + std::to_string(h_errno);
         return std::string(h->h_name) + " " + addrList(h)[0];
       },
       "tftp.example.net 10.1.2.5",
       "struct.pack(\">iii256s4s\", " + pid + ", 9, 0, b\"\", socket.inet_aton(\"10.1.2.5\")) + bytes(240)"},
      {"getportcfg", "pcd_rsp_que" + pid, "struct.pack(\">iiii\", " + pid + ", 19, 6, 1) + bytes(32)",
       [] { return std::to_string(zel::getportcfg(6)); }, "1",
       "struct.pack(\">iiii32s\", " + pid + ", 19, 6, 0, b\"pcd_rsp_que" + pid + "\") + bytes(464)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(c.replyQueue, c.reply.empty() ? dnsReply(::getpid(), 0, "tftp.example.net", "10.1.2.5") : py(c.reply));
    std::string got;
    {
      kit::QueueWatchdog dog("a query got no reply");
      got = c.call();
    }
    EXPECT_EQ(got, c.result);
    std::string sent = take("inetd_msg_que");
    std::string want = py(c.request);
    EXPECT_EQ(sent, want) << "sent:\n" << hex(sent) << "\nwanted:\n" << hex(want);
    EXPECT_EQ(take(c.replyQueue), "") << "a reply was left behind";
  }
  // The per-process reply queues stay for the next query.
  std::vector<std::string> names;
  for (const plat::QueueEntry& q : plat::msglist()) names.push_back(q.name);
  for (const std::string& n : {"dhcp_get_msg_que" + pid, "pcd_rsp_que" + pid, std::string("dns_query_msg_que"),
                               std::string("dyn_msg_que")})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

TEST_F(NetQueries, DhcpRecordComesThroughFieldByField) {
  ASSERT_GE(queue("inetd_msg_que"), 0);
  const std::string pid = pidText();
  // Every field with a value of its own; the texts fill their fields (no terminator).
  std::string reply = py(
      "struct.pack(\">iII\", " + pid + ", 0x12345678, 0x10000) + "
      "b\"\".join(socket.inet_aton(\"10.0.%d.%d\" % (i // 8, i % 8 + 1)) for i in range(25)) + "
      "struct.pack(\">I\", 0x0FA1) + b\"d\" * 64 + b\"m\" * 64 + b\"t\" * 64 + b\"s\" * 64");
  ASSERT_EQ(reply.size(), 372u);
  put("dhcp_get_msg_que" + pid, reply);
  zel::t_dhcpInfo info;
  {
    kit::QueueWatchdog dog("a query got no reply");
    ASSERT_EQ(zel::getdhcpinfo(&info), 0);
  }
  EXPECT_EQ(info.state, 0x12345678u);
  EXPECT_EQ(info.status, 0x10000u);
  // The 25 address words in record order, each kept in network order.
  const uint32_t* addrs[25] = {&info.my_ip_addr, &info.subnet_mask, &info.defaultgw};
  for (int i = 0; i < 8; ++i) addrs[3 + i] = &info.dns_addr[i];
  addrs[11] = &info.tftp_addr[0];
  addrs[12] = &info.tftp_addr[1];
  addrs[13] = &info.tftp_siaddr;
  addrs[14] = &info.tftp_alt[0];
  addrs[15] = &info.tftp_alt[1];
  addrs[16] = &info.tftp_shell;
  addrs[17] = &info.dhcp_server;
  for (int i = 0; i < 7; ++i) addrs[18 + i] = &info.gw_backup[i];
  for (int i = 0; i < 25; ++i) {
    std::string want = "10.0." + std::to_string(i / 8) + "." + std::to_string(i % 8 + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(addrs[i]), 4), addrBytes(want.c_str())) << i;
  }
  EXPECT_EQ(info.vvlan, 0x0FA1u);
  // An unterminated text stops at the end of its field, never in the next one.
  EXPECT_EQ(std::string(info.domain_name), std::string(63, 'd'));
  EXPECT_EQ(std::string(info.my_name), std::string(63, 'm'));
  EXPECT_EQ(std::string(info.tftp_name), std::string(63, 't'));
  EXPECT_EQ(std::string(info.tftp_siname), std::string(63, 's'));
}

TEST_F(NetQueries, ShortOrLongRepliesNeitherLeakNorStick) {
  ASSERT_GE(queue("inetd_msg_que"), 0);
  const std::string pid = pidText();
  kit::QueueWatchdog dog("a query got no reply");

  // A DHCP reply that stops after the status word: the rest reads as zero.
  put("dhcp_get_msg_que" + pid, py("struct.pack(\">iII\", " + pid + ", 7, 1)"));
  zel::t_dhcpInfo info;
  std::memset(&info, 0xAA, sizeof info);
  ASSERT_EQ(zel::getdhcpinfo(&info), 0);
  EXPECT_EQ(info.state, 7u);
  EXPECT_EQ(info.my_ip_addr, 0u);
  EXPECT_EQ(info.vvlan, 0u);
  EXPECT_STREQ(info.tftp_siname, "");

  // An address reply that ends before its address list: the asked address, still in
  // the request buffer the reply lands in, must not come back as an answer.
  put("dns_query_msg_que", dnsReply(::getpid(), 0, "peer", "", 268));
  const uint8_t asked[4] = {10, 9, 8, 7};
  struct hostent* h = zel::gethostbyaddr(asked, 4, AF_INET);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "peer");
  EXPECT_TRUE(addrList(h).empty());

  // Too short to carry a status: not an answer.
  put("dns_query_msg_que", py("struct.pack(\">ii\", " + pid + ", 7)"));
  EXPECT_EQ(zel::gethostbyname("peer"), nullptr);
  EXPECT_EQ(h_errno, 2);
  put("pcd_rsp_que" + pid, py("struct.pack(\">iii\", " + pid + ", 19, 6)"));
  EXPECT_EQ(zel::getportcfg(6), -1);
  EXPECT_EQ(errno, EBADMSG);
  put("dyn_msg_que", py("struct.pack(\">ii\", " + pid + ", 0x44)"));
  uint32_t a = 1;
  EXPECT_EQ(zel::getdynamictftp(&a), EBADMSG);
  EXPECT_EQ(a, 1u);

  // Replies longer than the receive limit are taken (cut), not left to block the queue.
  put("dns_query_msg_que", dnsReply(::getpid(), 0, "long.example", "10.0.0.1", 512));
  h = zel::gethostbyname("long.example");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(addrList(h), std::vector<std::string>{"10.0.0.1"});
  put("pcd_rsp_que" + pid, py("struct.pack(\">iiii\", " + pid + ", 19, 6, 5) + bytes(496)"));
  EXPECT_EQ(zel::getportcfg(6), 5);
  put("dhcp_get_msg_que" + pid, py("struct.pack(\">iI\", " + pid + ", 3) + bytes(500)"));
  ASSERT_EQ(zel::getdhcpinfo(&info), 0);
  EXPECT_EQ(info.state, 3u);
  for (const char* q : {"dns_query_msg_que", "pcd_rsp_que", "dhcp_get_msg_que"}) {
    std::string name = q;
    if (name != "dns_query_msg_que") name += pid;
    EXPECT_EQ(take(name), "") << name;
  }
  while (!take("inetd_msg_que").empty()) {
  }
}

TEST_F(NetQueries, DnsRepliesGiveAtMostEightAddressesAndTheirStatus) {
  ASSERT_GE(queue("inetd_msg_que"), 0);
  kit::QueueWatchdog dog("a query got no reply");
  struct Case {
    const char* what;
    bool byName;
    int status;
    std::string name;  // as the reply carries it
    std::string addrs;
    std::string hname;  // the result's name
    std::vector<std::string> list;
    int herr;
  };
  const std::string nine = "10.0.0.1 10.0.0.2 10.0.0.3 10.0.0.4 10.0.0.5 10.0.0.6 10.0.0.7 10.0.0.8 10.0.0.9";
  const std::string name256(256, 'n');
  const Case cases[] = {
      {"nine addresses", true, 0, "many", nine, "many",
       {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8"}, 0},
      {"zero first word", true, 0, "none", "0.0.0.0 10.0.0.2", "none", {}, 0},
      {"unterminated name", true, 0, name256, "10.0.0.1", std::string(255, 'n'), {"10.0.0.1"}, 0},
      {"not found by name", true, 4, "", "", "", {}, 4},
      {"not found by address", false, 4, "", "", "", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("dns_query_msg_que", dnsReply(::getpid(), c.status, c.name, c.addrs));
    const uint8_t addr[4] = {10, 0, 0, 1};
    h_errno = 99;
    struct hostent* h = c.byName ? zel::gethostbyname("q.example") : zel::gethostbyaddr(addr, 4, AF_INET);
    EXPECT_EQ(h_errno, c.herr);
    if (c.status != 0) {
      EXPECT_EQ(h, nullptr);
      continue;
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(h->h_name), c.hname);
    EXPECT_EQ(addrList(h), c.list);
  }
  while (!take("inetd_msg_que").empty()) {
  }
}

TEST_F(NetQueries, EachLookupKeepsOneStaticResult) {
  ASSERT_GE(queue("inetd_msg_que"), 0);
  kit::QueueWatchdog dog("a query got no reply");
  put("dns_query_msg_que", dnsReply(::getpid(), 0, "first", "10.0.0.1"));
  struct hostent* a = zel::gethostbyname("first");
  put("dns_query_msg_que", dnsReply(::getpid(), 0, "second", "10.0.0.2 10.0.0.3"));
  struct hostent* b = zel::gethostbyname("second");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a->h_name, "second");
  EXPECT_EQ(addrList(a), (std::vector<std::string>{"10.0.0.2", "10.0.0.3"}));
  // The address lookup has its own: it leaves the name lookup's result alone.
  put("dns_query_msg_que", dnsReply(::getpid(), 0, "third", "10.0.0.4"));
  const uint8_t addr[4] = {10, 0, 0, 4};
  struct hostent* c = zel::gethostbyaddr(addr, 4, AF_INET);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  EXPECT_STREQ(a->h_name, "second");
  EXPECT_STREQ(c->h_name, "third");
}

TEST_F(NetQueries, BadArgumentsAreRefusedWithoutAQuery) {
  ASSERT_GE(queue("inetd_msg_que"), 0);
  const std::string name255(255, 'a');
  const std::string name256(256, 'a');
  struct Case {
    const char* what;
    std::function<struct hostent*()> call;
    int herr;
    std::string traced;  // the report in the trace log, "" for none
    std::string stderrText;
  };
  const uint8_t zeroFirst[4] = {0, 1, 2, 3};
  const Case cases[] = {
      {"name NULL", [] { return zel::gethostbyname(nullptr); }, 3, "GETHOSTBYNAME: NULL Parameter", ""},
      {"name of 256", [&] { return zel::gethostbyname(name256.c_str()); }, 3,
       "GETHOSTBYNAME: Parameter values too long", ""},
      {"empty name", [] { return zel::gethostbyname(""); }, 1, "GETHOSTBYNAME: Empty Parameter", ""},
      {"address NULL", [] { return zel::gethostbyaddr(nullptr, 4, AF_INET); }, 3, "GETHOSTBYADDR: NULL Parameter",
       ""},
      {"address 0.1.2.3", [&] { return zel::gethostbyaddr(zeroFirst, 4, AF_INET); }, 1, "",
       "GETHOSTBYADDR: Empty Parameter\n: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root.remove("/var/log/trace.log");
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.call(), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h_errno, c.herr);
    EXPECT_EQ(root.read("/var/log/trace.log"), c.traced.empty() ? "" : traced(c.traced));
    if (c.stderrText.empty())
      EXPECT_EQ(err, "");
    else
      EXPECT_TRUE(err.starts_with(c.stderrText)) << err;
    EXPECT_EQ(take("inetd_msg_que"), "") << "inetd was asked";
  }

  // 255 characters are the most a name may have: it is sent whole and terminated.
  put("dns_query_msg_que", dnsReply(::getpid(), 0, "long", "10.0.0.1"));
  {
    kit::QueueWatchdog dog("a query got no reply");
    EXPECT_NE(zel::gethostbyname(name255.c_str()), nullptr);
  }
  std::string sent = take("inetd_msg_que");
  ASSERT_EQ(sent.size(), 512u);
  EXPECT_EQ(sent.substr(12, 256), name255 + '\0');
}

TEST_F(NetQueries, MissingRequestQueueIsReportedByEveryQuery) {
  const std::string noEntry = std::strerror(ENOENT);
  struct Case {
    const char* what;
    std::function<int()> call;  // the query's failure value (h_errno for the lookups)
    int want;
    std::string traced;
    std::string stderrText;
  };
  const Case cases[] = {
      {"getdhcpinfo", [] { zel::t_dhcpInfo i; return zel::getdhcpinfo(&i); }, ENOENT, "",
       "getdhcpinfo: inetdMsgQue has not been created \n: " + noEntry + "\n"},
      {"getdynamictftp", [] { uint32_t a; return zel::getdynamictftp(&a); }, ENOENT, "",
       "getdynamictftp: inetdMsgQue has not been created \n: " + noEntry + "\n"},
      {"gethostbyname", [] { return zel::gethostbyname("x") ? 0 : h_errno; }, 3,
       "GETHOSTBYNAME: inetdMsgQue has not been created", ""},
      {"gethostbyaddr",
       [] {
         const uint8_t a[4] = {10, 0, 0, 1};
         return zel::gethostbyaddr(a, 4, AF_INET) ? 0 : h_errno;
       },
       3, "GETHOSTBYADDR: inetdMsgQue has not been created", ""},
      {"getportcfg", [] { return zel::getportcfg(6); }, -1,
       "getportcfg: inetdMsgQue has not been created : " + noEntry + "  ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root.remove("/var/log/trace.log");
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.call(), c.want);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
    EXPECT_EQ(root.read("/var/log/trace.log"), c.traced.empty() ? "" : traced(c.traced));
  }
}

// Where a query child's signal handler leaves its mark.
int g_signalMark = -1;

// Forks a query into a child of its own; the child's stdout comes back through a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
  int go = -1;  // the child starts its query when a byte arrives here

  static Child start(const std::function<std::string()>& query) {
    int o[2], g[2];
    if (::pipe(o) != 0 || ::pipe(g) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(o[0]);
      ::close(g[1]);
      char b;
      if (::read(g[0], &b, 1) != 1) ::_exit(2);
      std::string r = query();
      ssize_t n = ::write(o[1], r.data(), r.size());
      ::_exit(n == static_cast<ssize_t>(r.size()) ? 0 : 1);
    }
    ::close(o[1]);
    ::close(g[0]);
    return {pid, o[0], g[1]};
  }
  void release() const {
    ssize_t n = ::write(go, "g", 1);
    (void)n;
  }
  bool running() const {
    int st;
    return ::waitpid(pid, &st, WNOHANG) == 0;
  }
  // The child's output once it has ended; "timeout" (and the child killed) otherwise.
  std::string finish(int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int st = 0;
    while (::waitpid(pid, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
        return "timeout";
      }
      ::usleep(2000);
    }
    std::string r;
    char b[512];
    ssize_t n;
    while ((n = ::read(out, b, sizeof b)) > 0) r.append(b, static_cast<size_t>(n));
    ::close(out);
    ::close(go);
    return r;
  }
};

std::string lookup(const char* name) {
  struct hostent* h = zel::gethostbyname(name);
  if (h == nullptr) return "h_errno " + std::to_string(h_errno);
  return std::string(h->h_name) + " " + addrList(h)[0];
}

// The next request on "inetd_msg_que", waiting up to 5 s; "" when none came.
std::string nextRequest() {
  std::string req;
  for (int i = 0; i < 2500 && req.empty(); ++i) {
    req = take("inetd_msg_que");
    if (req.empty()) ::usleep(2000);
  }
  return req;
}

TEST_F(NetQueries, TwoProcessesAskingAtOnceEachGetTheirOwnReply) {
  ASSERT_GE(queue("inetd_msg_que"), 0);
  Child a = Child::start([] { return lookup("a.example"); });
  Child b = Child::start([] { return lookup("b.example"); });
  // a waits first, so a reply taken by whoever waits longest would go to a.
  a.release();
  std::string req = nextRequest();
  EXPECT_EQ(req.substr(0, 4), py("struct.pack(\">i\", " + std::to_string(a.pid) + ")"));
  ASSERT_TRUE(kit::waitsIn(a.pid, "msgrcv")) << "a is not waiting for its reply";
  b.release();
  req = nextRequest();
  EXPECT_EQ(req.substr(0, 4), py("struct.pack(\">i\", " + std::to_string(b.pid) + ")"));
  ASSERT_TRUE(kit::waitsIn(b.pid, "msgrcv")) << "b is not waiting for its reply";
  // Both wait on the shared queue; the later asker's reply comes first.
  put("dns_query_msg_que", dnsReply(b.pid, 0, "b.example", "10.0.0.2"));
  put("dns_query_msg_que", dnsReply(a.pid, 0, "a.example", "10.0.0.1"));
  EXPECT_EQ(a.finish(), "a.example 10.0.0.1");
  EXPECT_EQ(b.finish(), "b.example 10.0.0.2");
}

// Runs fn in a process whose id is above 32767, in a pid namespace of its own where
// the next id can be chosen (the host's ids may never get that high). Returns fn's
// status, or -2 when this host gives no such namespace.
int withHighPid(const std::function<int()>& fn) {
  pid_t outer = ::fork();
  if (outer == 0) {
    std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) ::_exit(100);
    // The same user inside, so the root's files stay reachable.
    auto put = [](const char* file, const std::string& text) {
      int fd = ::open(file, O_WRONLY);
      bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", uid + " " + uid + " 1") ||
        !put("/proc/self/gid_map", gid + " " + gid + " 1"))
      ::_exit(100);
    pid_t init = ::fork();
    if (init == 0) {
      if (!put("/proc/sys/kernel/ns_last_pid", "40000")) ::_exit(100);
      pid_t high = ::fork();
      if (high == 0) ::_exit(fn());
      int st;
      ::waitpid(high, &st, 0);
      ::_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 101);
    }
    int st;
    ::waitpid(init, &st, 0);
    ::_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 101);
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int st = 0;
  while (::waitpid(outer, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(outer, SIGKILL);  // the namespace's processes go with its first one
      ::waitpid(outer, &st, 0);
      return -1;
    }
    ::usleep(2000);
  }
  int rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return rc == 100 ? -2 : rc;
}

TEST_F(NetQueries, ProcessIdsAbove32767AreNotNarrowed) {
  for (const char* q : {"inetd_msg_que", "dns_query_msg_que"}) ASSERT_GE(queue(q), 0);
  int rc = withHighPid([] {
    int32_t pid = static_cast<int32_t>(::getpid());
    if (pid <= 32767) return 10;
    // Its own replies are waiting; a narrowed id could neither be sent nor find them.
    uint8_t reply[440] = {};
    reply[0] = static_cast<uint8_t>(pid >> 24);
    reply[1] = static_cast<uint8_t>(pid >> 16);
    reply[2] = static_cast<uint8_t>(pid >> 8);
    reply[3] = static_cast<uint8_t>(pid);
    std::memcpy(reply + 12, "high", 5);
    const uint8_t addr[4] = {10, 4, 0, 1};
    std::memcpy(reply + 268, addr, 4);
    if (plat::msgsnd(queue("dns_query_msg_que"), reply, 436, 0) != 0) return 11;
    struct hostent* h = zel::gethostbyname("high.example");
    if (h == nullptr || std::strcmp(h->h_name, "high") != 0) return 12;
    std::string req = take("inetd_msg_que");
    if (req.size() != 512 || std::memcmp(req.data(), reply, 4) != 0) return 13;
    std::memcpy(reply + 12, "\0\0\0\1", 4);  // a port reply: result 1 at +12
    if (plat::msgsnd(queue("pcd_rsp_que" + std::to_string(pid)), reply, 44, 0) != 0) return 14;
    if (zel::getportcfg(6) != 1) return 15;
    req = take("inetd_msg_que");
    if (req.size() != 512 || std::memcmp(req.data(), reply, 4) != 0) return 16;
    return 0;
  });
  if (rc == -2) GTEST_SKIP() << "no user and pid namespaces here";
  EXPECT_EQ(rc, 0);
}

TEST_F(NetQueries, AQueryWaitsThroughSilenceAndSignalsForItsReply) {
  ASSERT_GE(queue("inetd_msg_que"), 0);
  int mark[2];
  ASSERT_EQ(::pipe(mark), 0);
  g_signalMark = mark[1];
  Child c = Child::start([] {
    // A handler that lets the signal interrupt the wait, as a daemon's would, and
    // leaves a mark that it ran.
    plat::sigaction(plat::ZSIGUSR2, [](int) { (void)!::write(g_signalMark, "s", 1); }, 0);
    return std::to_string(zel::getportcfg(6));
  });
  c.release();
  ASSERT_FALSE(nextRequest().empty()) << "no request";
  ASSERT_TRUE(kit::waitsIn(c.pid, "msgrcv")) << "not waiting for its reply";
  ::usleep(300 * 1000);
  EXPECT_TRUE(kit::waitsIn(c.pid, "msgrcv", 0)) << "gave up without a reply";
  ::kill(c.pid, SIGUSR2);
  struct pollfd served = {mark[0], POLLIN, 0};
  ASSERT_EQ(::poll(&served, 1, 5000), 1) << "the handler never ran";
  // Past its handler, the query is back in its wait rather than ended.
  EXPECT_TRUE(kit::waitsIn(c.pid, "msgrcv")) << "a signal ended the wait";
  EXPECT_TRUE(c.running());
  ::close(mark[0]);
  ::close(mark[1]);
  const std::string pid = std::to_string(c.pid);
  put("pcd_rsp_que" + pid, py("struct.pack(\">iiii\", " + pid + ", 19, 6, 1) + bytes(32)"));
  EXPECT_EQ(c.finish(), "1");
}

// The status reports of tftp and ping: one layout, sent as the 508 bytes after the type.
TEST_F(NetQueries, StatusReportsAreLaidOutExactlyAndAFailedSendIsNotHidden) {
  int q = queue("inetd_msg_que");
  ASSERT_GE(q, 0);
  struct Case {
    zel::t_inetdStatusRsp report;
    std::string want;  // python
  };
  const Case cases[] = {
      {{77, zel::INETD_CMD_TFTPSTATUS, 11}, "struct.pack(\">iii\", 77, 6, 11) + bytes(500)"},
      {{78, zel::INETD_CMD_PINGSTATUS, 4}, "struct.pack(\">iii\", 78, 0x16, 4) + bytes(500)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zel::sendStatusReport(q, c.report), 0);
    std::string sent = take("inetd_msg_que");
    std::string want = py(c.want);
    EXPECT_EQ(sent, want) << "sent:\n" << hex(sent) << "\nwanted:\n" << hex(want);
  }
  EXPECT_EQ(zel::sendStatusReport(q, {-3, zel::INETD_CMD_TFTPSTATUS, 0}), EINVAL);
  EXPECT_EQ(take("inetd_msg_que"), "");
}

}  // namespace
