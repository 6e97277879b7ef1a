// The loader's state between calls: the entry point belongs to the image the last pass
// parsed, never to an earlier one.
#include <gtest/gtest.h>

#include "board.h"
#include "brenvik.h"
#include "capture.h"
#include "dsp_fixture.h"
#include "hpi.h"

namespace {

// The members are built in declaration order and refer to one another: sim keeps a reference to
// log, and board to both, so log has to stay ahead of them. SetUp installs the board as the bus
// before initDsp, whose register stores go through it.
class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    dsp::setBus(&board);
    dsp::initDsp();
  }
  // The board dies with the fixture, so the global bus must stop pointing at it first.
  void TearDown() override { dsp::setBus(nullptr); }
  void flash(const std::string& expr) { root.write(dsp::kWorkImage, dsptest::image(root, expr)); }
  int pass0(std::string* out) {
    int r = 0;
    *out = kit::captured(STDOUT_FILENO, [&] { r = dsp::brenkLoadCoffSections(0); });
    return r;
  }

  kit::Root root;
  dsp::EventLog log;
  dsp::SimDsp sim{log, dsp::SimDsp::kDefaultMailbox};
  dsp::SimBoard board{sim, log};
};

TEST_F(Loader, EveryPassClearsTheEntryPointBeforeItReadsItsImage) {
  std::string out;
  flash("container(coff([section(0x100, pattern(1, 4))], 0x0123))");
  ASSERT_EQ(pass0(&out), 0) << out;
  EXPECT_EQ(dsp::G_uEntryPoint, 0x0123);

  struct Case {
    const char* what;
    const char* image;  // "" for no image at all
    const char* message;
  } cases[] = {
      {"no image", "", "brenvik: Error opening /flash/work.out\nbrenvik: Error opening /flash/dsp_cm.out\n"},
      {"not a container", "b'garbage'", "brenvik: Error inflating dsp code\n"},
      {"not COFF2", "container(b'\\0' * 64)", "DSP Loader: Invalid COFF2 format\n"},
  };
  for (const Case& c : cases) {
    // Each round first loads the good image, so the entry point is 0x0123 when the bad one is
    // tried; without that, a 0 left from the round before would pass the check below.
    ASSERT_EQ(pass0(&out), 0);
    ASSERT_EQ(dsp::G_uEntryPoint, 0x0123);
    if (*c.image)
      flash(c.image);
    else
      root.remove(dsp::kWorkImage);
    EXPECT_EQ(pass0(&out), -1) << c.what;
    EXPECT_EQ(out, c.message) << c.what;
    EXPECT_EQ(dsp::G_uEntryPoint, 0) << c.what;
    // With the entry point cleared, a start attempted after the failed pass is refused instead of
    // running the earlier image's code.
    out = kit::captured(STDOUT_FILENO, [] { EXPECT_EQ(dsp::brenkStartExecution(), -1); });
    EXPECT_EQ(out, "brenk: Invalid Entry Point\n") << c.what;
    flash("container(coff([section(0x100, pattern(1, 4))], 0x0123))");
  }
  // Nothing ever started the DSP.
  for (const std::string& line : log.lines()) EXPECT_NE(line.rfind("start", 0), 0u) << line;
}

// An entry point that does not fit is kept as 0, not cut down: 0x10001 would otherwise become 1
// and 0x80000100 become 0x0100, both startable. The pass itself still succeeds, since its sections
// are good.
TEST_F(Loader, AnEntryPointBeyond16BitsIsNoEntryPoint) {
  const struct {
    uint32_t entry;
    uint16_t kept;
  } cases[] = {{0xFFFF, 0xFFFF}, {0x10000, 0}, {0x10001, 0}, {0x80000100, 0}};
  for (const auto& c : cases) {
    flash("container(coff([section(0x100, pattern(1, 4))], " + std::to_string(c.entry) + "))");
    std::string out;
    EXPECT_EQ(pass0(&out), 0) << out;
    EXPECT_EQ(dsp::G_uEntryPoint, c.kept) << std::hex << c.entry;
  }
}

}  // namespace
