// tftp and ping inside a phone root with the inetd stand-in, as the README runs them:
// names resolved through the stand-in's DNS, the DHCP record's server when none is
// named, and each status report recorded as a line of /var/log/inetd.log. The TFTP
// server is Debian's tftpd-hpa on 127.0.0.1, in a private network namespace.
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kit.h"
#include "netns.h"
#include "peers.h"

namespace {

const char kConf[] =
    "state 4\nmy_ip_addr 127.0.0.1\ntftp_shell 127.0.0.1\n"
    "host tftp.phone.test 127.0.0.1\nhost deskphone 127.0.0.1\n"
    "notfound 1\n";

class NetCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kit::privateNetwork(), "");
    ASSERT_EQ(::mkdir(root.host("/srv").c_str(), 0755), 0);
    root.write("/srv/phone.cnf.xml", "<device/>\n");
    root.write("/etc/inetd/sim.conf", kConf);
    inetd = root.spawn({"inetd"});
    bool ok = false;
    ASSERT_EQ(inetd->line(5000, &ok), "ready " + std::to_string(inetd->pid()));
    server = std::make_unique<kit::TftpServer>(root.host("/srv"));
    ASSERT_EQ(server->error(), "");
  }

  bool logged(const std::string& line, int ms = 5000) const {
    for (int waited = 0; waited <= ms; waited += 5) {
      if (root.read("/var/log/inetd.log").find(line + "\n") != std::string::npos) return true;
      ::usleep(5000);
    }
    return false;
  }

  kit::Result run(const std::vector<std::string>& argv) const {
    kit::RunOpts opts;
    opts.timeoutMs = 30000;
    return root.run(argv, opts);
  }

  kit::Root root;
  std::unique_ptr<kit::Proc> inetd;
  std::unique_ptr<kit::TftpServer> server;
};

TEST_F(NetCommands, TftpResolvesThroughInetdAndReportsEveryStatus) {
  struct Case {
    std::vector<std::string> argv;
    std::string report;   // the stand-in's record of the report
    std::vector<std::string> queries;  // queries the run made (the log holds earlier runs' too)
    bool stored;
  };
  const Case cases[] = {
      // With TFTP unset the DHCP record is asked for even when -s names the server.
      {{"tftp", "-s", "tftp.phone.test", "phone.cnf.xml", "/tmp/a.xml", "77"}, "report tftp type 77 size 508 status 0",
       {"query dhcpinfo type ", "name tftp.phone.test status 0"}, true},
      // No -s and no TFTP: the DHCP record names the server.
      {{"tftp", "phone.cnf.xml", "/tmp/b.xml", "78"}, "report tftp type 78 size 508 status 0",
       {"query dhcpinfo type "}, true},
      {{"tftp", "-s", "tftp.phone.test", "absent.xml", "/tmp/c.xml", "79"}, "report tftp type 79 size 508 status 2",
       {}, false},
      {{"tftp", "-snowhere.phone.test", "phone.cnf.xml", "/tmp/d.xml", "80"},
       "report tftp type 80 size 508 status 23", {"name nowhere.phone.test status 1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    kit::Result r = run(c.argv);
    EXPECT_EQ(r.status, 0) << r.err;  // with a message type the status travels in the report
    EXPECT_TRUE(logged(c.report)) << root.read("/var/log/inetd.log");
    for (const std::string& q : c.queries) EXPECT_NE(root.read("/var/log/inetd.log").find(q), std::string::npos) << q;
    EXPECT_EQ(root.exists(c.argv[c.argv.size() - 2]), c.stored);
    if (c.stored) {
      EXPECT_EQ(root.read(c.argv[c.argv.size() - 2]), "<device/>\n");
    }
  }

  // As the TFTP client daemon runs it: type 0, no report, the result in the status.
  kit::Result r = run({"/sbin/tftpd", "-s", "127.0.0.1", "phone.cnf.xml", "/tmp/e.xml", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Requesting phone.cnf.xml from 127.0.0.1 \nFinished --> rcvd 10 bytes \n");
  r = run({"/sbin/tftpd", "-s", "127.0.0.1", "absent.xml", "/tmp/f.xml", "0"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(root.read("/var/log/inetd.log").find("report tftp type 0"), std::string::npos);
}

TEST_F(NetCommands, PingResolvesThroughInetdAndReportsInDaemonMode) {
  kit::Result r = run({"ping", "deskphone", "-b", "81"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(logged("report ping type 81 size 508 status 0")) << root.read("/var/log/inetd.log");

  r = run({"ping", "nowhere.phone.test", "-b", "82"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "ping: DNS request for nowhere.phone.test failed \n");
  EXPECT_TRUE(logged("report ping type 82 size 508 status 5"));

  r = run({"ping", "deskphone", "-c", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 40), "ping: reply received from 127.0.0.1, tim");
}

}  // namespace
