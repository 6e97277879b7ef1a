// The operations against the secd stand-in as a real process: its verdicts, its
// misbehaviour through the client's failure paths, and the verified file's mode, which
// the stand-in sees while it works and which is put back on every path.
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "secd/secd_reqApi.h"
#include "secd_testkit.h"

namespace {

using namespace secd;
using namespace secdtest;

const char kConf[] =
    "lookup 10.20.0.5 SECURE\n"
    "lookup 10.20.0.6 NONSECURE\n"
    "verify fw.sgn VFY_SUCCESS\n"
    "verify fw.encr.sgn VFY_DECR_SUCCESS\n"
    "verify bad.encr.sgn DECR_FAILED\n"
    "verify fw.Encr.sgn PKEY_MISMATCH\n"
    "verify * VFY_FAILED\n"
    "update UPDATED\n"
    "item 3 TFTP 10.20.0.5 tftp.phone.lan 1\n";

class StandIn : public ClientTest {
 protected:
  // Permission bits of the file, or 01000000 when stat fails. That value lies above the 07777
  // mask, so it can equal no real mode and a vanished file fails the comparison.
  unsigned mode(const char* phonePath) const {
    struct stat st;
    return ::stat(root.host(phonePath).c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000;
  }
  // The stand-in's record lines of verify requests that saw the file open to it.
  int requestsLogged() const {
    // The record is read afresh on each call and counted from its beginning, so the result is a
    // running total over the whole test. Stepping by one past each hit keeps the search from
    // finding the same text again.
    std::string log = root.read("/var/log/secd.log");
    int n = 0;
    for (size_t at = 0; (at = log.find("mode 0777", at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

// secReq_VerifyFile folds the daemon's verdicts into two: VFY_DECR_SUCCESS becomes VFY_SUCCESS,
// while DECR_FAILED and PKEY_MISMATCH become VFY_FAILED. secReq_Auth_N_Decr hands the verdict on
// unchanged. An item request returns 0 even when the index holds no item, so 0 only says that the
// exchange worked.
TEST_F(StandIn, VerdictsComeBackAsTheOperationsResults) {
  startSecd(kConf);
  root.write("/tmp/fw", "firmware\n", 0640);
  // Neither outcome leaves 99 behind: a failed verification sets -1 and a successful one 0.
  int hdrLen = 99;
  CTLItem item;
  const struct {
    const char* what;
    std::function<int()> call;
    int result;
    std::string logged;
  } cases[] = {
      {"secure server", [] { return secReq_LookupSrvr("10.20.0.5", 1); }, SECURE, "srvr 10.20.0.5 srvr_type 1 -> SECURE"},
      {"non-secure server", [] { return secReq_LookupSrvr("10.20.0.6", 2); }, NONSECURE,
       "srvr 10.20.0.6 srvr_type 2 -> NONSECURE"},
      {"unknown server", [] { return secReq_LookupSrvr("10.9.9.9", 1); }, NOT_FOUND, "srvr 10.9.9.9 srvr_type 1 -> NOT_FOUND"},
      {"update", [] { return secReq_CTLupdate(); }, UPD_UPDATED, "-> UPDATED"},
      {"delete", [] { return secReq_CTLdelete(); }, 0, "CTL_DELETE id"},
      {"an item", [&] { return secReq_getCTLItem(3, &item); }, 0, "index 3 -> item"},
      {"the first index", [&] { return secReq_getCTLItem(0, &item); }, 0, "index 0 -> no item"},
      {"the last index", [&] { return secReq_getCTLItem(100, &item); }, 0, "index 100 -> no item"},
      {"signed", [&] { return secReq_VerifyFile("/tmp/fw", "fw.sgn", &hdrLen); }, VFY_SUCCESS,
       "name fw.sgn encr 0 mode 0777 -> VFY_SUCCESS"},
      {"decrypted", [&] { return secReq_VerifyFile("/tmp/fw", "fw.encr.sgn", &hdrLen); }, VFY_SUCCESS,
       "name fw.encr.sgn encr 1 mode 0777 -> VFY_DECR_SUCCESS"},
      {"decryption failed", [&] { return secReq_VerifyFile("/tmp/fw", "bad.encr.sgn", &hdrLen); }, VFY_FAILED,
       "name bad.encr.sgn encr 1 mode 0777 -> DECR_FAILED"},
      {"mixed case asks no decryption", [&] { return secReq_VerifyFile("/tmp/fw", "fw.Encr.sgn", &hdrLen); },
       VFY_FAILED, "name fw.Encr.sgn encr 0 mode 0777 -> PKEY_MISMATCH"},
      {"the daemon's own verdict", [] { return secReq_Auth_N_Decr("/tmp/fw", "fw.Encr.sgn", 0); }, PKEY_MISMATCH,
       "name fw.Encr.sgn encr 0 mode 0777 -> PKEY_MISMATCH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.result);
    EXPECT_TRUE(logged(c.logged)) << root.read("/var/log/secd.log");
    EXPECT_EQ(mode("/tmp/fw"), 0640u);
  }
  // The last row that passed hdrLen was the mixed-case one, which failed, hence -1. The successful
  // call further down turns it into 0.
  EXPECT_EQ(hdrLen, -1);
  // Asks for index 3 again because the rows for 0 and 100 used the same record after it.
  ASSERT_EQ(secReq_getCTLItem(3, &item), 0);
  EXPECT_EQ(item.hasItem, 1);
  EXPECT_EQ(item.itemRole, 3);
  EXPECT_STREQ(item.ipAddr, "10.20.0.5");
  EXPECT_STREQ(item.dnsName, "tftp.phone.lan");
  EXPECT_EQ(item.hasCert, 1);
  ASSERT_EQ(secReq_VerifyFile("/tmp/fw", "fw.sgn", &hdrLen), VFY_SUCCESS);
  EXPECT_EQ(hdrLen, 0);
}

TEST_F(StandIn, MisbehaviourReachesTheCallerAsTheClientsFailures) {
  CTLItem item;
  struct Case {
    const char* what;
    std::string conf;
    std::function<int()> call;
    int result;
    uint32_t code, sub;
    std::string text;
    bool counted = false;  // the wait only counts its time
  };
  auto lookup = [] { return secReq_LookupSrvr("10.20.0.5", 1); };
  // The short replies sit on either side of the 84-byte header: 83 lacks its last byte, 100 holds
  // it but not the whole verdict. Three wrong ids are skipped and a fourth ends the wait. The
  // successful row follows one that left error 1/5, so it also shows that the record is empty
  // after a good exchange. The last text is sent with 64 characters and kept with 63.
  const Case cases[] = {
      {"silence: not found after 122 s", "silent LOOKUP_SRVR\n", lookup, NOT_FOUND, 1, 7, "req to secd timeout", true},
      {"a reply shorter than a header", "short LOOKUP_SRVR 83\n", lookup, NOT_FOUND, 1, 5, "bad reply size"},
      {"a header without its verdict", "short LOOKUP_SRVR 100\n", lookup, NOT_FOUND, 1, 5, "bad reply size"},
      {"three wrong ids, then the answer", "wrongid LOOKUP_SRVR 3\n", lookup, SECURE, 0, 0, ""},
      {"four wrong ids", "wrongid LOOKUP_SRVR 4\n", lookup, NOT_FOUND, 1, 6, "wrong reply"},
      {"a failed lookup", "failed LOOKUP_SRVR 3 6 server not in trust list\n", lookup, NOT_FOUND, 3, 6,
       "server not in trust list"},
      {"a failed update", "failed CTL_UPDATE 7 4 corrupt\n", [] { return secReq_CTLupdate(); }, 1, 7, 4, "corrupt"},
      {"a failed delete", "failed CTL_DELETE 7 2 busy\n", [] { return secReq_CTLdelete(); }, 1, 7, 2, "busy"},
      {"a failed item", "failed CTL_ITEM 7 1 " + std::string(64, 'x') + "\n", [&] { return secReq_getCTLItem(3, &item); },
       1, 7, 1, std::string(63, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startSecd(std::string(kConf) + c.conf);
    secReq_cleanupClient();  // replies still on their way belong to the last case
    secReq_setSleep(c.counted ? countingSleep : nullptr);
    // The count accumulates over calls, so each row starts from zero; 122 s is then exactly 122000
    // ms.
    slept = 0;
    int r = -1;
    out([&] { r = c.call(); });
    EXPECT_EQ(r, c.result);
    expectLastError(c.code, c.sub, c.text);
    if (c.counted) {
      EXPECT_EQ(slept, 122000);
    }
  }
  EXPECT_EQ(item.itemRole, -1) << "a failed item request leaves the record as it was preset";
}

TEST_F(StandIn, TheFileIsOpenToTheDaemonOnlyDuringTheExchange) {
  root.write("/tmp/load.sgn", "signed load\n", 0640);
  struct stat before;
  ASSERT_EQ(::stat(root.host("/tmp/load.sgn").c_str(), &before), 0);
  struct Case {
    const char* what;
    std::string conf;  // empty: no daemon
    int result;
    bool counted = false;
  };
  const Case cases[] = {
      {"a verdict", "verify * VFY_SUCCESS\n", VFY_SUCCESS},
      {"rewritten in place by the daemon", "verify * VFY_DECR_SUCCESS\nrewrite plain load\n", VFY_DECR_SUCCESS},
      {"no answer", "silent VERIFY_FILE\n", 1, true},
      {"a failed answer", "failed VERIFY_FILE 8 15 signature failed\n", 1},
      {"a short answer", "short VERIFY_FILE 300\n", 1},
      {"wrong ids only", "wrongid VERIFY_FILE 4\nsilent VERIFY_FILE\n", 1},
      {"no daemon", "", 1, true},
  };
  int asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.conf.empty()) {
      secd->kill(SIGTERM);
      secd->wait();
    } else {
      startSecd(c.conf);
    }
    secReq_cleanupClient();
    secReq_setSleep(c.counted ? countingSleep : nullptr);
    // A wait that only counts would be over before the daemon looked at the file: the
    // first of its sleeps lasts until the daemon has.
    bool looked = c.conf.empty();
    // Runs inside the client's call, from countingSleep. In the "no answer" row asked is 2, so the
    // first sleep holds until the record shows a third request, and later sleeps pass straight
    // through. With no daemon, looked starts out true and nothing waits.
    onSleep = [&](int64_t) {
      for (int waited = 0; !looked && waited < 5000; waited += 5) {
        looked = requestsLogged() > asked;
        if (!looked) ::usleep(5000);
      }
    };
    int r = -1;
    out([&] { r = secReq_Auth_N_Decr("/tmp/load.sgn", "load.encr.sgn", 1); });
    // The callback refers to looked, which ends with this pass of the loop, so it must be removed
    // before then.
    onSleep = nullptr;
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(mode("/tmp/load.sgn"), 0640u) << "the mode was not put back";
    if (!c.conf.empty()) {
      ++asked;
      EXPECT_TRUE(logged("path /tmp/load.sgn name load.encr.sgn encr 1 mode 0777")) << root.read("/var/log/secd.log");
      // One record per row: after wrong ids, a short reply or silence the client has not sent the
      // request again.
      EXPECT_EQ(requestsLogged(), asked);
    }
  }
  std::string log = root.read("/var/log/secd.log");
  EXPECT_EQ(requestsLogged(), asked) << log;
  EXPECT_EQ(log.find("mode 0640"), std::string::npos) << "the daemon saw the file closed";
  struct stat after;
  ASSERT_EQ(::stat(root.host("/tmp/load.sgn").c_str(), &after), 0);
  // The same inode shows that the daemon's rewrite went into the existing file and did not replace
  // it. The content comes from the second row and must outlast the failing rows after it.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(root.read("/tmp/load.sgn"), "plain load\n");
}

TEST_F(StandIn, AnOwnerHasAFileVerifiedWhateverItsMode) {
  // The owner may open up a file it can neither read nor write, so the daemon gets it.
  startSecd("verify * VFY_SUCCESS\n");
  ASSERT_EQ(::chmod(root.host("/").c_str(), 0755), 0);
  const std::string file = root.host("/tmp/own.sgn");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const gid_t none[] = {65534};
    if (::setgroups(1, none) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(101);
    int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, "x\n", 2) != 2 || ::fchmod(fd, 0) != 0 || ::close(fd) != 0) ::_exit(102);
    sec_setAppName("secdowner");
    int r = secReq_Auth_N_Decr("/tmp/own.sgn", "own.sgn", 0);
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || (st.st_mode & 07777) != 0) ::_exit(103);
    secReq_cleanupClient();
    ::_exit(r);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), VFY_SUCCESS) << "101 setuid, 102 the file, 103 its mode not put back";
  EXPECT_TRUE(logged("name own.sgn encr 0 mode 0777")) << root.read("/var/log/secd.log");
}

}  // namespace
