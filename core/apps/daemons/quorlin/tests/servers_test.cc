// The server list as TC_SERVER shows it: rebuilt from fresh DHCP information for every
// request, from the first source that gives an address, at most two servers.
#include <gtest/gtest.h>

#include "quorlin_fixture.h"

namespace {

using qtest::Daemon;

// Three entries are checked although the list holds two at most, so the last one shows that
// nothing runs over.
struct ListCase {
  const char* what;
  const char* dhcp;      // sim.conf lines after "state 4"
  uint32_t status;
  const char* servers[3];
  bool dnsQuery;         // whether a DNS lookup went to inetd
};

const ListCase kLists[] = {
    {"dynamic server only", "dyntftp 10.9.9.9\ntftp_addr 10.1.1.1 10.1.1.2\ntftp_alt 10.2.2.2\n", 0,
     {"10.9.9.9", "0.0.0.0", "0.0.0.0"}, false},
    {"alternates before addresses", "tftp_alt 10.2.2.2 10.2.2.3\ntftp_addr 10.1.1.1\n", 0,
     {"10.2.2.2", "10.2.2.3", "0.0.0.0"}, false},
    {"one alternate", "tftp_alt 10.2.2.2\ntftp_addr 10.1.1.1\n", 0, {"10.2.2.2", "0.0.0.0", "0.0.0.0"}, false},
    {"status bit 0x10000 stops the search", "status 65536\ntftp_addr 10.1.1.1\n", 0,
     {"0.0.0.0", "0.0.0.0", "0.0.0.0"}, false},
    {"two addresses", "tftp_addr 10.1.1.1 10.1.1.2\ntftp_siaddr 10.3.3.3\n", 0,
     {"10.1.1.1", "10.1.1.2", "0.0.0.0"}, false},
    {"a dotted name needs no lookup", "tftp_name 10.4.4.4\ntftp_siaddr 10.3.3.3\n", 0,
     {"10.4.4.4", "0.0.0.0", "0.0.0.0"}, false},
    {"a name's first two usable addresses",
     "tftp_name tftp.phone.test\nhost tftp.phone.test 255.255.255.255 10.5.5.1 10.5.5.2 10.5.5.3\n", 0,
     {"10.5.5.1", "10.5.5.2", "0.0.0.0"}, true},
    {"a name that does not resolve (h_errno 1)", "tftp_name nowhere.test\ntftp_siaddr 10.3.3.3\nnotfound 1\n", 22,
     {"0.0.0.0", "0.0.0.0", "0.0.0.0"}, true},
    {"DNS failing otherwise", "tftp_name nowhere.test\nnotfound 4\n", 23, {"0.0.0.0", "0.0.0.0", "0.0.0.0"}, true},
    {"boot server address", "tftp_siaddr 10.3.3.3\ntftp_siname boot.test\n", 0, {"10.3.3.3", "0.0.0.0", "0.0.0.0"},
     false},
    {"boot server name", "tftp_siname boot.test\nhost boot.test 10.6.6.6\n", 0, {"10.6.6.6", "0.0.0.0", "0.0.0.0"},
     true},
    {"nothing configured", "my_ip_addr 10.20.0.50\n", 0, {"0.0.0.0", "0.0.0.0", "0.0.0.0"}, false},
};

TEST(QuorlinServers, EachSourceInTurnFillsTheList) {
  Daemon d("state 4\n", "");
  d.startQuorlin();
  for (const ListCase& c : kLists) {
    SCOPED_TRACE(c.what);
    d.reconfigureInetd(std::string("state 4\n") + c.dhcp);
    // Taken after the reload, so that only what this row's three queries add to the log is
    // searched below.
    size_t before = d.root.read("/var/log/inetd.log").size();
    for (unsigned i = 0; i < 3; ++i) {
      std::string r = d.ask(qtest::serverQuery(i));
      ASSERT_EQ(r.size(), 548u);
      EXPECT_EQ(qtest::statusOf(r), c.status) << i;
      EXPECT_EQ(qtest::serverOf(r), c.servers[i]) << i;
    }
    std::string asked = d.root.read("/var/log/inetd.log").substr(before);
    EXPECT_EQ(asked.find("query dnsbyname") != std::string::npos, c.dnsQuery) << asked;
  }
  // Asking for servers must not start a transfer; each run of the script would have left a line.
  EXPECT_EQ(d.calls().size(), 0u);
}

TEST(QuorlinServers, AnEntryOutsideTheListIsRefusedAndUnaskedRecordsGetNoReply) {
  Daemon d("state 4\ntftp_addr 10.1.1.1\n", "");
  d.startQuorlin();
  // 3 is the first index past the entries. The other two are negative when read as signed, so a
  // signed check for "less than 3" would let them through.
  for (unsigned index : {3u, 0x80000000u, 0xFFFFFFFFu}) {
    std::string r = d.ask(qtest::serverQuery(index));
    EXPECT_EQ(qtest::statusOf(r), 9u) << index;
    // A refused query leaves the server field empty, unlike an unused entry, which reads 0.0.0.0.
    EXPECT_EQ(qtest::serverOf(r), "") << index;
  }
  // block 0, and a command the daemon does not know (even with block set).
  d.send(qtest::serverQuery(0, 0));
  // 3 and 0 lie on either side of the two commands the fixture builds, 1 for a transfer and 2 for
  // a server query.
  d.send(qtest::record(3, 1, 0, 0, "b\"a\"", "b\"/tmp/a\""));
  d.send(qtest::record(0, 1, 0, 0, "b\"a\"", "b\"/tmp/a\""));
  // The next asked-for reply is the first to come back.
  std::string r = d.ask(qtest::serverQuery(0));
  EXPECT_EQ(qtest::serverOf(r), "10.1.1.1");
  EXPECT_EQ(d.reply(300), "");
  EXPECT_TRUE(d.traced("quorlin: request server 0 ---> 10.1.1.1 "));
  EXPECT_TRUE(d.traced("quorlin: request server 3 refused - no such list entry "));
  EXPECT_NE(d.trace().find(" 0x20000002 quorlin: request server 0 from /usr/tmp/client "), std::string::npos);
}

}  // namespace
