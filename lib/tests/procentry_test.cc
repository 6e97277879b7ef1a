#include <gtest/gtest.h>
#include <vector>

#include "kit.h"
#include "zel/procentry.h"

namespace {

TEST(ProcessHeader, WordsAsTheBuildWritesThem) {
  struct Case {
    // environ is bssEnd rounded up to a multiple of 16: 0x08002001 and 0x08002008 both give
    // 0x08002010, and 0x08002010 stays as it is.
    uint32_t textSize, bssStart, bssEnd, environ;
  } cases[] = {
      {0x1234, 0x08001000, 0x08002008, 0x08002010},  // ends 8 past a multiple of 16
      {0x1234, 0x08001000, 0x08002010, 0x08002010},  // ends on a multiple of 16
      {0x1234, 0x08001000, 0x08002001, 0x08002010},
      {0, 0x08000000, 0x08000000, 0x08000000},
  };
  for (const Case& c : cases) {
    zel::t_procHdr h = zel::procHdrFor(c.textSize, c.bssStart, c.bssEnd);
    EXPECT_EQ(h.startAddr, 0x200010u);
    EXPECT_EQ(h.textEnd, 0x200000u + c.textSize);
    EXPECT_EQ(h.gpAddr, c.bssStart);
    EXPECT_EQ(h.environ, c.environ) << std::hex << c.bssEnd;
  }
  zel::t_procHdr h = zel::procHdrFor(0x1234, 0x08001000, 0x08002008);
  auto bytes = zel::encodeProcHdr(h);
  const uint8_t want[16] = {0x00, 0x20, 0x00, 0x10, 0x00, 0x20, 0x12, 0x34,
                            0x08, 0x00, 0x10, 0x00, 0x08, 0x00, 0x20, 0x10};
  EXPECT_EQ(0, memcmp(bytes.data(), want, 16));
  zel::t_procHdr back = zel::decodeProcHdr(want);
  EXPECT_EQ(back.environ, h.environ);
  EXPECT_EQ(back.textEnd, h.textEnd);
}

int g_argc;
char** g_envp;
// The result depends on argc, so 42 from two arguments shows that both the count and the return
// value got through.
int fakeMain(int argc, char**, char** envp) {
  g_argc = argc;
  g_envp = envp;
  return argc == 0 ? 0 : 40 + argc;
}

TEST(ProcessEntry, CountsArgumentsAndPassesTheResult) {
  kit::Root root;
  char* empty[] = {nullptr};
  char a[] = "fabx", b[] = "-r";
  char* two[] = {a, b, nullptr};
  char e[] = "HOME=/";
  char* envp[] = {e, nullptr};
  EXPECT_EQ(zel::_procRun(empty, envp, fakeMain), 0);
  EXPECT_EQ(g_argc, 0);
  EXPECT_EQ(zel::_procRun(two, envp, fakeMain), 42);
  EXPECT_EQ(g_argc, 2);
  EXPECT_EQ(g_envp, envp);
}

TEST(ProcessEntry, RefusesToStartWithoutAPhoneRoot) {
  kit::Root root;
  for (const char* env : {"ZEL_ROOT=", "ZEL_ROOT=relative/dir", "ZEL_ROOT=/nonexistent/zel"}) {
    kit::RunOpts o;
    o.env = {env};
    kit::Result r = root.run({"zelq", "list"}, o);
    EXPECT_EQ(r.status, 2) << env;
    EXPECT_NE(r.err.find("zelq: ZEL_ROOT"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
