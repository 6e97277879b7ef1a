// The client settings, the socket-mode routines and the address utilities, the
// name lookups against the inetd stand-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "fixture.h"
#include "secd/secd_reqApi.h"
#include "secd_testkit.h"

namespace {

using namespace secd;
using namespace secdtest;

class Settings : public ClientTest {};

// The function answers 1 or 0 and reports nothing else, so malformed, empty and null text all look
// alike to the caller. A leading zero does not rule a part out: 0100 passes as 100, while eleven
// digits ending in 1 do not pass as 1.
TEST_F(Settings, DottedDecimalAddresses) {
  const struct {
    const char* text;
    int want;
  } cases[] = {
      {"10.0.0.1", 1},          {"255.255.255.255", 1},   {"0.0.0.0", 1},        {"256.1.1.1", 0},
      {"1.2.3", 0},             {"1.2.3.4.5", 0},         {"1..2.3", 0},         {"1.2.3.4 ", 0},
      {"", 0},                  {".1.2.3", 0},            {"1.2.3.", 0},         {"a.b.c.d", 0},
      {"1.2.3.99999999999999", 0},  // a part far beyond 255, cut short at once
      {"0100.100.100.100", 1},  // sixteen characters, four parts
      {"0100.100.100.100x", 0},  // more than was examined is not an address
      {"00000000001.1.1.1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(isAddrDotDecimal(c.text), c.want) << '"' << c.text << '"';
  EXPECT_EQ(isAddrDotDecimal(nullptr), 0);
  EXPECT_EQ(isLocalAddr("/tmp/secSrvrSock"), 1);
  EXPECT_EQ(isLocalAddr("10.0.0.1"), 0);
  EXPECT_EQ(isLocalAddr(""), 0);
}

// The setters return 0 for success and 1 for failure, but isBlocking returns 0 both for a
// non-blocking socket and for one it cannot examine. Only the printed line tells those two apart,
// so the table checks the text along with the result.
TEST_F(Settings, SocketModeChangesAndTheirFailures) {
  int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(s, 0);
  EXPECT_EQ(isBlocking(s), 1);
  EXPECT_EQ(setNonBlocking(s), 0);
  // Asks the kernel for the flag directly, so that setNonBlocking and isBlocking cannot merely
  // agree with each other.
  EXPECT_NE(::fcntl(s, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(isBlocking(s), 0);
  EXPECT_EQ(setBlocking(s), 0);
  EXPECT_EQ(::fcntl(s, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(isBlocking(s), 1);
  ::close(s);
  s = 1000;  // a descriptor no test opens (the capture reuses the closed one)
  // The closed-descriptor rows below mean something only if this number really is closed, so the
  // test stops here when it is open.
  ASSERT_LT(::fcntl(s, F_GETFL), 0);

  const struct {
    const char* what;
    std::function<int()> call;
    int result;
    std::string said;
  } cases[] = {
      {"isBlocking(-1)", [] { return isBlocking(-1); }, 0, "secdtest:EROR:isBlocking: invalid sock -1\n"},
      {"setNonBlocking(-1)", [] { return setNonBlocking(-1); }, 1, "secdtest:EROR:setNonBlocking: invalid sock -1\n"},
      {"setBlocking(-1)", [] { return setBlocking(-1); }, 1, "secdtest:EROR:setBlocking: invalid sock -1\n"},
      {"a closed descriptor", [s] { return isBlocking(s); }, 0,
       "secdtest:EROR:isBlocking: fcntl() F_GETFL failed on sock " + std::to_string(s) + "\n"},
      {"set on a closed descriptor", [s] { return setBlocking(s); }, 1,
       "secdtest:EROR:setBlocking: fcntl() F_GETFL failed on sock " + std::to_string(s) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No row expects -2, so a call that never stored its result shows up as a mismatch.
    int r = -2;
    EXPECT_EQ(out([&] { r = c.call(); }), c.said);
    EXPECT_EQ(r, c.result);
  }
}

TEST_F(Settings, TheSwitchesOfTheClient) {
  // The two setters read their argument differently: sec_setDebug takes 2 as off, setPrintDebug
  // takes 2 as on.
  sec_setDebug(1);
  EXPECT_EQ(getPrintDebug(), 1);
  sec_setDebug(2);
  EXPECT_EQ(getPrintDebug(), 0) << "only 1 switches it on";
  setPrintDebug(2);
  EXPECT_EQ(getPrintDebug(), 1);
  sec_setVerbose(1);
  EXPECT_EQ(getPrintVerbose(), 1);
  // Leaves verbose printing off, which the missing hex dump at the end of this test depends on.
  sec_setVerbose(-1);
  EXPECT_EQ(getPrintVerbose(), 0);
  // Debug printing dumps each request and reply of an exchange.
  std::string header = kit::py("struct.pack(\">B3xIB3xII64s\", 0, 0, 0, 0, 0, b\"\")");
  // The format adds up to 1+3+4+1+3+4+4+64 = 84 bytes, the size in the "rcvd rep" line below. Its
  // type and id are zero until answering() copies them from the request. The script runs on the
  // peer's thread and holds its own copy of the header.
  Peer peer(root, [header](const std::string& req) { return std::vector<std::string>{answering(header, req)}; });
  setPrintDebug(1);
  std::string said = out([] { EXPECT_EQ(secReq_CTLdelete(), 0); });
  EXPECT_NE(said.find("BEGIN SEC REQ:\n   req-type     : 3 (CTL_DELETE)\n"), std::string::npos) << said;
  EXPECT_NE(said.find("secdtest:sendSecReq: sent req, 16 b\n"), std::string::npos) << said;
  EXPECT_NE(said.find("secdtest:recvSecRep: rcvd rep, 84 b\nBEGIN SEC REP:\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("REQ DUMP"), std::string::npos) << "the hex dump is verbose printing's";
}

TEST_F(Settings, TheClientSocketIsNamedAfterTheApplication) {
  const struct {
    std::string name, path;
  } cases[] = {
      {"quorcl", "/tmp/secClnt_quorcl"},
      {"", "/tmp/secClnt_pid_" + std::to_string(::getpid())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Drops a client socket that is still open before the name changes, so the set-up below has to
    // bind under the new name. The pid takes the name's place when the name is empty.
    secReq_cleanupClient();
    setProgName(c.name.c_str());
    std::string said = out([] { EXPECT_EQ(secReq_initClient(), 0); });
    EXPECT_TRUE(root.exists(c.path));
    EXPECT_NE(said.find("bound to <" + c.path + ">\n"), std::string::npos) << said;
    EXPECT_EQ(secReq_initClient(), 0) << "a second set-up is no failure";
    out([] { secReq_cleanupClient(); });
    EXPECT_FALSE(root.exists(c.path));
  }
}

TEST_F(Settings, NamesAndAddressesFromTheNetworkServices) {
  root.write("/etc/inetd/sim.conf",
             "host tftp.lab.example 10.0.0.5 10.0.0.6\n"
             "host 1abc 10.0.0.9\n"
             "host 123.456 10.0.0.8\n");
  // The host table is written before the spawn, and the "ready" line is awaited before the first
  // lookup, so no question reaches a server that is not serving yet.
  auto inetd = root.spawn({"inetd"});
  ASSERT_TRUE(inetd->line().starts_with("ready"));
  kit::QueueWatchdog dog("the inetd stand-in did not answer");
  const struct {
    const char* what;
    std::function<std::string()> call;
    // Failures come back as empty text. A name loses what stands before its first letter: "1abc"
    // becomes "abc", and "123.456", which has no letter, becomes "".
    std::string want;
  } cases[] = {
      {"first address of a name", [] { return std::string(ipFromDns("tftp.lab.example")); }, "10.0.0.5"},
      {"an unknown name", [] { return std::string(ipFromDns("nobody.example")); }, ""},
      {"no name", [] { return std::string(ipFromDns(nullptr)); }, ""},
      {"name of an address", [] { return std::string(dnsFromIp("10.0.0.6")); }, "tftp.lab.example"},
      {"a name starting with a digit", [] { return std::string(dnsFromIp("10.0.0.9")); }, "abc"},
      {"a name without a letter", [] { return std::string(dnsFromIp("10.0.0.8")); }, ""},
      {"an unknown address", [] { return std::string(dnsFromIp("10.9.9.9")); }, ""},
      {"not an address", [] { return std::string(dnsFromIp("ten")); }, ""},
      {"no address", [] { return std::string(dnsFromIp(nullptr)); }, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.want) << c.what;
}

}  // namespace
