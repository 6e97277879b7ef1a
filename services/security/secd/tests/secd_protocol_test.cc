// The request protocol against a daemon socket of the test's own: the bytes each
// operation sends and how it reads the reply (both built by python3's struct module),
// the request id, the local failures and their records, the waits and their limits.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "fixture.h"
#include "secd/secd_reqApi.h"
#include "secd_testkit.h"

namespace {

using namespace secd;
using namespace secdtest;
using kit::hex;
using kit::py;

// Python: the header every request of this process carries.
std::string reqHdr(int type, uint32_t id, int maxSec) {
  // The header's pid field is 32 bits wide but holds the pid cut to a signed 16-bit value, so pid
  // 40000 is expected as -25536.
  int pid16 = static_cast<int16_t>(::getpid());
  // Big-endian without implicit padding: type at byte 0, three zero bytes, id at 4, pid at 8 and
  // time limit at 12. That makes 16 bytes, the reqLen used below for a request without a body.
  return "struct.pack(\">B3xIiI\", " + std::to_string(type) + ", " + std::to_string(id) + ", " +
         std::to_string(pid16) + ", " + std::to_string(maxSec) + ")";
}

// Python: a reply header; its type and id are the request's (answering()).
std::string repHdr(int status = 0, int code = 0, int sub = 0, const std::string& text = "") {
  // Status is at byte 8, code at 12, subcode at 16 and the text at 20, filled with zeros to 64
  // bytes. The header is thus 84 bytes long and the operation's own record starts at byte 84.
  return "struct.pack(\">B3xIB3xII64s\", 0, 0, " + std::to_string(status) + ", " + std::to_string(code) + ", " +
         std::to_string(sub) + ", b\"" + text + "\")";
}

Peer::Script answerWith(const std::vector<std::string>& replies) {
  // The replies are captured by value because the script runs after the caller's list is gone.
  // Every request gets the whole list, in order.
  return [replies](const std::string& req) {
    std::vector<std::string> out;
    for (const std::string& r : replies) out.push_back(answering(r, req));
    return out;
  };
}

class Protocol : public ClientTest {};

TEST_F(Protocol, EachOperationSendsItsRecordAndReadsItsReply) {
  root.write("/tmp/f.sgn", "signed\n", 0640);
  // 128 characters fill the name field to its last byte, leaving no room for a terminator. The
  // path created next does the same: 5 for "/tmp/" plus 123.
  std::string longName(128, 'p');
  root.write("/tmp/" + std::string(123, 'p'), "x", 0600);
  CTLItem item;
  // Neither expected value is 99, so a verify call that fails to set the header length is noticed.
  int hdrLen = 99;
  struct Case {
    const char* what;
    // The calls are stored and not run here, since each one needs its peer listening first.
    std::function<int()> call;
    int type, maxSec;
    std::string body;   // python: the request after its header
    std::string reply;  // python: the whole reply
    // Mostly this is the last word of the reply, but not for every operation: the item calls
    // return 0 and fill the record, and secReq_VerifyFile turns verdict 14 into 12 with header
    // length 0, and 17 into 13 with length -1.
    int result;
    std::function<void()> check = nullptr;
  };
  // Only the trust list update is sent with limit 0. The two verify rows show that the encryption
  // flag follows from the file name and that case matters: "load.encr.sgn" sends 1,
  // "load.Encr.sgn" sends 0.
  const Case cases[] = {
      {"trust list update", [] { return secReq_CTLupdate(); }, 2, 0, "b\"\"", repHdr() + " + struct.pack(\">i\", 8)", 8},
      {"trust list delete", [] { return secReq_CTLdelete(); }, 3, 120, "b\"\"", repHdr(), 0},
      {"server lookup", [] { return secReq_LookupSrvr("10.20.0.5", 1); }, 4, 120,
       "struct.pack(\">i64s\", 1, b\"10.20.0.5\")", repHdr() + " + struct.pack(\">i64si\", 1, b\"10.20.0.5\", 9)", 9},
      {"a server name that fills its field", [] { return secReq_LookupSrvr(std::string(64, 'a').c_str(), 3); }, 4,
       120, "struct.pack(\">i64s\", 3, b\"a\" * 64)", repHdr() + " + struct.pack(\">i64si\", 3, b\"\", 10)", 10},
      {"trust list item", [&] { return secReq_getCTLItem(7, &item); }, 10, 120, "struct.pack(\">i\", 7)",
       repHdr() + " + struct.pack(\">iii32s64si\", 7, 1, 3, b\"10.1.1.1\", b\"tftp.lan\", 1)", 0},
      {"first item", [&] { return secReq_getCTLItem(0, &item); }, 10, 120, "struct.pack(\">i\", 0)",
       repHdr() + " + struct.pack(\">iii32s64si\", 0, 0, 0, b\"\", b\"\", 0)", 0},
      {"last item", [&] { return secReq_getCTLItem(100, &item); }, 10, 120, "struct.pack(\">i\", 100)",
       repHdr() + " + struct.pack(\">iii32s64si\", 100, 0, 0, b\"\", b\"\", 0)", 0},
      {"verify and decrypt", [] { return secReq_Auth_N_Decr("/tmp/f.sgn", "f.enc.sgn", 1); }, 5, 120,
       "struct.pack(\">128s128si\", b\"/tmp/f.sgn\", b\"f.enc.sgn\", 1)",
       repHdr() + " + struct.pack(\">128s128si\", b\"/tmp/f.sgn\", b\"f.enc.sgn\", 14)", 14},
      {"is_encr other than 1", [] { return secReq_Auth_N_Decr("/tmp/f.sgn", "f.sgn", 2); }, 5, 120,
       "struct.pack(\">128s128si\", b\"/tmp/f.sgn\", b\"f.sgn\", 0)",
       repHdr() + " + struct.pack(\">128s128si\", b\"\", b\"\", 12)", 12},
      {"a path that fills its field", [&] { return secReq_Auth_N_Decr(("/tmp/" + std::string(123, 'p')).c_str(),
                                                                         longName.c_str(), 0); },
       5, 120, "struct.pack(\">128s128si\", b\"/tmp/\" + b\"p\" * 123, b\"p\" * 128, 0)",
       repHdr() + " + struct.pack(\">128s128si\", b\"\", b\"\", 13)", 13},
      {"verify an encrypted name", [&] { return secReq_VerifyFile("/tmp/f.sgn", "load.encr.sgn", &hdrLen); }, 5, 120,
       "struct.pack(\">128s128si\", b\"/tmp/f.sgn\", b\"load.encr.sgn\", 1)",
       repHdr() + " + struct.pack(\">128s128si\", b\"\", b\"\", 14)", 12, [&] { EXPECT_EQ(hdrLen, 0); }},
      {"verify a mixed-case name", [&] { return secReq_VerifyFile("/tmp/f.sgn", "load.Encr.sgn", &hdrLen); }, 5, 120,
       "struct.pack(\">128s128si\", b\"/tmp/f.sgn\", b\"load.Encr.sgn\", 0)",
       repHdr() + " + struct.pack(\">128s128si\", b\"\", b\"\", 17)", 13, [&] { EXPECT_EQ(hdrLen, -1); }},
  };
  // Zero can stand for "no request seen yet" because sequence numbers start at 1.
  uint32_t lastSeq = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new peer for each case makes the count below cover this call alone, so a second send would
    // show as 2.
    Peer peer(root, answerWith({py(c.reply)}));
    EXPECT_EQ(c.call(), c.result);
    ASSERT_EQ(peer.count(), 1u);
    std::string got = peer.requests()[0];
    // The id holds the low 16 bits of the pid above a 14-bit sequence number: pid 1234 with
    // sequence 5 gives 1234 * 16384 + 5 = 20217861.
    uint32_t id = word(got, 4);
    EXPECT_EQ(id >> 14, static_cast<uint32_t>(::getpid()) & 0xFFFF);
    if (lastSeq != 0) {
      EXPECT_EQ(id & 0x3FFF, lastSeq + 1);
    }
    lastSeq = id & 0x3FFF;
    // The id is taken from the request itself, having been checked above. Every other byte,
    // padding included, is built independently and compared.
    std::string want = py(reqHdr(c.type, id, c.maxSec) + " + " + c.body);
    EXPECT_EQ(got, want) << "sent:\n" << hex(got) << "\nwanted:\n" << hex(want);
    expectLastError(0, 0, "");
    if (c.check) c.check();
  }
  // The mode is looked at only after the whole table, when the file has been through several
  // verify calls.
  struct stat st;
  ASSERT_EQ(::stat(root.host("/tmp/f.sgn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the mode was not put back";
}

TEST_F(Protocol, TheItemReplyFillsTheCallersRecord) {
  // The DNS name fills its 64-byte field, so it arrives without a terminator.
  Peer peer(root, answerWith({py(repHdr() + " + struct.pack(\">iii32s64si\", 7, 1, 3, b\"10.1.1.1\", b\"d\" * 64, 1)")}));
  CTLItem item;
  ASSERT_EQ(secReq_getCTLItem(7, &item), 0);
  EXPECT_EQ(item.index, 7);
  EXPECT_EQ(item.hasItem, 1);
  EXPECT_EQ(item.itemRole, 3);
  EXPECT_STREQ(item.ipAddr, "10.1.1.1");
  // All 64 characters must arrive and the string must end there, so the caller's record has to
  // supply the terminator itself.
  EXPECT_EQ(std::string(item.dnsName), std::string(64, 'd'));
  EXPECT_EQ(item.hasCert, 1);
}

TEST_F(Protocol, SequenceNumbersRunFrom1To9999AndThenFrom1Again) {
  Peer peer(root);
  SecClntReq* req = getSecReq();
  ASSERT_NE(req, nullptr);
  const int sends = 10000;
  // The sends outrun the test's daemon: a full queue is retried once it took one more.
  secReq_setSleep(countingSleep);
  onSleep = [&peer, had = size_t{0}](int64_t) mutable {
    for (int waited = 0; peer.count() == had && waited < 5000; ++waited) ::usleep(1000);
    had = peer.count();
  };
  for (int i = 0; i < sends; ++i) {
    req->reqLen = 16;
    ASSERT_EQ(sendSecReq(req, 2, 0), 0);
  }
  freeSecReq(req);
  for (int waited = 0; peer.count() < static_cast<size_t>(sends) && waited < 5000; waited += 5) ::usleep(5000);
  std::vector<std::string> got = peer.requests();
  ASSERT_EQ(got.size(), static_cast<size_t>(sends));
  bool wrapped = false;
  for (size_t i = 1; i < got.size(); ++i) {
    uint32_t prev = word(got[i - 1], 4) & 0x3FFF, seq = word(got[i], 4) & 0x3FFF;
    ASSERT_EQ(word(got[i], 4) >> 14, static_cast<uint32_t>(::getpid()) & 0xFFFF);
    ASSERT_EQ(seq, prev == 9999 ? 1 : prev + 1) << "after " << prev;
    ASSERT_GE(seq, 1u);
    wrapped |= prev == 9999;
  }
  EXPECT_TRUE(wrapped);
}

TEST_F(Protocol, LocalFailuresLeaveOneRecordInTheReplyHeaderAndTheLastError) {
  const std::string okReply = repHdr() + " + struct.pack(\">i\", 7)";
  struct Case {
    const char* what;
    std::function<int(SecClntReq*)> run;  // sets up and runs the failing step
    uint32_t code, sub;
    std::string text;
    bool counted = false;  // waits that only count (nothing answers, so nothing to wait for)
  };
  auto sendOnly = [](SecClntReq* req, int len) {
    req->reqLen = len;
    return sendSecReq(req, 2, 0);
  };
  auto exchange = [](SecClntReq* req, int maxSec) {
    req->reqLen = 16;
    if (sendSecReq(req, 2, maxSec) != 0) return -1;
    return recvSecRep(req);
  };
  const Case cases[] = {
      {"daemon not there", [&](SecClntReq* req) { return sendOnly(req, 16); }, 1, 13, "secd not running", true},
      {"empty request",
       [&](SecClntReq* req) {
         Peer peer(root);
         return sendOnly(req, 0);
       },
       1, 4, "invalid req"},
      {"request longer than its buffer",
       [&](SecClntReq* req) {
         Peer peer(root);
         return sendOnly(req, 513);
       },
       1, 4, "invalid req"},
      {"client socket cannot be bound",
       [&](SecClntReq* req) {
         Peer peer(root);
         secReq_cleanupClient();
         ::mkdir(root.host(kClntPath).c_str(), 0755);
         int r = sendOnly(req, 16);
         ::rmdir(root.host(kClntPath).c_str());
         return r;
       },
       1, 3, "initialization err"},
      {"a stale link for the daemon's socket",
       [&](SecClntReq* req) {
         ::symlink(root.host("/tmp/nowhere").c_str(), root.host("/tmp/secSrvrSock").c_str());
         int r = sendOnly(req, 16);
         root.remove("/tmp/secSrvrSock");
         return r;
       },
       1, 13, "srvr not running?!"},
      {"no socket at the daemon's path",
       [&](SecClntReq* req) {
         root.write("/tmp/secSrvrSock", "");
         int r = sendOnly(req, 16);
         root.remove("/tmp/secSrvrSock");
         return r;
       },
       2, ECONNREFUSED, "connect to secd failed"},
      {"a daemon that stopped reading",
       [&](SecClntReq* req) {
         // Its socket is there but nothing takes from its queue: once the queue is full
         // the send must fail after its retries, never wait on the daemon for ever.
         int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
         struct sockaddr_un a = {};
         a.sun_family = AF_UNIX;
         std::snprintf(a.sun_path, sizeof a.sun_path, "%s", root.host("/tmp/secSrvrSock").c_str());
         int r = ::bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0 ? 0 : -1;
         for (int sent = 0; r == 0 && sent < 1000; ++sent) r = sendOnly(req, 16);
         ::close(fd);
         root.remove("/tmp/secSrvrSock");
         return r;
       },
       2, EAGAIN, "send to secd failed", true},
      {"client socket closed before the wait",
       [&](SecClntReq* req) {
         Peer peer(root);
         if (sendOnly(req, 16) != 0) return -1;
         secReq_cleanupClient();
         return recvSecRep(req);
       },
       1, 3, "bad client sock"},
      {"daemon gone before the wait",
       [&](SecClntReq* req) {
         Peer peer(root);
         if (sendOnly(req, 16) != 0) return -1;
         peer.unlinkPath();
         return recvSecRep(req);
       },
       1, 13, "secd exited?!"},
      {"no answer in time",
       [&](SecClntReq* req) {
         Peer peer(root);
         return exchange(req, 120);
       },
       1, 7, "req to secd timeout", true},
      {"a reply shorter than a header",
       [&](SecClntReq* req) {
         Peer peer(root, answerWith({py("(" + okReply + ")[:83]")}));
         return exchange(req, 120);
       },
       1, 5, "bad reply size"},
      {"four replies of other requests",
       [&](SecClntReq* req) {
         Peer peer(root, [ok = py(okReply)](const std::string& r) {
           std::string w = answering(ok, r);
           w[7] = static_cast<char>(w[7] ^ 0x40);
           return std::vector<std::string>(4, w);
         });
         return exchange(req, 120);
       },
       1, 6, "wrong reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    secReq_setSleep(c.counted ? countingSleep : nullptr);
    SecClntReq* req = getSecReq();
    ASSERT_NE(req, nullptr);
    int r = -1;
    out([&] { r = c.run(req); });
    EXPECT_EQ(r, 1);
    std::string rep(reinterpret_cast<const char*>(req->repBuf), 84);
    EXPECT_EQ(req->repLen, 84);
    EXPECT_EQ(rep[8], 1) << "status";
    EXPECT_EQ(word(rep, 12), c.code);
    EXPECT_EQ(word(rep, 16), c.sub);
    EXPECT_EQ(std::string(rep.c_str() + 20), c.text);
    expectLastError(c.code, c.sub, c.text);
    freeSecReq(req);
  }

  // Without a slot there is no reply header: only the last error says so.
  clearSecErr();
  EXPECT_EQ(recvSecRep(nullptr), 1);
  expectLastError(1, 1, "null req");
  clearSecErr();
  EXPECT_EQ(sendSecReq(nullptr, 2, 0), 1);
  expectLastError(0, 0, "");
}

TEST_F(Protocol, TheDaemonsAbsenceCostsEightLooks) {
  secReq_setSleep(countingSleep);
  std::string said = out([] { EXPECT_EQ(secReq_LookupSrvr("10.0.0.1", 1), 1); });
  // Eight looks 200 ms apart make 1600 ms, counted and not really slept.
  EXPECT_EQ(slept, 1600);
  EXPECT_EQ(said, "secdtest:EROR:sendSecReq: ** secd not running ?! no srvr sock </tmp/secSrvrSock>\n");
  expectLastError(1, 13, "secd not running");
}

TEST_F(Protocol, WaitsAreBoundedByTheRequestsLimitPlusTwoSeconds) {
  secReq_setSleep(countingSleep);
  const std::string reply = py(repHdr() + " + struct.pack(\">i\", 7)");
  struct Case {
    const char* what;
    int maxSec;
    int64_t eventAt;     // counted ms at which the test's daemon sends something, 0: never
    bool eventMatches;   // that datagram answers the request (else another request's)
    int status;
    int64_t slept;
  };
  // The limit runs again from a mismatched reply: that one arrives at 100000 ms, and 122000 more
  // make 222000. Limit 0 means no limit, so an answer after 300000 ms is still taken.
  const Case cases[] = {
      {"no limit: an answer after five minutes still counts", 0, 300000, true, 0, 300000},
      {"120 s: gives up after 122 s", 120, 0, false, 1, 122000},
      {"150 s: waits 152 s", 150, 0, false, 1, 152000},
      {"a reply of another request starts the wait again", 120, 100000, false, 1, 222000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Peer peer(root);
    SecClntReq* req = getSecReq();
    ASSERT_NE(req, nullptr);
    req->reqLen = 16;
    bool sent = false;
    onSleep = [&](int64_t total) {
      // Called at each counted sleep with the total so far. It does nothing until the event is
      // due, and sent keeps the datagram to a single one.
      if (c.eventAt == 0 || sent || total < c.eventAt) return;
      // Counted time runs far ahead of real time, so the peer may not have read the request yet.
      // Without this wait back() could be called on an empty list.
      for (int waited = 0; peer.count() == 0 && waited < 5000; waited += 1) ::usleep(1000);
      std::string r = answering(reply, peer.requests().back());
      if (!c.eventMatches) r[7] = static_cast<char>(r[7] ^ 0x01);
      peer.sendBack(r);
      sent = true;
    };
    std::string said = out([&] {
      ASSERT_EQ(sendSecReq(req, 2, c.maxSec), 0);
      // Reset after the send, so that only the time spent in recvSecRep is compared.
      slept = 0;
      EXPECT_EQ(recvSecRep(req), c.status);
    });
    EXPECT_EQ(slept, c.slept);
    // A limit above 120 draws a warning but is still honoured, as the 152000 ms of this row show.
    if (c.maxSec == 150) {
      EXPECT_NE(said.find("secdtest:WARN:sendSecReq: requested timeout 150 (> normal max 120)\n"), std::string::npos)
          << said;
    }
    // The callback refers to this iteration's peer, request flag and case, so it must be taken out
    // before they go out of scope.
    onSleep = nullptr;
    freeSecReq(req);
  }
}

TEST_F(Protocol, ThreeRepliesOfOtherRequestsArePassedOverForTheFourth) {
  const std::string reply = py(repHdr() + " + struct.pack(\">i\", 6)");
  Peer peer(root, [reply](const std::string& req) {
    // Each wrong reply differs from the request in one field only, id or type, which shows that
    // both must match.
    std::string right = answering(reply, req), wrongId = right, wrongType = right;
    wrongId[7] = static_cast<char>(wrongId[7] ^ 0x01);
    wrongType[0] = 3;
    // Byte 87 is the low byte of the verdict word at 84, so taking this reply would return 5
    // instead of 6.
    wrongType[87] = 5;  // its verdict would show were it taken
    return std::vector<std::string>{wrongId, wrongType, wrongId, right};
  });
  std::string said = out([] { EXPECT_EQ(secReq_CTLupdate(), 6); });
  EXPECT_NE(said.find("secdtest:WARN:recvSecRep: wrong reply, ignoring and trying again...\n"), std::string::npos)
      << said;
}

TEST_F(Protocol, AMatchedReplyShorterThanItsRecordIsABadReply) {
  // The header came and says OK, but the verdict is missing: never read stale bytes.
  root.write("/tmp/f.sgn", "x", 0600);
  CTLItem item;
  const struct {
    const char* what;
    std::function<int()> call;
    // A lookup reports its failure as NOT_FOUND, while the other three return 1.
    int result;
  } cases[] = {
      {"lookup", [] { return secReq_LookupSrvr("10.0.0.1", 1); }, NOT_FOUND},
      {"update", [] { return secReq_CTLupdate(); }, 1},
      {"item", [&] { return secReq_getCTLItem(1, &item); }, 1},
      {"verify", [] { return secReq_Auth_N_Decr("/tmp/f.sgn", "f.sgn", 0); }, 1},
  };
  // Every reply body holds a verdict of 9 in its first word, cut off at 87 bytes.
  const std::string full = py(repHdr() + " + struct.pack(\">i\", 9) * 80");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 87 bytes hold the full header but only three of the verdict's four bytes, so the header
    // check passes and the operation's own length check has to fail.
    Peer peer(root, answerWith({full.substr(0, 87)}));
    std::string said = out([&] { EXPECT_EQ(c.call(), c.result); });
    expectLastError(1, 5, "bad reply size");
    EXPECT_NE(said.find(":EROR:"), std::string::npos) << said;
  }
}

TEST_F(Protocol, AFailedReplyKeepsTheDaemonsOwnRecord) {
  // Status 1 marks a failure, so the 7 in the body is not returned as a verdict. The code, subcode
  // and text from the header become the last error unchanged.
  Peer peer(root, answerWith({py(repHdr(1, 7, 1, "no trust list") + " + struct.pack(\">i\", 7)")}));
  EXPECT_EQ(secReq_CTLupdate(), 1);
  expectLastError(7, 1, "no trust list");
}

TEST_F(Protocol, ABusySlotIsWaitedForAboutTwentySeconds) {
  // Holding the slot makes every other request wait, even one from the same thread.
  SecClntReq* held = getSecReq();
  ASSERT_NE(held, nullptr);
  secReq_setSleep(countingSleep);
  std::string said = out([] { EXPECT_EQ(secReq_LookupSrvr("10.0.0.1", 1), 1); });
  EXPECT_EQ(slept, 20000);
  EXPECT_EQ(said, "secdtest:EROR:secReq_LookupSrvr: ** resource busy, last request pending\n");
  expectLastError(1, 2, "resource busy");

  // Another thread that wants the slot gets it once it is given back.
  secReq_setSleep(nullptr);
  SecClntReq* got = nullptr;
  // The thread starts while the slot is still held, so it has to wait for the release after the
  // pause.
  std::thread other([&] { got = getSecReq(); });
  ::usleep(150 * 1000);
  freeSecReq(held);
  // got is written by the other thread and may be read only after the join.
  other.join();
  // The same pointer comes back because there is one slot, handed from user to user. It may be
  // given back by a thread other than the one that took it, as the next line does.
  EXPECT_EQ(got, held);
  freeSecReq(got);
}

TEST_F(Protocol, BadArgumentsAreRefusedWithoutAnExchange) {
  // The peer runs so that a call which should have been refused would be counted.
  Peer peer(root);
  root.write("/tmp/target", "x", 0640);
  ::symlink(root.host("/tmp/target").c_str(), root.host("/tmp/link").c_str());
  ::mkfifo(root.host("/tmp/fifo").c_str(), 0640);
  // One character more than the 128-byte field; the long path in the table also comes to 129, as 5
  // + 124.
  std::string name129(129, 'n');
  CTLItem item;
  // A marker value, checked at the end to show that a refused index leaves the caller's record
  // alone.
  item.itemRole = 5;
  struct Case {
    const char* what;
    std::function<int()> call;
    uint32_t code, sub;
    std::string text;
  };
  // Arguments refused by the client itself give code 1, subcode 1. The missing file is a system
  // error instead: code 2 with ENOENT. Links, directories and fifos exist but are refused, so only
  // regular files pass.
  const Case cases[] = {
      {"index above 100", [&] { return secReq_getCTLItem(101, &item); }, 1, 1, "invalid index"},
      {"index below 0", [&] { return secReq_getCTLItem(-1, &item); }, 1, 1, "invalid index"},
      {"no item record", [] { return secReq_getCTLItem(1, nullptr); }, 1, 1, "NULL arg"},
      {"empty server name", [] { return secReq_LookupSrvr("", 1); }, 1, 1, "bad srvr name"},
      {"no server name", [] { return secReq_LookupSrvr(nullptr, 1); }, 1, 1, "bad srvr name"},
      {"server name longer than its field", [] { return secReq_LookupSrvr(std::string(65, 'a').c_str(), 1); }, 1, 1,
       "bad srvr name"},
      {"no path", [] { return secReq_Auth_N_Decr(nullptr, "f.sgn", 0); }, 1, 1, "bad filepath"},
      {"empty path", [] { return secReq_Auth_N_Decr("", "f.sgn", 0); }, 1, 1, "bad filepath"},
      {"path longer than its field",
       [&] { return secReq_Auth_N_Decr(("/tmp/" + std::string(124, 'p')).c_str(), "f.sgn", 0); }, 1, 1,
       "bad filepath"},
      {"empty name", [] { return secReq_Auth_N_Decr("/tmp/target", "", 0); }, 1, 1, "bad expected filename"},
      {"name longer than its field", [&] { return secReq_Auth_N_Decr("/tmp/target", name129.c_str(), 0); }, 1, 1,
       "bad expected filename"},
      {"a missing file", [] { return secReq_Auth_N_Decr("/tmp/missing", "f.sgn", 0); }, 2, ENOENT,
       "specified file not found"},
      {"a symlink", [] { return secReq_Auth_N_Decr("/tmp/link", "f.sgn", 0); }, 1, 1, "bad filepath"},
      {"a directory", [] { return secReq_Auth_N_Decr("/tmp", "f.sgn", 0); }, 1, 1, "bad filepath"},
      {"a fifo", [] { return secReq_Auth_N_Decr("/tmp/fifo", "f.sgn", 0); }, 1, 1, "bad filepath"},
      {"verify through a symlink", [] { return secReq_VerifyFile("/tmp/link", "f.sgn", nullptr); }, 1, 1,
       "bad filepath"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), 1);
    expectLastError(c.code, c.sub, c.text);
  }
  EXPECT_EQ(peer.count(), 0u) << "a refused call reached the daemon";
  EXPECT_EQ(item.itemRole, 5) << "a refused index touched the record";
  struct stat st;
  // The link points to this file, so a mode change made through the link would show here.
  ASSERT_EQ(::stat(root.host("/tmp/target").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the link's target was opened up";
  ASSERT_EQ(::stat(root.host("/tmp/fifo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
