/*
 * Binds Unix datagram sockets under a temporary root and checks what becomes of an entry already
 * at the path. The first test binds over a leftover socket file, sends a byte to prove the new
 * socket is reachable there, and then tries paths that are too long. The second puts other kinds
 * of entry in the way and expects each to survive. localbind takes the path without the root,
 * while direct system calls need root.host.
 */
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit.h"
#include "zel/localbind.h"

namespace {

int dgram() { return ::socket(AF_UNIX, SOCK_DGRAM, 0); }

TEST(LocalBind, ReplacesAStaleSocketAndRefusesLongPaths) {
  kit::Root root;
  int a = dgram();
  ASSERT_EQ(zel::localbind(a, "/usr/tmp/quorlinSock"), 0);
  ::close(a);  // the file stays behind, as after a crash
  struct stat st;
  ASSERT_EQ(::stat(root.host("/usr/tmp/quorlinSock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  int b = dgram();
  EXPECT_EQ(zel::localbind(b, "/usr/tmp/quorlinSock"), 0);
  // The new socket answers at that path.
  int c = dgram();
  struct sockaddr_un to {};
  to.sun_family = AF_UNIX;
  std::string host = root.host("/usr/tmp/quorlinSock");
  // The extra byte copies the terminator.
  memcpy(to.sun_path, host.c_str(), host.size() + 1);
  EXPECT_EQ(::sendto(c, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
  char got;
  EXPECT_EQ(::recv(b, &got, 1, 0), 1);
  ::close(b);
  ::close(c);

  int d = dgram();
  // The prefix has 9 characters, and 9 + 94 = 103.
  std::string p103 = "/usr/tmp/" + std::string(94, 'a');  // 103 characters
  std::string p104 = p103 + "b";
  errno = 0;
  EXPECT_EQ(zel::localbind(d, p104.c_str()), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  // 103 fits the phone's field but not the host's once the root is in front.
  errno = 0;
  EXPECT_EQ(zel::localbind(d, p103.c_str()), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  ::close(d);
}

TEST(LocalBind, RemovesOnlyASocketAtThePath) {
  kit::Root root;
  root.write("/usr/tmp/target", "keep me");
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  // Each case needs the path free, so the loop ends with both rmdir and unlink; the one that does
  // not suit the entry simply fails.
  const Case cases[] = {
      {"a regular file", [&] { root.write("/usr/tmp/sock", "data"); }},
      {"a link to a file", [&] { ASSERT_EQ(::symlink(root.host("/usr/tmp/target").c_str(),
                                                       root.host("/usr/tmp/sock").c_str()), 0); }},
      {"a dangling link", [&] { ASSERT_EQ(::symlink("/nowhere", root.host("/usr/tmp/sock").c_str()), 0); }},
      {"a directory", [&] { ASSERT_EQ(::mkdir(root.host("/usr/tmp/sock").c_str(), 0755), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    struct stat before;
    // lstat looks at a link itself, so a dangling one counts as present and the inode compared
    // later is the link's own.
    ASSERT_EQ(::lstat(root.host("/usr/tmp/sock").c_str(), &before), 0);
    int s = dgram();
    errno = 0;
    EXPECT_EQ(zel::localbind(s, "/usr/tmp/sock"), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    ::close(s);
    struct stat after;
    ASSERT_EQ(::lstat(root.host("/usr/tmp/sock").c_str(), &after), 0) << "it must still be there";
    EXPECT_EQ(after.st_ino, before.st_ino);
    ::rmdir(root.host("/usr/tmp/sock").c_str());
    ::unlink(root.host("/usr/tmp/sock").c_str());
  }
  // Shows that the link was not followed to its target either.
  EXPECT_EQ(root.read("/usr/tmp/target"), "keep me");
}

}  // namespace
