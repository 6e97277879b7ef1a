// tftp as a user and the TFTP client daemon run it: against Debian's tftpd-hpa on
// 127.0.0.1 and, for what stock servers never send, a scripted server of our own
// (scripted_server.py), each test in a private network namespace of its own.
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fixture.h"
#include "kit.h"
#include "netns.h"
#include "peers.h"
#include "plat/msgq.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes that differ from block to block, so a block lost, doubled or moved shows.
std::string content(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  // Unsigned arithmetic wraps by definition, so the same size and seed give the same bytes on each
  // run.
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    // The low byte of this sequence repeats every 256 steps, which would make all 512-byte blocks
    // alike; the top byte does not have that short period.
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// The scripted server's block contents.
std::string scriptedBlock(int n, size_t size = 512) {
  std::string s(size, '\0');
  // Block 1 starts at 7 and block 2 at 14, so swapped blocks differ from the first byte. The
  // remainder keeps each value below 251, and the pattern does not line up with the block size.
  for (size_t k = 0; k < size; ++k) s[k] = static_cast<char>((n * 7 + k) % 251);
  return s;
}

// gtest builds a new fixture for each test, so each has its own root object and its own /srv. A
// test offers files or picks a scenario, starts a server, runs the program through tftp() and then
// compares the exit status, both outputs and the files left in the root.
class Tftp : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = kit::privateNetwork();
    // An empty string means success. A fatal failure in SetUp keeps the test body from running, so
    // no server is started outside a private network.
    ASSERT_EQ(why, "");
    ASSERT_EQ(::mkdir(root.host("/srv").c_str(), 0755), 0);
  }

  // A file the server offers, readable by the user the server becomes.
  void offer(const std::string& name, const std::string& bytes) const {
    root.write("/srv/" + name, bytes, 0644);
    ::chmod(root.host("/srv").c_str(), 0755);
  }

  std::unique_ptr<kit::TftpServer> realServer() const {
    auto s = std::make_unique<kit::TftpServer>(root.host("/srv"));
    EXPECT_EQ(s->error(), "");
    return s;
  }

  // The scripted server, once it listens.
  std::unique_ptr<kit::Proc> scripted(const std::string& args) const {
    // exec lets python take the shell's place, so the returned process is the server itself. The
    // arguments are pasted into the shell line unquoted, which is why "error 3" arrives as two
    // words.
    auto p = root.spawn({"sh-host", "-c", "exec python3 " TFTP_TEST_DIR "/scripted_server.py " + args});
    bool ok = false;
    // Waiting for this line keeps the request from leaving before the server listens; a lost first
    // request would upset the timed tests and the records.
    EXPECT_EQ(p->line(10000, &ok), "ready");
    EXPECT_TRUE(ok) << "the scripted server did not start";
    return p;
  }

  // What the scripted server received, to its end.
  static std::vector<std::string> record(kit::Proc& p) {
    std::vector<std::string> lines;
    // Reads until a line fails to come, at the end of the output or after 30 seconds of silence.
    // It therefore belongs after the run under test, once the server has nothing more to wait for.
    for (bool ok = true;;) {
      std::string l = p.line(30000, &ok);
      if (!ok) break;
      lines.push_back(l);
    }
    p.wait();
    return lines;
  }

  // Runs the program with the TFTP variable set, which supplies the server when the arguments have
  // no -s. The options are a copy, so the additions do not reach the caller, but a timeout passed
  // in is replaced by 60 seconds.
  kit::Result tftp(std::vector<std::string> args, kit::RunOpts opts = {}) const {
    args.insert(args.begin(), "tftp");
    opts.env.push_back("TFTP=127.0.0.1");
    opts.timeoutMs = 60000;
    return root.run(args, opts);
  }

  // The folder's entries: no temporary copy may be left behind.
  std::vector<std::string> entries(const std::string& phoneDir) const {
    std::vector<std::string> out;
    DIR* d = ::opendir(root.host(phoneDir).c_str());
    // A folder that cannot be opened gives an empty list.
    while (d != nullptr) {
      struct dirent* e = ::readdir(d);
      if (e == nullptr) break;
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    if (d != nullptr) ::closedir(d);
    // readdir promises no order; sorting lets the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }

  kit::Root root;
};

TEST_F(Tftp, EverySizeArrivesByteForByte) {
  // The sizes sit on both sides of a block's edge. A transfer ends with a block shorter than 512
  // bytes, so 0, 512 and 1536 need an empty last block: 1536 is three full blocks and then an
  // empty fourth. The two largest also reach the progress lines.
  const size_t sizes[] = {0, 1, 511, 512, 513, 1536, 512 * 2048, 512 * 2048 + 77};
  for (size_t size : sizes) offer("f" + std::to_string(size), content(size, static_cast<uint32_t>(size)));
  auto server = realServer();
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string name = "f" + std::to_string(size);
    kit::Result r = tftp({"-s", "127.0.0.1", name, "/tmp/" + name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string want = "Requesting " + name + " from 127.0.0.1 \n";
    // Progress is printed for each 524288 bytes, so 1048576 and 1048653 bytes both give two lines
    // and 1536 gives none.
    if (size >= 512 * 1024) want += "524288 bytes received \n";
    if (size >= 512 * 2048) want += "1048576 bytes received \n";
    want += "Finished --> rcvd " + std::to_string(size) + " bytes \n";
    EXPECT_EQ(r.out, want);
    EXPECT_TRUE(root.read("/tmp/" + name) == root.read("/srv/" + name)) << "content differs";
    struct stat st;
    ASSERT_EQ(::stat(root.host("/tmp/" + name).c_str(), &st), 0);
    // mkostemp creates files with 0600, so 0644 shows that Dest::place set the mode, under a mask
    // that takes no read bits, such as 022.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
  // One entry for each size also rules out leftover temporary files.
  EXPECT_EQ(entries("/tmp").size(), std::size(sizes));
}

TEST_F(Tftp, ServerErrorsGiveTheirCodePlusOneAndLeaveNoFile) {
  offer("secret", "x");
  ::chmod(root.host("/srv/secret").c_str(), 0600);
  {
    auto server = realServer();
    kit::Result r = tftp({"-s", "127.0.0.1", "missing.cnf", "/tmp/out"});
    // Code 1 from the server, file not found, plus one.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Error --> File not found \n");
    EXPECT_EQ(r.out, "Requesting missing.cnf from 127.0.0.1 \n");
    r = tftp({"-s", "127.0.0.1", "secret", "/tmp/out"});
    EXPECT_EQ(r.status, 1);  // this server gives code 0 with the reason
    EXPECT_EQ(r.err, "Error --> Permission denied \n");
    EXPECT_EQ(entries("/tmp"), std::vector<std::string>{});
  }
  // The code is what the server sends and the status is what serverErrorStatus makes of it. The
  // value 65535 matters because adding one in 16 bits would give 0, which reads as success.
  struct Case {
    int code;
    int status;
  };
  // 3 is disk full, which the client daemon retries; codes past 7 never read as success.
  const Case cases[] = {{0, 1}, {3, 4}, {7, 8}, {8, 1}, {255, 1}, {65535, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto peer = scripted("error " + std::to_string(c.code));
    kit::Result r = tftp({"-s", "127.0.0.1", "any", "/tmp/out"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "Error --> scripted error \n");
    // The request is the whole record: an ERROR packet ends the transfer and gets no ACK.
    EXPECT_EQ(record(*peer), std::vector<std::string>{"rrq any octet"});
    EXPECT_FALSE(root.exists("/tmp/out"));
  }
}

// What the TFTP client daemon runs: /sbin/tftpd -s ADDRESS SRC DST 0, read by status.
TEST_F(Tftp, TheClientDaemonsStatusesAreReachedForReal) {
  offer("load.bin", content(3000, 5));
  // Runs the program under its other path and without the TFTP variable. The trailing 0 is the
  // message type; with it the result comes back as the exit status, while a type such as 77 sends
  // it to a queue.
  auto daemonRun = [&](const std::string& src, const std::string& dst) {
    kit::RunOpts opts;
    opts.timeoutMs = 60000;
    return root.run({"/sbin/tftpd", "-s", "127.0.0.1", src, dst, "0"}, opts);
  };
  {
    auto server = realServer();
    EXPECT_EQ(daemonRun("load.bin", "/tmp/load.bin").status, 0);
    EXPECT_TRUE(root.read("/tmp/load.bin") == root.read("/srv/load.bin"));
    EXPECT_EQ(daemonRun("nothing.bin", "/tmp/nothing.bin").status, 2);
    kit::Result r = daemonRun("load.bin", "/no/such/folder/load.bin");
    EXPECT_EQ(r.status, 10);
    // Text printed before the message is skipped. Should "File" be missing, substr throws and the
    // test fails.
    EXPECT_EQ(r.err.substr(r.err.find("File")),
              "File /no/such/folder/load.bin open failed : No such file or directory \n");
  }
  {
    auto peer = scripted("error 3");
    EXPECT_EQ(daemonRun("load.bin", "/tmp/full.bin").status, 4);
  }
  // Nobody listens: the request goes out 6 times, 4 seconds apart, then status 11.
  auto peer = scripted("silent");
  auto start = Clock::now();
  kit::Result r = daemonRun("load.bin", "/tmp/silent.bin");
  double took = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(r.status, 11);
  // Six waits of 4 seconds make 24; the bounds leave a second below and six above for a loaded
  // machine.
  EXPECT_GE(took, 23.0);
  EXPECT_LE(took, 30.0);
  size_t retransmits = 0;
  // The increment steps past the start of the last match, or the same line would be found for
  // ever.
  for (size_t at = 0; (at = r.err.find("Timeout --> retransmit the last packet \n", at)) != std::string::npos; ++at)
    ++retransmits;
  // One fewer than the requests, since the first sending is no retransmission and the last timeout
  // gives up.
  EXPECT_EQ(retransmits, 5u) << r.err;
  std::vector<std::string> got = record(*peer);
  EXPECT_EQ(got, std::vector<std::string>(6, "rrq load.bin octet"));
  EXPECT_FALSE(root.exists("/tmp/silent.bin"));
  // The failed fetches before this one must have left nothing either.
  EXPECT_EQ(entries("/tmp"), std::vector<std::string>{"load.bin"});
}

// A peer that stops answering mid-transfer: the last ACK goes out 5 more times, its
// retries counted afresh from that ACK whatever the request used, then status 11 and
// the part received is gone.
TEST_F(Tftp, APeerThatFallsSilentEndsWithStatus11AndNoPart) {
  auto peer = scripted("stall");
  kit::Result r = tftp({"-s", "127.0.0.1", "stall.bin", "/tmp/stall.bin"});
  EXPECT_EQ(r.status, 11);
  std::string retransmit = "Timeout --> retransmit the last packet \n";
  std::string want;
  for (int i = 0; i < 6; ++i) want += retransmit;
  EXPECT_EQ(r.err, want);
  std::vector<std::string> got = record(*peer);
  std::vector<std::string> sent = {"rrq stall.bin octet", "rrq stall.bin octet"};
  sent.insert(sent.end(), 6, "ack 1");
  EXPECT_EQ(got, sent);
  EXPECT_EQ(entries("/tmp"), std::vector<std::string>{});
}

TEST_F(Tftp, AnExistingDestinationKeepsItsOwnerAndSurvivesAFailure) {
  offer("new.cnf", "new content\n");
  root.write("/tmp/keep.cnf", "old content\n", 0640);
  // Giving a file to another user takes root, so this test has to run as root. It also means that
  // Dest::place can set the old owner on the temporary file and take the rename path.
  ASSERT_EQ(::chown(root.host("/tmp/keep.cnf").c_str(), 1234, 2345), 0);
  auto server = realServer();

  // A missing file, a name that resolves nowhere, a silent end: the old file stays.
  kit::Result r = tftp({"-s", "127.0.0.1", "absent.cnf", "/tmp/keep.cnf"});
  EXPECT_EQ(r.status, 2);
  r = tftp({"-s", "", "new.cnf", "/tmp/keep.cnf"});
  EXPECT_EQ(r.status, 9);  // an empty server is a bad command line
  r = tftp({"-s", "300.1.1.1.1", "new.cnf", "/tmp/keep.cnf"});
  EXPECT_EQ(r.status, 23) << r.err;
  EXPECT_EQ(root.read("/tmp/keep.cnf"), "old content\n");

  // The owner 99 given here must have no effect: place uses the ids on the command line only for a
  // destination that did not exist.
  r = tftp({"-s", "127.0.0.1", "new.cnf", "/tmp/keep.cnf", "0", "99", "99"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(root.read("/tmp/keep.cnf"), "new content\n");
  struct stat st;
  ASSERT_EQ(::stat(root.host("/tmp/keep.cnf").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 2345u);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries("/tmp"), std::vector<std::string>{"keep.cnf"});

  // A destination that is no regular file is written where it is and never removed.
  ASSERT_EQ(::symlink("/dev/null", root.host("/tmp/null").c_str()), 0);
  // Dest::open looks through the link and finds a device, so it opens it directly without a
  // temporary file, and discard has nothing to unlink.
  r = tftp({"-s", "127.0.0.1", "absent.cnf", "/tmp/null"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(root.exists("/tmp/null"));
}

TEST_F(Tftp, ANewDestinationGetsTheOwnerGivenOnlyWhenTheFileArrived) {
  offer("a.cnf", "a\n");
  auto server = realServer();
  // The ids are appended after the message type, and the other two fields are the owner expected.
  // An id left out falls back to the effective one of the process, as the first two cases show.
  struct Case {
    std::vector<std::string> ids;
    uid_t uid;
    gid_t gid;
  };
  const Case cases[] = {
      {{}, ::geteuid(), ::getegid()},
      {{"4321"}, 4321, ::getegid()},
      {{"4321", "4322"}, 4321, 4322},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case needs a fresh name, because an existing destination would keep the owner from the
    // case before.
    std::string dst = "/tmp/a" + std::to_string(n++);
    SCOPED_TRACE(dst);
    std::vector<std::string> args = {"-s", "127.0.0.1", "a.cnf", dst, "0"};
    args.insert(args.end(), c.ids.begin(), c.ids.end());
    kit::Result r = tftp(args);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(::stat(root.host(dst).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
  }
  // A failed fetch with ids must not leave an empty file with that owner.
  EXPECT_EQ(tftp({"-s", "127.0.0.1", "b.cnf", "/tmp/b", "0", "4321", "4322"}).status, 2);
  EXPECT_FALSE(root.exists("/tmp/b"));
}

// Run by a user who may not give files away or add them to every folder.
TEST_F(Tftp, AnotherUserKeepsEveryOwnerAsItWas) {
  offer("a.cnf", "fetched\n");
  auto server = realServer();
  kit::RunOpts as4000;
  // Without root's rights chown to another user fails, which drives Dest::place into the branches
  // that the other tests do not reach.
  as4000.uid = 4000;
  ASSERT_EQ(::chmod(root.dir().c_str(), 0755), 0);  // the root itself is open to that user

  // A new file for someone else: the owner cannot be set, so nothing is stored.
  kit::Result r = tftp({"-s", "127.0.0.1", "a.cnf", "/tmp/theirs", "0", "1234", "1234"}, as4000);
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.err, "chown failed : Operation not permitted\n");
  EXPECT_FALSE(root.exists("/tmp/theirs"));

  // Someone else's file this user may write: rewritten where it is, owner kept.
  root.write("/tmp/shared", "old\n", 0666);
  ASSERT_EQ(::chown(root.host("/tmp/shared").c_str(), 1234, 1234), 0);
  // The old owner cannot be put on the temporary file, so place falls back to copyIntoExisting.
  // Mode 0666 is what lets this user open the old file for writing beforehand.
  r = tftp({"-s", "127.0.0.1", "a.cnf", "/tmp/shared"}, as4000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(root.read("/tmp/shared"), "fetched\n");
  struct stat st;
  ASSERT_EQ(::stat(root.host("/tmp/shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);

  // A writable file in a folder that takes no new one: written in place.
  ASSERT_EQ(::mkdir(root.host("/tmp/ro").c_str(), 0755), 0);
  // mkdir's mode is cut by the process's mask, so it is set again. Root owns the folder, hence
  // user 4000 can enter it but makeTemp fails there, and Dest writes straight into the existing
  // file.
  ASSERT_EQ(::chmod(root.host("/tmp/ro").c_str(), 0755), 0);
  root.write("/tmp/ro/f", "old\n", 0666);
  r = tftp({"-s", "127.0.0.1", "a.cnf", "/tmp/ro/f"}, as4000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(root.read("/tmp/ro/f"), "fetched\n");
  EXPECT_EQ(entries("/tmp/ro"), std::vector<std::string>{"f"});
  // This also proves that the copy made for /tmp/shared was removed after its content had been
  // moved over.
  EXPECT_EQ(entries("/tmp"), (std::vector<std::string>{"ro", "shared"}));
}

TEST_F(Tftp, AFolderDestinationTakesTheSourcesLastComponent) {
  ASSERT_EQ(::mkdir(root.host("/srv/cfg").c_str(), 0755), 0);
  offer("cfg/phone.cnf.xml", "<x/>\n");
  auto server = realServer();
  // With or without the closing slash the result must be the same path.
  for (const char* dst : {"/tmp", "/tmp/"}) {
    SCOPED_TRACE(dst);
    // Removed first, so that the second round cannot pass on the file of the first.
    root.remove("/tmp/phone.cnf.xml");
    kit::Result r = tftp({"-s", "127.0.0.1", "cfg/phone.cnf.xml", dst});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(root.read("/tmp/phone.cnf.xml"), "<x/>\n");
  }
  // A composed path must fit the 255 characters of its store: a cut one would be another file.
  std::string folder = "/tmp/" + std::string(240, 'd');
  ASSERT_EQ(::mkdir(root.host(folder).c_str(), 0755), 0);
  std::string fits(255 - folder.size() - 1, 'n');
  offer(fits, "fits\n");
  EXPECT_EQ(tftp({"-s", "127.0.0.1", fits, folder}).status, 0);
  EXPECT_EQ(root.read(folder + "/" + fits), "fits\n");
  // One more character makes 256. The server has no such file, so status 9 instead of 2 shows that
  // the length is checked before a request can be answered.
  kit::Result r = tftp({"-s", "127.0.0.1", fits + "x", folder});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.err, "destination filename too long \n");
  EXPECT_EQ(entries(folder), std::vector<std::string>{fits});
}

TEST_F(Tftp, CommandLineMistakesEndWithStatus9) {
  const std::string usage =
      " \n   TFTP: usage - tftp -s address srcFile dstFile \n"
      "\ttftpAddr = address of tftp server - ex: 10.1.1.1 \n"
      "\tsrcFile  = file to be retrieved - ex: dvkxxx.cnf.xml \n"
      "\tdstFile  = filename in ZEL file system - ex: /bin/dvkxxx.cnf.xml \n \n";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  };
  // The cases stop at different points. A lone name fails argumentsPresent, whereas -s with an
  // address passes it and runs out of names in parseCommandLine. A name of 250 characters is one
  // over kSrcNameMax, which is 258 - 9 = 249.
  const Case cases[] = {
      {{}, usage, ""},
      {{"a.cnf"}, usage, ""},
      {{"", "/tmp/x"}, usage, ""},
      {{"a.cnf", ""}, usage, ""},
      {{"-s", "127.0.0.1"}, usage, ""},
      {{"-x", "a.cnf", "/tmp/x"}, "", ""},
      {{"-s127.0.0.1", "a.cnf"}, "", "destination filename not specified \n"},
      {{"-s", "127.0.0.1", "a.cnf"}, "", "destination filename not specified \n"},
      {{"a.cnf", "/tmp/x", "7x"}, "", "7x is not a decimal number \n"},
      {{"a.cnf", "/tmp/x", "0", "uid"}, "", "uid is not a decimal number \n"},
      {{std::string(250, 'n'), "/tmp/x", "77"}, "", "source filename too long \n"},
  };
  // The queue has to exist first: without it the empty queue checked below would prove nothing
  // about the case that asks for a report with type 77.
  ASSERT_GE(plat::msgget("inetd_msg_que", plat::ZIPC_CREAT), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "bare" : c.args[0]);
    kit::Result r = tftp(c.args);
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(root.exists("/tmp/x"));
  uint8_t buf[600];
  // With ZIPC_NOWAIT an empty queue makes the call fail at once instead of blocking.
  EXPECT_LT(plat::msgrcv(plat::msgget("inetd_msg_que", 0), buf, 508, 0, plat::ZIPC_NOWAIT), 0)
      << "a bad command line was reported";

  // The longest name the request can carry goes to the server as it is.
  auto server = realServer();
  std::string longest(249, 'n');
  kit::Result r = tftp({"-s", "127.0.0.1", longest, "/tmp/x"});
  // Status 2 is the server's own "not found", so the request did arrive there.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "Requesting " + longest + " from 127.0.0.1 \n");
}

TEST_F(Tftp, AReportCarriesTheStatusAndTheRunSucceeds) {
  offer("r.cnf", "r\n");
  auto server = realServer();
  kit::Result r = tftp({"-s", "127.0.0.1", "r.cnf", "/tmp/r", "77"});
  // The file is there to fetch, so this status comes from the missing queue. ENOENT has the same
  // value as a file the server lacks, and the error text tells the two apart.
  EXPECT_EQ(r.status, ENOENT);  // no queue to report on
  EXPECT_EQ(r.err, "inetdMsgQue has not been created : No such file or directory\n");

  int q = plat::msgget("inetd_msg_que", plat::ZIPC_CREAT);
  ASSERT_GE(q, 0);
  struct Case {
    std::string src;
    int status;
  };
  // The exit status is 0 in both rounds because it speaks for the report; the result of the fetch,
  // 0 or 2, travels inside the message.
  for (const Case& c : {Case{"r.cnf", 0}, Case{"gone.cnf", 2}}) {
    SCOPED_TRACE(c.src);
    r = tftp({"-s", "127.0.0.1", c.src, "/tmp/r", "77"});
    EXPECT_EQ(r.status, 0) << r.err;
    uint8_t buf[4 + 600];
    ssize_t n = plat::msgrcv(q, buf, 600, 0, plat::ZIPC_NOWAIT);
    // The count leaves out the four-byte type at the front of the buffer, so 508 bytes received
    // mean 512 bytes to compare.
    ASSERT_EQ(n, 508);
    std::string got(reinterpret_cast<char*>(buf), 512);
    // Three big-endian integers of four bytes and 500 zeros make the same 512 bytes.
    std::string want = kit::py("struct.pack(\">iii\", 77, 6, " + std::to_string(c.status) + ") + bytes(500)");
    EXPECT_EQ(got, want) << kit::hex(got);
  }
  r = tftp({"-s", "127.0.0.1", "r.cnf", "/tmp/r", "-4"});
  EXPECT_NE(r.status, 0) << "a report that cannot be sent reads as success";
}

TEST_F(Tftp, ADuplicateIsNotAcknowledgedAgainUntilFourSecondsOfSilence) {
  auto peer = scripted("duplicate");
  auto start = Clock::now();
  kit::Result r = tftp({"-s", "127.0.0.1", "dup.bin", "/tmp/dup.bin"});
  double took = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(r.status, 0) << r.err;
  // The second copy of block 1 is reported but not answered. Answering each duplicate at once
  // could double all later packets.
  EXPECT_EQ(r.err,
            "Error --> out of sequence packet - nextBlk = 2, blkNum = 1 \n"
            "Timeout --> retransmit the last packet \n");
  // One wait of 4 seconds has to lie in the run, with half a second allowed for timing.
  EXPECT_GE(took, 3.5);
  // The second "ack 1" is the retransmission after the silence, not an answer to the duplicate.
  EXPECT_EQ(record(*peer), (std::vector<std::string>{"rrq dup.bin octet", "ack 1", "ack 1", "ack 2"}));
  // The last block has 100 bytes, and being short it ends the transfer.
  EXPECT_TRUE(root.read("/tmp/dup.bin") == scriptedBlock(1) + scriptedBlock(2, 100));
}

// Started with its standard output or error closed (by a daemon that closed its own),
// the command's socket must not take that descriptor: its texts would go to the server.
TEST_F(Tftp, ClosedStandardStreamsSendNothingToTheServer) {
  for (const char* closing : {">&-", "2>&-"}) {
    SCOPED_TRACE(closing);
    root.remove("/tmp/dup.bin");
    auto peer = scripted("duplicate");
    kit::RunOpts opts;
    opts.timeoutMs = 60000;
    kit::Result r = root.run({"sh-host", "-c", std::string("TFTP=127.0.0.1 exec tftp dup.bin /tmp/dup.bin ") + closing},
                             opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(record(*peer), (std::vector<std::string>{"rrq dup.bin octet", "ack 1", "ack 1", "ack 2"}));
    EXPECT_TRUE(root.read("/tmp/dup.bin") == scriptedBlock(1) + scriptedBlock(2, 100));
  }
}

TEST_F(Tftp, MalformedDataEndsTheTransferWithAnErrorToTheServer) {
  struct Case {
    const char* scenario;
    int status;
    std::string err;
    std::string serverGot;
  };
  // The long case depends on decodePacket keeping the received length even when it exceeds the
  // buffer.
  const Case cases[] = {
      {"short", 14, "Error --> no checksum \n", "error 0 Checksum err"},
      {"long", 16, "Error --> packet too long \n", "error 0 Data block exceeds 512"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    auto peer = scripted(c.scenario);
    kit::Result r = tftp({"-s", "127.0.0.1", "bad.bin", "/tmp/bad.bin"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    std::vector<std::string> got = record(*peer);
    ASSERT_FALSE(got.empty());
    // Earlier entries hold the request, so the last one is compared.
    EXPECT_EQ(got.back(), c.serverGot);
    EXPECT_FALSE(root.exists("/tmp/bad.bin"));
  }
}

TEST_F(Tftp, OnlyTheServerAskedBecomesThePeer) {
  auto peer = scripted("foreign");
  kit::Result r = tftp({"-s", "127.0.0.1", "f.bin", "/tmp/f.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A block of 300 bytes is short and so ends the transfer, which is why a single ACK is expected
  // below.
  EXPECT_TRUE(root.read("/tmp/f.bin") == scriptedBlock(1, 300));
  EXPECT_EQ(record(*peer), (std::vector<std::string>{"rrq f.bin octet", "ack 1"}));
}

TEST_F(Tftp, AnErrorTextIsReadOnlyAsFarAsItArrived) {
  auto peer = scripted("errtext");
  kit::Result r = tftp({"-s", "127.0.0.1", "e.bin", "/tmp/e.bin"});
  EXPECT_EQ(r.status, 2);
  // 512 characters fill the receive buffer behind the 4-byte header and leave no room for a
  // terminator, so the text must end by the received length.
  EXPECT_EQ(r.err, "Error --> " + std::string(512, 'E') + " \n");
}

TEST_F(Tftp, AFailedWriteEndsWithStatus15) {
  offer("big.bin", content(2000, 9));
  auto server = realServer();
  // No room at all.
  ASSERT_EQ(::symlink("/dev/full", root.host("/tmp/full").c_str()), 0);
  // Opening /dev/full succeeds and writing to it fails, so the error appears only once data has
  // arrived.
  kit::Result r = tftp({"-s", "127.0.0.1", "big.bin", "/tmp/full"});
  EXPECT_EQ(r.status, 15);
  EXPECT_EQ(r.err, "write failed : No space left on device\n");
  // Room for 700 bytes: the second block is written in part, its rest refused.
  r = root.run({"sh-host", "-c", "trap '' XFSZ; TFTP=127.0.0.1 exec prlimit --fsize=700:700 tftp big.bin /tmp/big.bin"});
  // The first block takes 512 of the 700 bytes and leaves 188 for the second. The shell ignores
  // XFSZ and exec keeps that, so the next write returns an error instead of the signal ending the
  // program.
  EXPECT_EQ(r.status, 15);
  EXPECT_EQ(r.err,
            "Error --> incomplete write - block num 2, expected 512, returned 188\n"
            "write failed : File too large\n");
  // The link to the device stays, while the partial file is gone under both its temporary and its
  // final name.
  EXPECT_EQ(entries("/tmp"), std::vector<std::string>{"full"});
}

TEST_F(Tftp, AKilledFetchLeavesTheDestinationAsItWas) {
  // Killed while the request waits for an answer, and while the open transfer waits for
  // its next block: either wait wakes on the signal, long before it would time out.
  const struct {
    const char* scenario;
    const char* seen;  // the server's last line before the kill
  } cases[] = {{"silent", "rrq k.bin octet"}, {"stall", "ack 1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    root.write("/tmp/keep", "old\n");
    auto peer = scripted(c.scenario);
    kit::RunOpts opts;
    opts.env = {"TFTP=127.0.0.1"};
    auto run = root.spawn({"tftp", "-s", "127.0.0.1", "k.bin", "/tmp/keep"}, opts);
    std::string line;
    bool ok = true;
    while (ok && line != c.seen) line = peer->line(10000, &ok);
    ASSERT_TRUE(ok) << "the server never saw " << c.seen;
    auto killed = std::chrono::steady_clock::now();
    run->kill(SIGTERM);
    EXPECT_EQ(run->wait(), -1) << "it did not end by the signal";
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(3)) << "the wait slept through it";
    EXPECT_EQ(root.read("/tmp/keep"), "old\n");
    EXPECT_EQ(entries("/tmp"), std::vector<std::string>{"keep"});
  }
}

// Started with hang-up and interrupt ignored (nohup, a background job of a script):
// they stay ignored, only an unignored termination signal ends the fetch.
TEST_F(Tftp, SignalsIgnoredAtStartStayIgnored) {
  root.write("/tmp/keep", "old\n");
  auto peer = scripted("silent");
  auto run = root.spawn({"sh-host", "-c", "trap '' HUP INT QUIT; TFTP=127.0.0.1 exec tftp k.bin /tmp/keep"});
  EXPECT_EQ(peer->line(), "rrq k.bin octet");
  for (int sig : {SIGHUP, SIGINT, SIGQUIT}) run->kill(sig);
  bool ok = false;
  EXPECT_EQ(peer->line(8000, &ok), "rrq k.bin octet") << "an ignored signal ended the fetch";
  EXPECT_TRUE(ok);
  run->kill(SIGTERM);
  EXPECT_EQ(run->wait(), -1) << "it did not end by the signal";
  EXPECT_EQ(root.read("/tmp/keep"), "old\n");
  EXPECT_EQ(entries("/tmp"), std::vector<std::string>{"keep"});
}

}  // namespace
