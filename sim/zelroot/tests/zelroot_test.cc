// zelroot lays out the phone root every program and test runs in: its folders and
// their modes, the skeleton files, the built programs and the host commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"
#include "kit.h"
#include "plat/trace.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder for zelroot to fill, removed afterwards.
class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zrXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  int zelroot(const std::string& args, std::string* err = nullptr) {
    int status = -1;
    std::string out = kit::hostOutput(kit::buildBin() + "/zelroot " + args + " 2>&1", &status);
    if (err) *err = out;
    return status;
  }
  std::string dir;
};

mode_t modeOf(const std::string& file) {
  struct stat st;
  return ::lstat(file.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(Layout, FoldersFilesAndPrograms) {
  ASSERT_EQ(zelroot(dir), 0);
  for (const char* f : {"bin", "sbin", "etc/trace", "usr/local/trace", "usr/tmp", "tmp", "zel", "dev", "flash",
                        "var/log", "host"})
    EXPECT_TRUE(fs::is_directory(dir + "/" + f)) << f;
  // Any account may leave files in the temporary folders, and remove only its own.
  for (const char* f : {"tmp", "usr/tmp"}) EXPECT_EQ(modeOf(dir + "/" + f) & 07777, 01777u) << f;
  EXPECT_EQ(modeOf(dir + "/etc/login.keys") & 0777, 0600u);
  EXPECT_TRUE(S_ISCHR(modeOf(fs::canonical(dir + "/dev/null"))));
  EXPECT_TRUE(S_ISREG(modeOf(dir + "/dev/tty0")));
  EXPECT_TRUE(fs::is_regular_file(dir + "/etc/passwd"));
  EXPECT_TRUE(fs::is_regular_file(dir + "/etc/trace/dhcp.master.trc"));

  struct Link {
    const char* at;
    std::string to;  // what it resolves to
  } links[] = {
      {"bin/tarnel", fs::canonical(kit::buildBin() + "/tarnel")},
      {"bin/sh", fs::canonical(kit::buildBin() + "/sh")},  // the phone's own shell
      {"sbin/tftpd", fs::canonical(kit::buildBin() + "/tftp")},
      // An invocation name stays one: it points at its program inside the root.
      {"bin/whoami", fs::canonical(kit::buildBin() + "/id")},
  };
  for (const Link& l : links) EXPECT_EQ(fs::canonical(dir + "/" + l.at).string(), l.to) << l.at;
  EXPECT_EQ(fs::read_symlink(dir + "/bin/whoami").string(), "id");
  EXPECT_FALSE(fs::exists(dir + "/bin/zelroot"));  // a host tool, not a phone program
  // Host commands where the phone has its own standard ones, and the host's shell
  // beside the phone's.
  for (const char* c : {"sh-host", "uname", "sleep", "cat"}) {
    EXPECT_TRUE(fs::is_symlink(dir + "/bin/" + c)) << c;
    EXPECT_EQ(::access((dir + "/bin/" + c).c_str(), X_OK), 0) << c;
  }
}

TEST_F(Layout, ALaterRunKeepsTheLayout) {
  ASSERT_EQ(zelroot(dir), 0);
  std::string err;
  ASSERT_EQ(zelroot(dir, &err), 0) << err;
  EXPECT_EQ(fs::canonical(dir + "/bin/tarnel").string(), fs::canonical(kit::buildBin() + "/tarnel").string());
  EXPECT_EQ(fs::read_symlink(dir + "/bin/whoami").string(), "id");
  EXPECT_TRUE(S_ISCHR(modeOf(fs::canonical(dir + "/dev/null"))));
}

TEST_F(Layout, BadArgumentsAndAFolderThatCannotBeMade) {
  struct Case {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"", 2, "usage: zelroot DIR\n"},
      {"-x", 2, "usage: zelroot DIR\n"},
      {dir + " " + dir, 2, "usage: zelroot DIR\n"},
      // A file where the root's folder must be.
      {dir + "/file/root", 1, "zelroot: "},
  };
  std::FILE* f = std::fopen((dir + "/file").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string err;
    EXPECT_EQ(zelroot(c.args, &err), c.status);
    EXPECT_EQ(err.rfind(c.says, 0), 0u) << err;
  }
}

TEST(PhoneRoot, EveryShippedMasterFileLoads) {
  kit::Root root;
  DIR* d = ::opendir(root.host("/etc/trace").c_str());
  ASSERT_NE(d, nullptr);
  int files = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string file = e->d_name;
    const std::string suffix = ".master.trc";
    if (file.size() <= suffix.size() || !file.ends_with(suffix)) continue;
    std::string name = file.substr(0, file.size() - suffix.size());
    zel::t_trcValues v;
    EXPECT_EQ(zel::loadtrc(&v, name.c_str()), 0) << name;
    EXPECT_EQ(v.baseseverity, zel::LOG_ERR) << name;
    ++files;
  }
  ::closedir(d);
  EXPECT_GE(files, 13);
}

TEST(PhoneRoot, NullDeviceDiscards) {
  kit::Root root;
  kit::Result r = root.run({"sh", "-c", "echo lost > /dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(::stat(root.host("/dev/null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
