// Loads through brenvik-sim, as a person checks one from outside: images laid out by
// dspimage.py, both memories, the entry point and the board's event log compared with
// what the image's section table says.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "dsp_fixture.h"
#include "kit.h"

namespace {

// What a successful load prints, in step order; a load that stops early prints a prefix of it
// followed by its error, so the tests can tell from the output how far it got.
const std::string kLoaded =
    "brenvik: Loading internal mem\nbrenvik: Starting dsp execution\nbrenvik: Loading external mem\n";
const std::string kNoWork = "brenvik: Error opening /flash/work.out\n";
const std::string kInternal = "brenvik: Loading internal mem\n";

// Sections of every kind that the loader tells apart.
const char* const kSections = R"([
    section(0x0080, pattern(1, 0x80), name=b'.vectors'),
    section(0x0100, pattern(2, 0x700)),                      # written in several blocks
    section(0x007C, pattern(3, 3), name=b'.never'),          # 0x7C is never loaded
    section(0x1000, pattern(4, 0x20), flags=BSS),            # nothing but the bss flag
    section(0x1100, pattern(5, 0x20), flags=BSS | 0x10000),  # ... in its low 16 bits
    section(0x1200, pattern(6, 0x20), flags=BSS | DATA),     # more than the bss flag
    section(0x1800, size=0x400, flags=BSS),                  # no data at all
    section(0x2000, pattern(7, 0x538)),                      # in the skip list
    section(0x3C00, pattern(8, 0x8F)),                       # a word short of (0x3C00, 0x90)
    section(0x3000, pattern(9, 0xA6)),                       # in the skip list
    section(0x6F00, pattern(10, 0x100)),                     # ends at 0x6FFF
    section(0x4000, []),
    section(0x7000, pattern(11, 600)),                       # 256 + 256 + 88 words
    section(0xA000, pattern(12, 0x20), flags=BSS),           # pass 1 does not look at flags
    section(0xFF00, pattern(13, 0x100)),                     # ends at 0xFFFF
])";

// Each test runs the real driver as a separate process and judges it by its exit status, its
// output and the files it leaves in /tmp/out. prepare() writes an image together with the memories
// and log expected from it, and expectLoaded() compares the last run with these, so a prepare()
// must come before it. Images meant to be refused come from writeImage(), which computes no
// expectation.
class BrenvikSim : public ::testing::Test {
 protected:
  // Open to everyone: one test runs the driver as another user.
  void SetUp() override {
    ASSERT_EQ(::mkdir(root.host("/tmp/out").c_str(), 0777), 0);
    // The mode given to mkdir is reduced by the umask; chmod sets it in full.
    ASSERT_EQ(::chmod(root.host("/tmp/out").c_str(), 0777), 0);
  }

  // brenvik-sim with its outputs in /tmp/out of the root.
  kit::Result sim(std::vector<std::string> args, const kit::RunOpts& opts = {}) const {
    // The output directory goes in front, so a test's own options still precede its calls.
    args.insert(args.begin(), {"brenvik-sim", "-o", root.host("/tmp/out")});
    return root.run(args, opts);
  }
  std::string img() const { return root.host("/tmp/img"); }

  // /tmp/img is the container of the image; /tmp/want.* what a load of it leaves.
  void prepare(const std::string& sections, const std::string& entry, const std::string& base = "0x3F00",
               const std::string& imageArgs = "", const std::string& containerArgs = "") const {
    // The arguments are pasted in as Python source: imageArgs lands inside the coff() call and
    // containerArgs inside container(), so both must begin with a comma when not empty. The
    // expected log opens with the events of initDsp, hence a run compared with it has to call
    // initDsp exactly once before loading.
    dsptest::python(root, "S = " + sections + "\nE = " + entry + "\nB = " + base +
                              "\nopen(ROOT + '/tmp/img', 'wb').write(container(coff(S, E" + imageArgs + ")" +
                              containerArgs +
                              "))\n"
                              "i, e, ev = model(S, E, B)\n"
                              "open(ROOT + '/tmp/want.int', 'wb').write(i)\n"
                              "open(ROOT + '/tmp/want.ext', 'wb').write(e)\n"
                              "open(ROOT + '/tmp/want.log', 'w').write(''.join(l + '\\n' for l in "
                              "INIT_DSP_EVENTS + ev))\n");
  }
  void writeImage(const std::string& expr) const { root.write("/tmp/img", dsptest::image(root, expr)); }

  void expectLoaded(const std::string& what) const {
    EXPECT_EQ(dsptest::memoryDiff(root.read("/tmp/out/int.mem"), root.read("/tmp/want.int")), "") << what;
    EXPECT_EQ(dsptest::memoryDiff(root.read("/tmp/out/ext.mem"), root.read("/tmp/want.ext")), "") << what;
    EXPECT_EQ(root.read("/tmp/out/log"), root.read("/tmp/want.log")) << what;
  }
  // Both memories as they were at power-up.
  void expectUntouched(const std::string& what) const {
    std::string fill = dsptest::image(root, "b'\\xde\\xad' * 0x10000");
    // Internal memory is 0x7000 words, 0xE000 bytes, so the first part of the 0x10000-word fill
    // serves for it as well.
    EXPECT_EQ(dsptest::memoryDiff(root.read("/tmp/out/int.mem"), fill.substr(0, 0xE000)), "") << what;
    EXPECT_EQ(dsptest::memoryDiff(root.read("/tmp/out/ext.mem"), fill), "") << what;
  }
  std::string log() const { return root.read("/tmp/out/log"); }
  // The printed text ends in a newline, which lets tests append further event lines directly.
  std::string initLog() const { return dsptest::python(root, "print('\\n'.join(INIT_DSP_EVENTS))"); }

  kit::Root root;
};

TEST_F(BrenvikSim, LoadsWhatTheSectionTableSays) {
  // The mailbox base 0x6FF6 is the highest that fits: its last word, base + 9, is 0x6FFF. In the
  // skip-list case, 0x537 words at 0x2000 are loaded because the list names 0x538 there, while the
  // section at 0x3100 matches its row in both address and size and is left out. With the fallback
  // image alone, the error for work.out appears twice, since each pass opens the image afresh.
  struct Case {
    const char* what;
    std::string sections, entry, base;
    std::string imageArgs, containerArgs;  // more arguments of coff() and container()
    std::vector<std::string> options;
    const char* name;  // the file of /flash it goes to
    std::string out;
  } cases[] = {
      {"data words as stored", kSections, "0x0100", "0x3F00", "", "", {}, "work.out", kLoaded},
      {"data words swapped", kSections, "0x0100", "0x3F00", ", swap=True", "", {}, "work.out", kLoaded},
      {"checksum verified", kSections, "0x0100", "0x3F00", ", swap=True", "", {"-k"}, "work.out", kLoaded},
      {"checksum wrong, not verified", kSections, "0x0100", "0x3F00", "", ", cksum=False", {}, "work.out", kLoaded},
      {"mailbox elsewhere", kSections, "0x0abc", "0x2400", "", "", {"-b", "0x2400"}, "work.out", kLoaded},
      {"mailbox at the top of internal memory", kSections, "0xffff", "0x6FF6", "", "", {"-b", "0x6ff6"}, "work.out",
       kLoaded},
      {"a skip-list address with another size",
       "[section(0x2000, pattern(7, 0x537)), section(0x3100, pattern(8, 0xA6)), section(0x7000, pattern(2, 10))]",
       "0x2000", "0x3F00", "", "", {}, "work.out", kLoaded},
      {"only the fallback image", kSections, "0x0100", "0x3F00", "", "", {}, "dsp_cm.out",
       kInternal + kNoWork + "brenvik: Starting dsp execution\nbrenvik: Loading external mem\n" + kNoWork},
  };
  for (const Case& c : cases) {
    prepare(c.sections, c.entry, c.base, c.imageArgs, c.containerArgs);
    std::vector<std::string> args = c.options;
    // An empty string in the list stands for the image's path, which is known only at run time.
    // The case's options are already in args, ahead of the calls.
    for (const char* a : {"initDsp", "flash", c.name, "", "brenvik"}) args.push_back(*a ? a : img());
    kit::Result r = sim(args);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    expectLoaded(c.what);
    // A leftover work.out would be found first by the next case and hide the fallback image.
    root.remove(std::string("/flash/") + c.name);
  }
}

TEST_F(BrenvikSim, ImagesThatCannotBeLoadedAsTheySayAreRefusedBeforeAnyWrite) {
  // One internal and one external section, both valid, so a refusal can come only from what the
  // case changes or adds.
  const std::string good = "section(0x0100, pattern(1, 0x40)), section(0x7000, pattern(2, 0x40))";
  const std::string invalid = kInternal + "DSP Loader: Invalid COFF2 format\n";
  const std::string inflating = kInternal + "brenvik: Error inflating dsp code\n";
  // The bounds are missed by as little as one word: 0x101 words at 0x6F00 end at 0x7001, past
  // 0x7000, and 0x10 words at 0x0070 end at 0x80 and so cover the start word 0x7F. A raw offset of
  // 0xFFFFFFFF plus 2 bytes would wrap to 1 in 32 bits and look valid; the parser adds in 64 bits.
  // The table cut at 22 + 28 + 48 + 20 bytes keeps one whole section header and 20 bytes of the
  // next. The 110000 extra words alone fill the 220000-byte image buffer.
  struct Case {
    const char* what;
    std::string container;
    std::string out;
  } cases[] = {
      {"optional header size 0", "container(coff([" + good + "], 0x100, opt_size=0))", invalid},
      {"an optional header of 32 bytes", "container(coff([" + good + "], 0x100, opt_size=32))", invalid},
      {"an optional header said to be 32 bytes", "container(coff([" + good + "], 0x100, opt_size_field=32))",
       invalid},
      {"the file header alone", "container(coff([" + good + "], 0x100)[:22])", invalid},
      {"the section table cut short", "container(coff([" + good + "], 0x100)[:22 + 28 + 48 + 20])", invalid},
      {"section data past the end", "container(coff([" + good + "], 0x100)[:-2])", invalid},
      {"raw data offset at 4 GiB - 1",
       "container(coff([" + good + ", section(0x0200, size=1, raw=0xFFFFFFFF)], 0x100))", invalid},
      {"an address above 16 bits", "container(coff([" + good + ", section(0x10200, pattern(3, 4))], 0x100))",
       invalid},
      {"an address negative as a signed word",
       "container(coff([" + good + ", section(0xFFFF0200, pattern(3, 4))], 0x100))", invalid},
      {"an internal section past 0x6FFF", "container(coff([" + good + ", section(0x6F00, pattern(3, 0x101))], 0x100))",
       invalid},
      {"an internal section over the start word",
       "container(coff([" + good + ", section(0x0070, pattern(3, 0x10))], 0x100))", invalid},
      {"a section at the start word", "container(coff([" + good + ", section(0x007F, pattern(3, 1))], 0x100))",
       invalid},
      {"an external section past 0xFFFF", "container(coff([" + good + ", section(0xFF00, pattern(3, 0x101))], 0x100))",
       invalid},
      {"a bare zlib stream", "zlib.compress(coff([" + good + "], 0x100)) + b'\\0\\0'", inflating},
      {"more than the image buffer",
       "container(coff([" + good + "], 0x100) + struct.pack('>110000H', *pattern(9, 110000)))", inflating},
      {"an empty file", "b''", inflating},
      {"entry point 0", "container(coff([" + good + "], 0))", kInternal + "brenvik: Starting dsp execution\n"
                                                                         "brenk: Invalid Entry Point\n"},
      {"entry point 0x10000", "container(coff([" + good + "], 0x10000))",
       kInternal + "brenvik: Starting dsp execution\nbrenk: Invalid Entry Point\n"},
      {"entry point 0x10100 (not cut to 0x0100)", "container(coff([" + good + "], 0x10100))",
       kInternal + "brenvik: Starting dsp execution\nbrenk: Invalid Entry Point\n"},
  };
  // Every run below makes the same board set-up, so its log is worked out once.
  const std::string init = initLog();
  for (const Case& c : cases) {
    writeImage(c.container);
    kit::Result r = sim({"initDsp", "flash", "work.out", img(), "brenvik"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    // The DSP was never started, nothing reached external memory.
    EXPECT_EQ(log(), init) << c.what;
    // A bad entry point is noticed only at the start, after pass 0 has written the internal
    // section, so memory is not expected to be untouched in those cases.
    if (c.out.find("Entry Point") == std::string::npos) expectUntouched(c.what);
  }
}

// The same kind of container loads without -k, as the table of good loads shows; here the option
// alone turns the wrong checksum into an inflating error, before a word is written.
TEST_F(BrenvikSim, ACheckedChecksumRefusesAWrongOne) {
  prepare(kSections, "0x100", "0x3F00", "", ", cksum=False");
  kit::Result r = sim({"-k", "initDsp", "flash", "work.out", img(), "brenvik"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kInternal + "brenvik: Error inflating dsp code\n");
  expectUntouched("-k");
}

TEST_F(BrenvikSim, WithoutAnImageTheLoadStopsAtOnce) {
  kit::Result r = sim({"initDsp", "brenvik"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kInternal + kNoWork + "brenvik: Error opening /flash/dsp_cm.out\n");
  // Nothing beyond the set-up is logged: the load gives up before it touches the board.
  EXPECT_EQ(log(), initLog());
}

// An image file that cannot be read whole into memory is not loaded, with the reason:
// one that reads short, and one too large to hold.
TEST_F(BrenvikSim, AnImageThatCannotBeReadWholeIsNotLoaded) {
  // A folder in the image's place opens, but gives no bytes.
  ASSERT_EQ(::mkdir(root.host("/flash/work.out").c_str(), 0755), 0);
  struct stat st;
  ASSERT_EQ(::stat(root.host("/flash/work.out").c_str(), &st), 0);
  kit::Result r = sim({"initDsp", "brenvik"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kInternal + "brenvik: File size = " + std::to_string(st.st_size) + " bytes, Bytes read = 0 bytes\n");
  expectUntouched("a folder");
  ASSERT_EQ(::rmdir(root.host("/flash/work.out").c_str()), 0);

  // 3 GB (sparse: it takes no room) is more than the module may take.
  root.write("/flash/work.out", "");
  ASSERT_EQ(::truncate(root.host("/flash/work.out").c_str(), 3221225472), 0);
  r = sim({"initDsp", "brenvik"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kInternal + "brenvik: Error allocating 3221225472 bytes\n");
  expectUntouched("3 GB");
}

// The loads all run in one process, so memory that a failed one did not give back would add up and
// could starve the last. The bad stream lacks its final byte, which lets inflation get nearly to
// the end before it fails.
TEST_F(BrenvikSim, FailedLoadsLeaveRoomForTheNextOne) {
  // Each bad image fails after the inflater took its memory.
  writeImage("container(b'', stream=zlib.compress(coff([section(0x100, pattern(1, 0x4000))], 0x100))[:-1])");
  // prepare() writes its good image to /tmp/img too, so the bad one is moved out of the way first.
  ASSERT_EQ(::rename(img().c_str(), root.host("/tmp/bad").c_str()), 0);
  prepare(kSections, "0x100");
  std::vector<std::string> args = {"initDsp", "flash", "work.out", root.host("/tmp/bad")};
  for (int i = 0; i < 8; ++i) args.push_back("brenvik");
  // The good image replaces the bad one in flash within the same run, after the eight failures.
  for (const char* a : {"flash", "work.out", "", "brenvik"}) args.push_back(*a ? a : img());
  kit::Result r = sim(args);
  // A failed call does not stop the ones after it, but it does make the exit status 1, even when
  // the last load succeeds.
  EXPECT_EQ(r.status, 1) << "the failed calls count";
  std::string failed = kInternal + "brenvik: Error inflating dsp code\n";
  std::string want;
  for (int i = 0; i < 8; ++i) want += failed;
  EXPECT_EQ(r.out, want + kLoaded);
  // The expected log holds one set-up and one load, so this also shows that the failed loads
  // caused no events.
  expectLoaded("after 8 failed loads");
}

TEST_F(BrenvikSim, TheImageIsOnlyRead) {
  prepare(kSections, "0x100");
  // The other user must be able to pass through the root directory to reach anything under it.
  ASSERT_EQ(::chmod(root.dir().c_str(), 0755), 0);
  root.write("/flash/work.out", root.read("/tmp/img"), 0444);
  // Neither the file nor its directory may be written, so a load that opened the image for writing
  // or created a file beside it would fail.
  ASSERT_EQ(::chmod(root.host("/flash").c_str(), 0555), 0);
  kit::RunOpts user;
  user.uid = 65534;
  kit::Result r = sim({"initDsp", "brenvik"}, user);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kLoaded);
  expectLoaded("as a user who may only read the image");
  ::chmod(root.host("/flash").c_str(), 0755);
}

// Without initDsp, chip select 4 is not decoded. Pass 0 does not notice, because its stores report
// nothing back; the load stops only when it reads the mailbox base.
TEST_F(BrenvikSim, ABoardThatWasNotSetUpFaults) {
  prepare(kSections, "0x100");
  kit::Result r = sim({"flash", "work.out", img(), "brenvik"});
  EXPECT_EQ(r.status, 1);
  // Every access is lost, so the mailbox base reads as the empty bus.
  EXPECT_EQ(r.out, kInternal + "brenvik: Starting dsp execution\nbrenvik: Invalid mailbox base ffff\n");
  std::string events = log();
  EXPECT_EQ(events.rfind("fault ", 0), 0u) << events;
  // The leading newline ties the match to the start of a line; the first line, which has none
  // before it, is already known to be a fault.
  EXPECT_EQ(events.find("\nstart"), std::string::npos) << events;
  EXPECT_EQ(events.find("\nreg"), std::string::npos) << events;
  expectUntouched("no chip select");
}

// With the base at 0x6FF7, base + 9 is 0x7000, one word past internal memory; 0x6FF6 is accepted
// in the table of good loads.
TEST_F(BrenvikSim, AMailboxOutsideInternalMemoryIsNotUsed) {
  prepare(kSections, "0x100");
  kit::Result r = sim({"-b", "0x6ff7", "initDsp", "flash", "work.out", img(), "brenvik"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kInternal + "brenvik: Starting dsp execution\nbrenvik: Invalid mailbox base 6ff7\n");
  // The base can be read only from a started program, so the start is logged, but no chunk or end
  // follows.
  EXPECT_EQ(log(), initLog() + "start 0100\n");
}

// wrDspMemi stores its value in four consecutive words and wrDspMem in one. The dump prints 16
// words a line, so two lines from 0x00FE reach 0x011D and show the untouched words on both sides
// of the four. The data register reads dead at 0x3F7F because no program was started to publish a
// base there.
TEST_F(BrenvikSim, DebugEntryPointsReadAndWriteDspMemory) {
  kit::Result r = sim({"initDsp", "wrDspMemi", "0x100", "0x1234", "wrDspMem", "0x200", "0xbeef", "rdDspMem", "0xfe",
                       "2", "wrHpiAddr", "0x3f7f", "rdHpiRegs", "wrDspMem", "0x0", "07"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\n00fe: dead dead 1234 1234 1234 1234 dead dead dead dead dead dead dead dead dead dead \n"
            "010e: dead dead dead dead dead dead dead dead dead dead dead dead dead dead dead dead \n\n"
            "addr = 3f7f\naddr = 3f7f\nctrl = 0\ndata = dead\n");
  std::string want = dsptest::python(
      root, "m = [FILL] * 0x7000\nm[0x100:0x104] = [0x1234] * 4\nm[0x200] = 0xbeef\nm[0] = 7\n"
            "out(struct.pack('>28672H', *m))");
  EXPECT_EQ(dsptest::memoryDiff(root.read("/tmp/out/int.mem"), want), "");
  // Memory accesses from the host leave no line in the log unless they fault or reach the program.
  EXPECT_EQ(log(), initLog());
}

// These cases play the loader's part by hand, with the default mailbox at 0x3F00: address at
// 0x3F06, size at 0x3F07, load-done flag at 0x3F08, end flag at 0x3F09. In the first, the flag is
// raised again after the end and must give no second chunk. In the last, the second initDsp resets
// the DSP, so its events appear again and the flag that follows is ignored.
TEST_F(BrenvikSim, TheDspProgramModelAnswersItsMailbox) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string log;  // after the board set-up
  } cases[] = {
      {"a chunk and the end",
       {"wrDspMem", "0x7f", "0x100", "wrDspMemi", "0x3100", "7", "wrDspMem", "0x3f06", "0x9000", "wrDspMem", "0x3f07",
        "4", "wrDspMem", "0x3f08", "1", "wrDspMem", "0x3f09", "1", "wrDspMem", "0x3f08", "1"},
       "start 0100\nchunk 9000 4\nend\n"},
      {"nothing before the start",
       {"wrDspMem", "0x3f06", "0x9000", "wrDspMem", "0x3f07", "4", "wrDspMem", "0x3f08", "1"}, ""},
      {"a start word of 0 starts nothing", {"wrDspMem", "0x7f", "0", "wrDspMem", "0x3f08", "1"}, ""},
      {"a reset stops the program",
       {"wrDspMem", "0x7f", "0x100", "wrDspMem", "0x3f07", "4", "wrDspMem", "0x3f06", "0x9000", "initDsp", "wrDspMem",
        "0x3f08", "1"},
       "start 0100\n" + dsptest::python(root, "print('\\n'.join(INIT_DSP_EVENTS))")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"initDsp"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    kit::Result r = sim(args);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(log(), initLog() + c.log) << c.what;
  }
  std::string ext = root.read("/tmp/out/ext.mem");
  // The last case above copied nothing, so a chunk is sent once more to look at the memory itself.
  sim({"initDsp", "wrDspMem", "0x7f", "0x100", "wrDspMemi", "0x3100", "7", "wrDspMem", "0x3f06", "0x9000",
       "wrDspMem", "0x3f07", "4", "wrDspMem", "0x3f08", "1"});
  ext = root.read("/tmp/out/ext.mem");
  // Word 0x9000 lies at byte 0x12000. The 12 bytes compared begin one word earlier and end one
  // word later, so a copy that is shifted or too long shows up. The explicit length is needed
  // because the literal contains zero bytes.
  EXPECT_EQ(ext.substr(0x12000 - 2, 12), std::string("\xde\xad\x00\x07\x00\x07\x00\x07\x00\x07\xde\xad", 12));
  // Words are written to the file high byte first, so the published base 0x3F00 reads as 3f 00.
  EXPECT_EQ(root.read("/tmp/out/int.mem").substr(2 * 0x3f7f, 2), std::string("\x3f\x00", 2));
}

// Good and bad cases sit side by side at the limits: a one-line dump from 0x6FF0 ends at 0x6FFF
// and is served, while one from 0x6FF8 runs to 0x7007 and faults. The option value 0xffff0f10
// makes the upper 16 address bits count, so a base register of 0x50000401 does not decode the host
// port that 0x40000401 does. The chunk cases break one rule each: size above 256, target below
// 0x7000, end past 0x10000, size 0.
TEST_F(BrenvikSim, AccessesTheHardwareWouldNotServeAreFaults) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool faults;
  } cases[] = {
      {"host port before chip select 4 is set up", {"wrDspMem", "0x10", "1"}, true},
      {"chip select 4 preset by the board", {"-r", "0x120=0x40000401", "-r", "0x124=0xffff0f10", "wrDspMem", "0x10", "1"},
       false},
      {"chip select 4 at another base", {"-r", "0x120=0x50000401", "-r", "0x124=0xffff0f10", "wrDspMem", "0x10", "1"},
       true},
      {"internal memory above 0x6FFF", {"initDsp", "wrDspMem", "0x7000", "1"}, true},
      {"a dump that runs above 0x6FFF", {"initDsp", "rdDspMem", "0x6ff8", "1"}, true},
      {"a dump that ends at 0x6FFF", {"initDsp", "rdDspMem", "0x6ff0", "1"}, false},
      {"a chunk larger than the bounce buffer",
       {"initDsp", "wrDspMem", "0x7f", "1", "wrDspMem", "0x3f06", "0x8000", "wrDspMem", "0x3f07", "257", "wrDspMem",
        "0x3f08", "1"},
       true},
      {"a chunk into internal memory",
       {"initDsp", "wrDspMem", "0x7f", "1", "wrDspMem", "0x3f06", "0x6000", "wrDspMem", "0x3f07", "4", "wrDspMem",
        "0x3f08", "1"},
       true},
      {"a chunk past 0xFFFF",
       {"initDsp", "wrDspMem", "0x7f", "1", "wrDspMem", "0x3f06", "0xfffe", "wrDspMem", "0x3f07", "4", "wrDspMem",
        "0x3f08", "1"},
       true},
      {"an empty chunk",
       {"initDsp", "wrDspMem", "0x7f", "1", "wrDspMem", "0x3f06", "0x8000", "wrDspMem", "0x3f07", "0", "wrDspMem",
        "0x3f08", "1"},
       true},
  };
  for (const Case& c : cases) {
    kit::Result r = sim(c.args);
    std::string events = log();
    bool faulted = events.find("fault ") != std::string::npos;
    EXPECT_EQ(faulted, c.faults) << c.what << "\n" << events;
    // A fault makes the run fail even though the store that caused it returns no error.
    EXPECT_EQ(r.status, c.faults ? 1 : 0) << c.what;
    // The newline put in front lets a chunk on the very first line be found too.
    EXPECT_EQ(("\n" + events).find("\nchunk "), std::string::npos) << c.what;
    if (std::string(c.what).find("preset") != std::string::npos) {
      EXPECT_EQ(events, "") << "presets are not logged";
    }
  }
}

// The whole command line is checked before the first call runs. Most cases therefore carry a valid
// flash call, whose image would appear in /flash if calls were carried out while later arguments
// were still unread.
TEST_F(BrenvikSim, UsageErrorsRunNothing) {
  writeImage("container(coff([], 0x100))");
  const std::vector<std::string> place = {"flash", "work.out", img()};
  // Options go in pre, since they must precede the calls, and the faulty call goes in post, behind
  // the valid one.
  auto with = [&](std::vector<std::string> pre, std::vector<std::string> post) {
    pre.insert(pre.end(), place.begin(), place.end());
    pre.insert(pre.end(), post.begin(), post.end());
    return pre;
  };
  // The numbers lie just outside their ranges: 0x10000 and 65536 need 17 bits, 4294967296 needs
  // 33, register offset 0x122 is no multiple of 4, and 0x4000 is the first offset past the
  // register map. File names with a slash, the name .. and the empty name are refused, which keeps
  // flash inside its directory.
  const std::vector<std::string> cases[] = {
      {},
      with({}, {"nosuchcall"}),
      with({}, {"wrDspMem", "0x10"}),
      with({}, {"wrDspMem", "0x10000", "1"}),
      with({}, {"wrDspMem", "1", "65536"}),
      with({}, {"wrHpiAddr", "-1"}),
      with({}, {"wrHpiAddr", "0x1g"}),
      with({}, {"wrHpiAddr", ""}),
      with({}, {"wrHpiAddr", " 1"}),
      with({}, {"rdDspMem", "0", "4294967296"}),
      with({"-b", "0x10000"}, {}),
      with({"-r", "0x122=1"}, {}),
      with({"-r", "0x4000=1"}, {}),
      with({"-r", "0x120"}, {}),
      with({"-r", "=1"}, {}),
      with({"-x"}, {}),
      with({}, {"flash", "../work.out", img()}),
      with({}, {"flash", "a/b", img()}),
      with({}, {"flash", "..", img()}),
      with({}, {"flash", "", img()}),
      with({}, {"flash", "x"}),
  };
  for (const auto& args : cases) {
    std::string shown;
    // Brackets make empty arguments and leading blanks visible in a failure message.
    for (const std::string& a : args) shown += " [" + a + "]";
    kit::Result r = sim(args);
    // Status 2 means a bad command line, as distinct from 1 for a call that failed.
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_NE(r.err.find("usage: brenvik-sim [-k] [-b BASE] [-r OFF=VALUE]... [-o DIR] CALL...\n"), std::string::npos)
        << shown << "\n" << r.err;
    EXPECT_FALSE(root.exists("/flash/work.out")) << shown;
  }
  // Run without the helper, which would add -o and its directory; this is the truly empty command
  // line.
  kit::Result r = root.run({"brenvik-sim"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("brenvik-sim: no call given\nusage: brenvik-sim ", 0), 0u) << r.err;
  r = root.run({"brenvik-sim", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // Help goes to the error stream like the usage errors, but with status 0.
  EXPECT_EQ(r.err.rfind("usage: brenvik-sim ", 0), 0u) << r.err;
}

TEST_F(BrenvikSim, FlashPlacesAndRemovesImagesWhole) {
  // An image without sections is enough, because flash copies the bytes and no load follows.
  writeImage("container(coff([], 0x100))");
  std::string bytes = root.read("/tmp/img");
  // A dash in place of the source removes the file, so the fallback image is placed and then taken
  // away within one run.
  kit::Result r = sim({"flash", "work.out", img(), "flash", "dsp_cm.out", img(), "flash", "dsp_cm.out", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(root.read("/flash/work.out"), bytes);
  EXPECT_FALSE(root.exists("/flash/dsp_cm.out"));

  r = sim({"flash", "work.out", "/nonexistent/image", "flash", "nothere", "-"});
  EXPECT_EQ(r.status, 1);
  // The one line of errors belongs to the failed copy: removing a file that is not there is
  // silent, and the copy alone accounts for the status.
  EXPECT_EQ(r.err, "brenvik-sim: flash work.out: /nonexistent/image: No such file or directory\n");
  EXPECT_EQ(root.read("/flash/work.out"), bytes) << "a failed copy leaves the old image";
  EXPECT_EQ(std::string(), r.out);
}

}  // namespace
