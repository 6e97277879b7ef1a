// The secd stand-in as a real process in a phone root: its replies byte for byte to
// requests built by python3\"s struct module, its misbehaviour, the record of what it
// received, a changed configuration, and its start and end.
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <optional>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "conf.h"
#include "fixture.h"
#include "kit.h"

namespace {

using kit::hex;
using kit::py;

// A client socket of the test, bound in the root, talking to the stand-in.
class RawClient {
 public:
  // The socket is bound because replies go to the sender's address, and an unbound one has none. A
  // path left over from before would make bind fail, so it is unlinked first.
  explicit RawClient(const kit::Root& root) : root_(root) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a = addr("/tmp/secClnt_raw");
    ::unlink(a.sun_path);
    if (::bind(fd_, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << std::strerror(errno);
  }
  ~RawClient() { ::close(fd_); }
  void send(const std::string& bytes) const {
    struct sockaddr_un a = addr("/tmp/secSrvrSock");
    ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const struct sockaddr*>(&a), sizeof a),
              static_cast<ssize_t>(bytes.size()))
        << std::strerror(errno);
  }
  // The next datagram within the time; nothing when none came.
  std::optional<std::string> take(int ms = 3000) const {
    // Waiting in poll first keeps a missing reply from blocking the test in recv.
    struct pollfd p = {fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return std::nullopt;
    // Twice the 512 bytes that "short" allows, so an overlong reply shows up in the comparison
    // instead of being cut to fit.
    char buf[1024];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
  }

 private:
  // Maps a phone path to the host path under the root. The result has to fit sun_path together
  // with its terminator.
  struct sockaddr_un addr(const char* phonePath) const {
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", root_.host(phonePath).c_str());
    return a;
  }
  // Held by reference, so the root must outlive the client.
  const kit::Root& root_;
  int fd_ = -1;
};

// Python: a request header and a reply header.
std::string reqHdr(int type, unsigned id, int maxSec = 120) {
  // Yields Python source, not bytes; kit::py turns it into the datagram. ">" means big-endian
  // without alignment, so the three bytes after the type are spelled out as 3x, and the header
  // comes to 16 bytes.
  return "struct.pack(\">B3xIII\", " + std::to_string(type) + ", " + std::to_string(id) + ", 1234, " +
         std::to_string(maxSec) + ")";
}
// The reply header is 84 bytes: 20 of numbers and padding, then a text field of 64 that Python
// fills up with zeros. The defaults describe a success.
std::string repHdr(int type, unsigned id, int status = 0, int code = 0, int sub = 0, const std::string& text = "") {
  return "struct.pack(\">B3xIB3xII64s\", " + std::to_string(type) + ", " + std::to_string(id) + ", " +
         std::to_string(status) + ", " + std::to_string(code) + ", " + std::to_string(sub) + ", b\"" + text + "\")";
}

// Mixes names and numbers on purpose: 13 is VFY_FAILED. The "-" gives the item an empty name, and
// QMR-TFTP must come out as role 2.
const char kConf[] =
    "# a test phone\n"
    "lookup 10.20.0.5 SECURE\n"
    "lookup plain.lan NONSECURE\n"
    "verify fw.sgn VFY_SUCCESS\n"
    "verify * 13\n"
    "update UPDATED\n"
    "item 3 QMR-TFTP 10.1.1.1 - 1\n";

// Runs the daemon in a root of its own for each test. start must come before exchange, as there is
// no socket to send to until then. A failed ASSERT in these helpers ends only the helper, and the
// test body goes on.
class StandIn : public ::testing::Test {
 protected:
  void start(const std::string& conf = kConf) {
    // Written before the process is spawned, because secd exits when it cannot read its
    // configuration.
    root.write(secdsim::kConfPath, conf);
    secd = root.spawn({"secd"});
    bool ok = false;
    // The ready line is printed after the socket is bound, so a request sent from here on finds
    // it.
    std::string line = secd->line(5000, &ok);
    ASSERT_TRUE(ok) << "the stand-in did not start";
    ASSERT_EQ(line, "ready " + std::to_string(secd->pid()));
  }
  // Looks every 5 ms until the time is up. The daemon records a request before it replies, so the
  // wait matters mainly for requests that get no answer. The added newline makes the end of the
  // line count: a record that goes on after the wanted text does not match.
  bool logged(const std::string& line, int ms = 5000) const {
    for (int waited = 0; waited <= ms; waited += 5) {
      if (root.read(secdsim::kLogPath).find(line + "\n") != std::string::npos) return true;
      ::usleep(5000);
    }
    return false;
  }
  // Expects the replies in the given order, byte for byte. It does not look for further ones; a
  // surplus reply would be taken as the first of the next exchange.
  void exchange(const std::string& request, const std::vector<std::string>& replies) {
    client.send(py(request));
    for (const std::string& r : replies) {
      std::optional<std::string> got = client.take();
      ASSERT_TRUE(got) << "no reply";
      std::string want = py(r);
      EXPECT_EQ(*got, want) << "got:\n" << hex(*got) << "\nwanted:\n" << hex(want);
    }
  }

  // The order matters: members are destroyed from last to first, so the process and the client go
  // before the root they use.
  kit::Root root;
  RawClient client{root};
  std::unique_ptr<kit::Proc> secd;
};

TEST_F(StandIn, AnswersEachRequestTypeExactlyAndRecordsIt) {
  start();
  // The file exists so that its mode shows in the record as 0777; the case with /tmp/gone covers
  // the "-" for a file that is not there.
  root.write("/tmp/fw.sgn", "signed\n", 0777);
  const struct {
    const char* what;
    std::string request, reply, line;
  } cases[] = {
      {"known server", reqHdr(4, 77) + " + struct.pack(\">i64s\", 1, b\"10.20.0.5\")",
       repHdr(4, 77) + " + struct.pack(\">i64si\", 1, b\"10.20.0.5\", 9)",
       "LOOKUP_SRVR id 77 srvr 10.20.0.5 srvr_type 1 -> SECURE"},
      {"named server", reqHdr(4, 78) + " + struct.pack(\">i64s\", 2, b\"plain.lan\")",
       repHdr(4, 78) + " + struct.pack(\">i64si\", 2, b\"plain.lan\", 10)",
       "LOOKUP_SRVR id 78 srvr plain.lan srvr_type 2 -> NONSECURE"},
      {"unknown server", reqHdr(4, 79) + " + struct.pack(\">i64s\", 1, b\"10.9.9.9\")",
       repHdr(4, 79) + " + struct.pack(\">i64si\", 1, b\"10.9.9.9\", 11)",
       "LOOKUP_SRVR id 79 srvr 10.9.9.9 srvr_type 1 -> NOT_FOUND"},
      {"verify", reqHdr(5, 80) + " + struct.pack(\">128s128si\", b\"/tmp/fw.sgn\", b\"fw.sgn\", 0)",
       repHdr(5, 80) + " + struct.pack(\">128s128si\", b\"/tmp/fw.sgn\", b\"fw.sgn\", 12)",
       "VERIFY_FILE id 80 path /tmp/fw.sgn name fw.sgn encr 0 mode 0777 -> VFY_SUCCESS"},
      {"verify other", reqHdr(5, 81) + " + struct.pack(\">128s128si\", b\"/tmp/gone\", b\"x y\", 1)",
       repHdr(5, 81) + " + struct.pack(\">128s128si\", b\"/tmp/gone\", b\"x y\", 13)",
       "VERIFY_FILE id 81 path /tmp/gone name x\\x20y encr 1 mode - -> VFY_FAILED"},
      {"update", reqHdr(2, 82, 0), repHdr(2, 82) + " + struct.pack(\">i\", 8)", "CTL_UPDATE id 82 -> UPDATED"},
      {"delete", reqHdr(3, 83), repHdr(3, 83), "CTL_DELETE id 83 -> OK"},
      {"item", reqHdr(10, 84) + " + struct.pack(\">i\", 3)",
       repHdr(10, 84) + " + struct.pack(\">iii32s64si\", 3, 1, 2, b\"10.1.1.1\", b\"\", 1)",
       "CTL_ITEM id 84 index 3 -> item"},
      {"no item", reqHdr(10, 85) + " + struct.pack(\">i\", 4)",
       repHdr(10, 85) + " + struct.pack(\">iii32s64si\", 4, 0, 0, b\"\", b\"\", 0)", "CTL_ITEM id 85 index 4 -> no item"},
      {"unsupported type", reqHdr(17, 86) + " + struct.pack(\">i\", 8)",
       repHdr(17, 86, 1, 1, 11, "unsupported req"), "RAND_BYTES id 86 -> unsupported"},
      {"short body", reqHdr(4, 87) + " + b\"10.\"", repHdr(4, 87, 1, 1, 4, "bad req size"),
       "LOOKUP_SRVR id 87 -> bad size"},
  };
  // One daemon serves all the cases, and each has an id of its own, from 77 to 87, so a record
  // cannot be mistaken for that of another case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exchange(c.request, {c.reply});
    EXPECT_TRUE(logged(c.line)) << root.read(secdsim::kLogPath);
  }
  // Less than a header gets no answer at all: there is no id to answer.
  client.send("tiny");
  // Waiting for the record first shows that the datagram was handled, so the 200 ms below need
  // only cover a reply sent right after it.
  EXPECT_TRUE(logged("short request size 4"));
  EXPECT_FALSE(client.take(200));
}

// Gives five request types one oddity each in a single configuration, which also shows that the
// settings of one type do not leak into another.
TEST_F(StandIn, MisbehavesAsConfiguredPerRequestType) {
  start(std::string(kConf) +
        "silent CTL_UPDATE\n"
        "short LOOKUP_SRVR 83\n"
        "wrongid CTL_ITEM 2\n"
        "failed 3 7 1 no trust list\n"
        "rewrite decrypted content\n");
  root.write("/tmp/fw.enc.sgn", "ciphertext\n", 0640);
  // Kept for its inode number, which tells rewriting in place from replacing the file.
  struct stat before;
  ASSERT_EQ(::stat(root.host("/tmp/fw.enc.sgn").c_str(), &before), 0);

  // The header alone takes 84 bytes, so a reply cut to 83 is one byte too short even for that.
  exchange(reqHdr(4, 90) + " + struct.pack(\">i64s\", 1, b\"10.20.0.5\")",
           {"(" + repHdr(4, 90) + " + struct.pack(\">i64si\", 1, b\"10.20.0.5\", 9))[:83]"});
  // Two full answers with bit 31 set in the id come first, then the one with the id that was asked
  // for.
  exchange(reqHdr(10, 91) + " + struct.pack(\">i\", 3)",
           {repHdr(10, 91 | 0x80000000u) + " + struct.pack(\">iii32s64si\", 3, 1, 2, b\"10.1.1.1\", b\"\", 1)",
            repHdr(10, 91 | 0x80000000u) + " + struct.pack(\">iii32s64si\", 3, 1, 2, b\"10.1.1.1\", b\"\", 1)",
            repHdr(10, 91) + " + struct.pack(\">iii32s64si\", 3, 1, 2, b\"10.1.1.1\", b\"\", 1)"});
  exchange(reqHdr(3, 92), {repHdr(3, 92, 1, 7, 1, "no trust list")});
  // The verdict 13 comes from the "verify *" line. The reply says nothing of the rewriting, which
  // is checked in the record and in the file below.
  exchange(reqHdr(5, 93) + " + struct.pack(\">128s128si\", b\"/tmp/fw.enc.sgn\", b\"fw.enc.sgn\", 1)",
           {repHdr(5, 93) + " + struct.pack(\">128s128si\", b\"/tmp/fw.enc.sgn\", b\"fw.enc.sgn\", 13)"});
  // Sent without exchange, which would check nothing when given an empty list of replies.
  client.send(py(reqHdr(2, 94, 0)));
  EXPECT_FALSE(client.take(300)) << "a silent type was answered";

  EXPECT_TRUE(logged("LOOKUP_SRVR id 90 srvr 10.20.0.5 srvr_type 1 -> short 83"));
  EXPECT_TRUE(logged("CTL_ITEM id 91 index 3 -> wrongid 2 then item"));
  EXPECT_TRUE(logged("CTL_DELETE id 92 -> failed 7 1"));
  // The mode is the 0640 the file was created with, and "rewritten" stands among the request's
  // fields, ahead of the verdict.
  EXPECT_TRUE(logged("VERIFY_FILE id 93 path /tmp/fw.enc.sgn name fw.enc.sgn encr 1 mode 0640 rewritten -> VFY_FAILED"));
  EXPECT_TRUE(logged("CTL_UPDATE id 94 -> silent"));
  // Rewritten in place: the same file, with the new content.
  struct stat after;
  ASSERT_EQ(::stat(root.host("/tmp/fw.enc.sgn").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(root.read("/tmp/fw.enc.sgn"), "decrypted content\n");
}

TEST_F(StandIn, TakesAChangedConfigurationAndEndsOnSignal23) {
  start();
  exchange(reqHdr(2, 1, 0), {repHdr(2, 1) + " + struct.pack(\">i\", 8)"});
  root.write("/etc/secd/sim.conf.new", "update OK_INITIAL\n");
  // Renaming swaps the file in one step, so the daemon, which looks every 200 ms, cannot read a
  // half-written configuration.
  ASSERT_EQ(std::rename(root.host("/etc/secd/sim.conf.new").c_str(), root.host(secdsim::kConfPath).c_str()), 0);
  bool ok = false;
  // Printed once the new configuration is in use, so the next request must get the new verdict, 6
  // for OK_INITIAL instead of 8.
  EXPECT_EQ(secd->line(5000, &ok), "reload 1");
  exchange(reqHdr(2, 2, 0), {repHdr(2, 2) + " + struct.pack(\">i\", 6)"});

  // A broken file is not taken: the last good configuration keeps answering.
  root.write("/etc/secd/sim.conf.new", "update SOMETIMES\n");
  ASSERT_EQ(std::rename(root.host("/etc/secd/sim.conf.new").c_str(), root.host(secdsim::kConfPath).c_str()), 0);
  ::usleep(600 * 1000);
  // The pause before this spans about three looks at the file, time enough for the broken one to
  // have been read and refused.
  exchange(reqHdr(2, 3, 0), {repHdr(2, 3) + " + struct.pack(\">i\", 6)"});
  EXPECT_EQ(root.read(secdsim::kLogPath).find("reload 2"), std::string::npos);

  secd->kill(SIGTERM);
  // Status 0 tells an orderly end from death by the signal; the same path through quit removes the
  // socket.
  EXPECT_EQ(secd->wait(), 0);
  EXPECT_FALSE(root.exists("/tmp/secSrvrSock")) << "the socket stayed behind";
}

TEST_F(StandIn, AClientThatDoesNotReadNeverHoldsItUp) {
  // Eleven replies to each request, and a client that takes none: its queue fills, and
  // the stand-in must go on serving (and end on signal 23) rather than wait on it.
  start(std::string(kConf) + "wrongid CTL_UPDATE 10\n");
  FILE* f = std::fopen("/proc/sys/net/unix/max_dgram_qlen", "re");
  int limit = 10;
  if (f != nullptr) {
    if (std::fscanf(f, "%d", &limit) != 1) limit = 10;
    std::fclose(f);
  }
  for (int i = 1; i <= limit / 11 + 2; ++i) client.send(py(reqHdr(2, static_cast<unsigned>(i), 0)));
  client.send(py(reqHdr(3, 999)));
  EXPECT_TRUE(logged("CTL_DELETE id 999 -> OK")) << root.read(secdsim::kLogPath);
  EXPECT_NE(root.read(secdsim::kLogPath).find("reply failed: " + std::string(std::strerror(EAGAIN))), std::string::npos);
  secd->kill(SIGTERM);
  EXPECT_EQ(secd->wait(3000), 0);
}

// movrik's reload signal must not end it: it loads its trace values again, and the
// request category it switches on shows each request in the trace log.
TEST_F(StandIn, ReloadsItsTraceValuesOnTheTraceSignal) {
  start();
  exchange(reqHdr(2, 1, 0), {repHdr(2, 1) + " + struct.pack(\">i\", 8)"});
  // The category is off at first. Without this check the line found later would not prove that
  // movrik switched it on.
  EXPECT_EQ(root.read("/var/log/trace.log").find("secd: CTL_UPDATE"), std::string::npos);
  // 0x80 is bit 7, the category under which secd records its requests.
  kit::Result r = root.run({"movrik", "-p", "secd", "-t", "0x80", "-b", "LOG_DEBUG"});
  ASSERT_EQ(r.status, 0) << r.err;
  bool ok = false;
  // The first reload, with status 0. Reading this line also makes sure the new values are loaded
  // before the next request goes out.
  EXPECT_EQ(secd->line(5000, &ok), "trace 1 0");
  exchange(reqHdr(2, 2, 0), {repHdr(2, 2) + " + struct.pack(\">i\", 8)"});
  EXPECT_NE(root.read("/var/log/trace.log").find(" 0x00000080 secd: CTL_UPDATE id 2 -> UPDATED\n"),
            std::string::npos)
      << root.read("/var/log/trace.log");
  int st;
  // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has ended.
  EXPECT_EQ(::waitpid(secd->pid(), &st, WNOHANG), 0) << "the trace signal ended the stand-in";
}

TEST_F(StandIn, StartsOnlyOnAGoodConfiguration) {
  root.remove(secdsim::kConfPath);
  kit::Result r = root.run({"secd"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "secd: /etc/secd/sim.conf: " + std::string(std::strerror(ENOENT)) + "\n");

  root.write(secdsim::kConfPath, "update OK\n\nlookup 10.0.0.1\n");
  r = root.run({"secd"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "secd: /etc/secd/sim.conf: line 3: lookup takes a server and a verdict\n");

  // The bad configuration is still in place, but arguments are checked before the file is read, so
  // the usage text comes out.
  r = root.run({"secd", "-x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "usage: secd\n");
}

// Calls parseConf directly, without a process. Several cases sit just past a limit: a size of 513,
// a count of 0 and texts of 65 characters.
TEST(StandInConf, RefusesWhatItCannotAnswer) {
  const struct {
    std::string line;
    std::string why;
  } cases[] = {
      {"answer 10.0.0.1 SECURE", "unknown keyword \"answer\""},
      {"lookup 10.0.0.1 VFY_SUCCESS", "bad verdict \"VFY_SUCCESS\""},
      {"verify a.sgn SECURE", "bad verdict \"SECURE\""},
      {"update UPDATED now", "update takes a result"},
      {"item 1 BOSS 10.0.0.1 - 0", "bad role \"BOSS\""},
      {"item 1 TFTP 10.0.0.1 " + std::string(65, 'n') + " 0", "item name is longer than 64 characters"},
      {"item 1 TFTP 10.0.0.1", "item takes an index, a role, an address, a name and a certificate flag"},
      {"silent NO_SUCH_TYPE", "bad request type \"NO_SUCH_TYPE\""},
      {"short LOOKUP_SRVR 513", "short takes a request type and a size of 0 to 512"},
      {"wrongid CTL_ITEM 0", "wrongid takes a request type and a count of 1 to 10"},
      {"failed CTL_DELETE 7", "failed takes a request type, a category, a sub-error and a text"},
      {"failed CTL_DELETE 7 1 " + std::string(65, 't'), "failed text is longer than 64 characters"},
      {"rewrite", "rewrite takes a text"},
  };
  for (const auto& c : cases) {
    secdsim::Conf conf;
    // A marker value set beforehand: if parseConf wrote to its output despite the bad line, the 77
    // would be lost.
    conf.update = 77;
    std::string error;
    EXPECT_FALSE(secdsim::parseConf("# first\n" + c.line + "\n", &conf, &error)) << c.line;
    EXPECT_EQ(error, "line 2: " + c.why);
    EXPECT_EQ(conf.update, 77) << "a refused file changed the configuration";
  }
}

}  // namespace
