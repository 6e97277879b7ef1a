#include <cerrno>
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
  memcpy(to.sun_path, host.c_str(), host.size() + 1);
  EXPECT_EQ(::sendto(c, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
  char got;
  EXPECT_EQ(::recv(b, &got, 1, 0), 1);
  ::close(b);
  ::close(c);

  int d = dgram();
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

}  // namespace
