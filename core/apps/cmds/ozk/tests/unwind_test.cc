// Call stacks as the viewer rebuilds them: on code the cross toolchain compiled, and on
// code words laid out by hand for each rule of the walk (frame types, the scans, the
// map lookup, the stop rules, the code sources and their failures).
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "ozk_fixture.h"
#include "pty_driver.h"

namespace ozktest {
namespace {

using Lines = std::vector<std::string>;

// prog(): a program at 0x200000 of three functions at fixed places:
//   leaf    0x200100  no frame; faults at 0x200104
//   caller  0x200200  frame 32, ra at 28; calls leaf, returns to 0x200210
//   _start  0x200300  frame 24, ra at 20; calls caller, returns to 0x200310
// user(pc, ra, slots): its core, the program at /bin/prog, sp at SP.
const char* const kProg = R"PY(
SP = 0x2FFEFF00
def prog(extra=None):
    a = Asm(0x200000)
    a.nop().jr_ra()
    a.pad_to(0x2000FC).jr_ra()            # the end of whatever comes before the leaf
    a.nop().store_zero().jr_ra().nop()    # leaf
    a.pad_to(0x200200)
    a.addiu_sp(-32).sw_ra(28).jal(0x200100).nop().lw_ra(28).addiu_sp(32).jr_ra().nop()
    a.pad_to(0x200300)
    a.addiu_sp(-24).sw_ra(20).jal(0x200200).nop().lw_ra(20).addiu_sp(24).jr_ra().nop()
    if extra:
        extra(a)
    a.pad_to(0x200800)
    return a
MAP = '''.text 0x00200000 0x800 C:\\work\\obj\\prog.o
  leaf 0x00200100
  caller 0x00200200
  _start 0x00200300
.rdata 0x00200800 0x20
'''
def user(pc, ra, slots, a=None, exe='/bin/prog', size=512, extra=(), write=True):
    if write:
        put(exe, zel_image((a or prog()).bytes()))
    put('/tmp/u.core', user_core(exe, pc, ra, SP, slots, size=size, extra=extra))
CHAIN = {SP + 28: 0x200310, SP + 32 + 20: 0xCDCDCDCD}
)PY";

// Both helpers work on one core, /tmp/u.core, which the python function user() in kProg writes.
// The member user() has the same name but another job: it puts kProg in front of the body, because
// each script has to bring its own definitions, and the body then calls the python one.
class Unwind : public Ozk {
 protected:
  // Runs the viewer on that core, options before the path, and returns the lines under the Call
  // Stack banner, outermost frame first. It expects status 0 even for a corrupt stack or an
  // unreadable program, as a failed walk does not end the run. Pass out to get the whole result,
  // for the error output or the -d lines.
  Lines stack(const std::vector<std::string>& opts = {}, kit::Result* out = nullptr) {
    std::vector<std::string> args = opts;
    args.push_back("/tmp/u.core");
    kit::Result r = ozk(args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (out) *out = r;
    return block(r.out, "Call Stack");
  }
  void user(const std::string& body) { py(std::string(kProg) + body); }
};

// Builds one program in two file formats and expects the same stack from both, so a fault in
// reading either format shows up as a difference from the same list.
TEST_F(Unwind, RealCodeFromZelImageAndElf) {
  // The chain compiled by gcc for the phone's CPU; what the stack must show comes from
  // the disassembler's reading of the same code.
  py("facts = mkchain.build(ROOT + '/host/chain')\n"
     "put('/usr/bin/chain', open(ROOT + '/host/chain/chain.zel', 'rb').read(), 0o755)\n"
     "put('/usr/bin/chain.elf', open(ROOT + '/host/chain/chain.elf', 'rb').read(), 0o755)\n"
     "put('/tmp/chain.map', open(ROOT + '/host/chain/chain.map').read())\n"
     "put('/tmp/zel.core', mkchain.core(facts, '/usr/bin/chain'))\n"
     "put('/tmp/elf.core', mkchain.core(facts, '/usr/bin/chain.elf'))\n"
     "put('/host/with-map', '\\n'.join(mkchain.frames(facts, True)))\n"
     "put('/host/without-map', '\\n'.join(mkchain.frames(facts, False)))\n");
  Lines withMap = lines(root.read("/host/with-map"));
  Lines withoutMap = lines(root.read("/host/without-map"));
  // The expected lists come from the same python run as the cores. Without a fixed length, an
  // empty list on that side would match an empty stack, and the loop below would pass with nothing
  // walked.
  ASSERT_EQ(withMap.size(), 8u);
  for (const char* core : {"/tmp/zel.core", "/tmp/elf.core"}) {
    kit::Result r = ozk({core});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(block(r.out, "Call Stack"), withoutMap) << core;
    r = ozk({"-m", "/tmp/chain.map", core});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(block(r.out, "Call Stack"), withMap) << core;
  }
  kit::Result r = ozk({"-d", "-m", "/tmp/chain.map", "/tmp/elf.core"});
  // The third text covers several output lines and so fixes their order too: the map is opened,
  // then scanned. The 6 counts functions found in the map and the 8 counts frames walked, so the
  // two need not agree.
  for (const char* line :
       {"Scanning executable /usr/bin/chain.elf for stack frame info...\n",
        "\texecutable is ELF format...\n",
        "Checking for map file...opened mapfile.\nscanning map file for functions...\n"
        "\tfound symbolics on 6 functions\n",
        "\tfound 8 call stack frames.\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  r = ozk({"-d", "/tmp/zel.core"});
  for (const char* line : {"\texecutable is ZEL format...\n",
                           "Checking for map file...no map file specified.\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

// CHAIN, used by several cases, walks like this: the leaf at 0x200104 has no frame, so the ra
// register gives 0x200210 and sp stays; caller's 32-byte frame gives 0x200310 from SP + 28;
// _start's gives 0xCDCDCDCD from SP + 32 + 20, which ends the walk. Without a map, frames are
// numbered from the fault outwards, so func1 is the last line printed.
TEST_F(Unwind, FrameRules) {
  // Frame types rest on two findings, the allocation and the store of ra. A has neither, B only
  // the allocation, C a store that pc has not passed yet, D both. A, B and C have no filled slot
  // and take the ra register, which holds the caller's address for the first frame only. That is
  // why the later frame at 0x200408, with 32 bytes and no store, stops the walk.
  struct Case {
    const char* what;
    const char* fixture;
    Lines stack;
    const char* debugLine = nullptr;  // one of the -d lines that must appear
  } cases[] = {
      {"a leaf first frame keeps sp and goes on at the ra register",
       "user(0x200104, 0x200210, CHAIN)",
       {"  200310: nosymbols/func3() + 0x10", "  200210: nosymbols/func2() + 0x10",
        "  200104: nosymbols/func1() + 0x4"},
       "\t@200104 frame_type A, framesize=0, offsetaddr=0, offset=0, ra=200210\n"},
      {"allocations at pc and pc - 4 are not the frame's",
       "def f(a):\n"
       "    a.pad_to(0x200400); a.addiu_sp(-16).sw_ra(12).nop().addiu_sp(-64).addiu_sp(-128)\n"
       "user(0x200410, 0, {SP + 12: 0xCDCDCDCD}, prog(f))",
       {"  200410: nosymbols/func1() + 0x10"},
       "\t@200410 frame_type D, framesize=16, offsetaddr=200404, offset=12, ra=cdcdcdcd\n"},
      {"a positive addiu frees a frame and is passed over",
       "def f(a):\n"
       "    a.pad_to(0x200400); a.addiu_sp(-24).sw_ra(20).nop().lw_ra(20).addiu_sp(24).nop().nop()\n"
       "user(0x200418, 0, {SP + 20: 0xCDCDCDCD}, prog(f))",
       {"  200418: nosymbols/func1() + 0x18"},
       "\t@200418 frame_type D, framesize=24, offsetaddr=200404, offset=20, ra=cdcdcdcd\n"},
      {"frame size known, no ra saved: the first frame goes on at the ra register",
       "def f(a):\n"
       "    a.pad_to(0x200400); a.addiu_sp(-32).nop().nop().nop()\n"
       "user(0x20040C, 0x200310, {SP + 32 + 20: 0xCDCDCDCD}, prog(f))",
       {"  200310: nosymbols/func2() + 0x10", "  20040C: nosymbols/func1() + 0xC"},
       "\t@20040c frame_type B, framesize=32, offsetaddr=0, offset=0, ra=200310\n"},
      {"ra saved at pc: not yet saved",
       "def f(a):\n"
       "    a.pad_to(0x200400); a.addiu_sp(-32).nop().nop().sw_ra(28)\n"
       "user(0x20040C, 0x200310, {SP + 32 + 20: 0xCDCDCDCD}, prog(f))",
       {"  200310: nosymbols/func2() + 0x10", "  20040C: nosymbols/func1() + 0xC"},
       "\t@20040c frame_type C, framesize=32, offsetaddr=20040c, offset=28, ra=200310\n"},
      {"pc 0xCDCDCDCD makes no frame", "user(0xCDCDCDCD, 0x200210, CHAIN)", {}},
      {"a program frame in the JIT range ends the walk", "user(0x200104, 0x0A000000, CHAIN)",
       {" A000000: JIT/dll/non-resident() + 0xA000000", "  200104: nosymbols/func1() + 0x4"}},
      {"a pc outside every range", "user(0x00100000, 0x200210, CHAIN)",
       {"\tStack corrupted or pgm jumped to untraceable address!",
        "  100000: invalid/frame() + 0x100000"}},
      {"a pc in the shared library without its text", "user(0x4000010C, 0x200210, CHAIN)",
       {"\tStack corrupted or pgm jumped to untraceable address!",
        "4000010C: invalid/frame() + 0x4000010C"}},
      {"a later frame that is not normal: the map is out of step",
       "def f(a):\n"
       "    a.pad_to(0x200400); a.addiu_sp(-32).nop().nop()\n"
       "user(0x200104, 0x200408, CHAIN, prog(f))",
       {"\tMap file may be out-of-sync with loaded program.", "  200408: invalid/frame() + 0x200408",
        "  200104: nosymbols/func1() + 0x4"}},
      {"a frame that would not move the walk on is corrupt",
       "def f(a):\n"
       "    a.pad_to(0x200400); a.addiu_sp(-2).sw_ra(4).nop().nop()\n"
       "user(0x20040C, 0, {SP + 4: 0x20040C}, prog(f))",
       {"\tStack corrupted or pgm jumped to untraceable address!",
        "  20040C: invalid/frame() + 0x20040C"}},
      {"an ra slot outside the stack image is corrupt",
       "def f(a):\n"
       "    a.pad_to(0x200400); a.addiu_sp(-0x7FF8).sw_ra(0x7FF0).nop().nop()\n"
       "user(0x20040C, 0, {}, prog(f))",
       {"\tStack corrupted or pgm jumped to untraceable address!",
        "  20040C: invalid/frame() + 0x20040C"}},
  };
  // Two cases traced: with pc at 0x200410, the allocations at 0x200410 and 0x20040C are passed
  // over, so the size is the 16 from 0x200400. In the last case the slot lies 0x7FF0 bytes above
  // sp while the stack image is 512 bytes long, so no word can be read for it.
  for (const Case& c : cases) {
    user(c.fixture);
    EXPECT_EQ(stack(), c.stack) << c.what;
    // The stack is compared on a plain run, and -d gets a run of its own, so the debug lines
    // cannot disturb the first comparison. Cases without a debugLine skip the second run.
    if (c.debugLine) {
      kit::Result r;
      stack({"-d"}, &r);
      EXPECT_NE(r.out.find(c.debugLine), std::string::npos) << c.what << r.out;
    }
  }
}

// Frame k finds its caller in slot k - 1, at SP + 16 * (k - 1) + 12. Slots 0 to 10 hold 0x200410
// and give frames 2 to 12; slot 11 holds 0x00100000, which is in no known range, for frame 13. The
// fault at 0x200408 comes after the store at 0x200404, so the first frame reads its slot too.
TEST_F(Unwind, TwelveFramesAndAThirteenthOutsideEveryRange) {
  // rec at 0x200400 calls itself: its frame is 16 bytes, ra at 12, the return 0x200410.
  user("def f(a):\n"
       "    a.pad_to(0x200400); a.addiu_sp(-16).sw_ra(12).jal(0x200400).nop().lw_ra(12).addiu_sp(16)\n"
       "    a.jr_ra().nop()\n"
       "slots = {SP + 16 * i + 12: 0x200410 for i in range(11)}\n"
       "slots[SP + 16 * 11 + 12] = 0x00100000\n"
       "user(0x200408, 0x200410, slots, prog(f))");
  Lines want = {"\tStack corrupted or pgm jumped to untraceable address!",
                "  100000: invalid/frame() + 0x100000"};
  // The output runs from the outermost frame inwards, so k counts down. func1 is added apart
  // because it stands at the faulting address and not at the return address.
  for (int k = 12; k >= 2; --k) want.push_back("  200410: nosymbols/func" + std::to_string(k) + "() + 0x10");
  want.push_back("  200408: nosymbols/func1() + 0x8");
  EXPECT_EQ(stack(), want);
}

// A frame's file name comes from the map's .text line: the folder is dropped, whether its parts
// are split by backslashes or slashes, and .o turns into .c. So both the long path in MAP and
// obj/m.o end up as a bare name.
TEST_F(Unwind, MapLookups) {
  user("put('/tmp/prog.map', MAP)\nuser(0x200104, 0x200210, CHAIN)");
  EXPECT_EQ(stack({"-m", "/tmp/prog.map"}),
            (Lines{"  200310: prog.c/_start() + 0x10", "  200210: prog.c/caller() + 0x10",
                   "  200104: prog.c/leaf() + 0x4"}));

  // The first symbol whose end lies above pc, with no test against its start; the
  // ".rdata" address ends the last symbol and the text.
  struct Case {
    const char* pc;
    std::string line;
  } cases[] = {
      {"0x200150", "  200150: m.c/a() + 0x50"},
      {"0x2001FF", "  2001FF: m.c/a() + 0xFF"},
      {"0x200250", "  200250: m.c/b() + 0x50"},
      {"0x2000F0", "  2000F0: m.c/a() + 0xFFFFFFF0"},
  };
  const std::string map =
      "put('/tmp/m.map', '.text 0 0 obj/m.o\\n a 0x200100\\n b 0x200200\\n.rdata 0x200300\\n')\n";
  // Traced for 0x2000F0: a ends where b starts, at 0x200200, which is above pc, so a is taken
  // although it starts later, and 0x2000F0 - 0x200100 wraps to 0xFFFFFFF0. 0x2001FF is the last
  // address that still belongs to a. The program is only padding, and the ra of 0xCDCDCDCD ends
  // each walk after one frame.
  for (const Case& c : cases) {
    user(map + "a = Asm(0x200000); a.pad_to(0x200400)\n"
               "user(" + c.pc + ", 0xCDCDCDCD, {}, a)");
    EXPECT_EQ(stack({"-m", "/tmp/m.map"}), Lines{c.line}) << c.pc;
  }
  // The program's own text goes on to 0x200400, so only the .rdata address 0x200300 in the map can
  // put this pc out of range.
  user(map + "a = Asm(0x200000); a.pad_to(0x200400)\nuser(0x200310, 0xCDCDCDCD, {}, a)");
  EXPECT_EQ(stack({"-m", "/tmp/m.map"}),
            (Lines{"\tStack corrupted or pgm jumped to untraceable address!",
                   "  200310: invalid/frame() + 0x200310"}))
      << "the map's end is the text's end";

  // A pc past every symbol: the frame has no symbol and the walk goes on only from the
  // first frame; a symbol placed after the prologue misses the frame allocation.
  user("put('/tmp/p.map', '.text 0 0 p.o\\n leaf 0x200100\\n caller 0x200208\\n _start 0x200300\\n"
       ".rdata 0x200600\\n')\n"
       "user(0x200104, 0x200210, CHAIN)");
  // caller's symbol is 0x200208, behind its allocation at 0x200200 and its store at 0x200204. Seen
  // from there the function has no frame, which the walk accepts for the first frame but not for
  // this second one.
  EXPECT_EQ(stack({"-m", "/tmp/p.map"}),
            (Lines{"\tMap file may be out-of-sync with loaded program.",
                   "  200210: invalid/frame() + 0x200210", "  200104: p.c/leaf() + 0x4"}));
  // Here .rdata sits on the faulting address itself. The end of the text is exclusive, so even the
  // first frame is out of range.
  user("put('/tmp/p.map', '.text 0 0 p.o\\n leaf 0x200100\\n.rdata 0x200104\\n')\n"
       "user(0x200104, 0x200210, CHAIN)");
  EXPECT_EQ(stack({"-m", "/tmp/p.map"}),
            (Lines{"\tStack corrupted or pgm jumped to untraceable address!",
                   "  200104: invalid/frame() + 0x200104"}));
  // A map without text symbols: no frame finds one.
  user("put('/tmp/p.map', '.data 0x300000 0x10 d.o\\n x 0x300000\\n')\n"
       "user(0x200104, 0x200210, CHAIN)");
  // Without a .text line the map sets no end to the text, so 0x200104 stays in range, unlike in
  // the case before. The first frame is labelled scan/error and the walk goes on through the ra
  // register; the second frame has no such way on.
  EXPECT_EQ(stack({"-m", "/tmp/p.map"}),
            (Lines{"\tMap file may be out-of-sync with loaded program.",
                   "  200210: invalid/frame() + 0x200210", "  200104: scan/error() + 0x200104"}));
  kit::Result r;
  stack({"-d", "-m", "/tmp/p.map"}, &r);
  EXPECT_NE(r.out.find("\tSymbolic @200104: not found!\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tfound symbolics on 0 functions\n"), std::string::npos) << r.out;
}

// Library and program frames have to chain in one walk: the slot at SP + 28 leads to caller, the
// one at SP + 32 + 28 to _start, and SP + 64 + 20 ends it. The library's text is a file of its
// own; without it the same pc counts as invalid, as FrameRules shows.
TEST_F(Unwind, SharedLibraryTextFromTheRoot) {
  // The library's function at 0x40000100 (frame 32, ra at 28) was called by caller.
  user("lib = Asm(0x40000000); lib.pad_to(0x400000FC); lib.jr_ra()\n"
       "lib.addiu_sp(-32).sw_ra(28).nop().nop()\n"
       "put('/host/libc.text', lib.bytes())\n"
       "user(0x4000010C, 0, {SP + 28: 0x200210, SP + 32 + 28: 0x200310, SP + 64 + 20: 0xCDCDCDCD})");
  // The library frame shows its distance from its function's start, 0x4000010C - 0x40000100 = 0xC,
  // but takes no number, so the first program frame is func1.
  EXPECT_EQ(stack(), (Lines{"  200310: nosymbols/func2() + 0x10", "  200210: nosymbols/func1() + 0x10",
                            "4000010C: libcso/nosymbols() + 0xC"}));
}

// Where a case ends in put(), the order matters: user() writes the core and a good program, then
// put() replaces /bin/prog, so only the program is bad. The last case does write its program,
// under a path of 5 + 59 = 64 characters that fills the core's command field; the refusal is
// therefore about the length and not about a missing file.
TEST_F(Unwind, ProgramsThatCannotBeRead) {
  struct Case {
    const char* what;
    const char* fixture;  // writes /bin/prog (or not) after the core
    std::string err;
  } cases[] = {
      {"no such file", "user(0x200104, 0x200210, CHAIN, exe='/bin/none', write=False)",
       "ozk: Cannot open exe file /bin/none: No such file or directory\n"},
      {"a text file", "user(0x200104, 0x200210, CHAIN); put('/bin/prog', 'just text\\n' * 20)",
       "ozk: Unrecognized executable format!\n"},
      {"a ZEL image of no sections",
       "user(0x200104, 0x200210, CHAIN); put('/bin/prog', zel_image(prog().bytes(), sections=[]))",
       "ozk: Unrecognized executable format!\n"},
      {"a ZEL image with an unknown section before its text",
       "user(0x200104, 0x200210, CHAIN); put('/bin/prog', zel_image(prog().bytes(), "
       "sections=[(4, 8), (1, 0x800)]))",
       "ozk: Unrecognized executable format!\n"},
      {"an ELF whose first program header is not a load",
       "user(0x200104, 0x200210, CHAIN); put('/bin/prog', elf([(4, 0, 0), (1, 5, 0x100)]))",
       "ozk: Unrecognized executable format!\n"},
      {"a little-endian ELF",
       "user(0x200104, 0x200210, CHAIN); put('/bin/prog', b'\\x7fELF\\x01\\x01\\x01' + bytes(200))",
       "ozk: Unrecognized executable format!\n"},
      {"an ELF object, not an executable",
       "user(0x200104, 0x200210, CHAIN); put('/bin/prog', elf([(1, 5, 0x100)], type=1))",
       "ozk: Unrecognized executable format!\n"},
      {"a command that fills its field",
       "user(0x200104, 0x200210, CHAIN, exe='/bin/' + 'p' * 59)",
       "ozk: Cannot open exe file /bin/" + std::string(59, 'p') + ": File name too long\n"},
  };
  // elf() lays out a big-endian ELF: a 52-byte header, 32 bytes for each program header, 0xEE up
  // to 0x100, then the text. A tuple holds the segment's type, its flags and a value that is
  // ignored. A segment with the execute bit, flag 1, gets file offset 0x100 and the others 0, so
  // code taken from the wrong segment would be header bytes.
  const std::string elf =
      "def elf(phdrs, type=2):\n"
      "    h = b'\\x7fELF\\x01\\x02\\x01' + bytes(9) + struct.pack('>HHIIIIIHHHHHH', type, 8, 1,"
      " 0x200000, 52, 0, 0, 52, 32, len(phdrs), 40, 0, 0)\n"
      "    text = prog().bytes()\n"
      "    ph = b''.join(struct.pack('>8I', t, 0x100 if f & 1 else 0, 0x200000, 0x200000,"
      " len(text), len(text), f, 16) for t, f, _ in phdrs)\n"
      "    return (h + ph).ljust(0x100, b'\\xee') + text\n";
  for (const Case& c : cases) {
    user(elf + c.fixture);
    kit::Result r;
    // The core holds a good chain in these cases, yet the block must be empty: without the code no
    // frame is shown, not even the faulting pc.
    EXPECT_EQ(stack({}, &r), Lines{}) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  // An ELF whose text is in its second load segment, the first being data.
  user(elf + "user(0x200104, 0x200210, CHAIN); put('/bin/prog', elf([(1, 6, 0), (1, 5, 0)]))");
  EXPECT_EQ(stack(), (Lines{"  200310: nosymbols/func3() + 0x10", "  200210: nosymbols/func2() + 0x10",
                            "  200104: nosymbols/func1() + 0x4"}));
}

// A map that cannot be opened costs the names and nothing else: the frames equal those of a run
// without -m. The second path has 5 + 123 = 128 characters, a length at which a core path is
// refused as well, and the message quotes it uncut.
TEST_F(Unwind, MapFileThatCannotBeRead) {
  user("user(0x200104, 0x200210, CHAIN)");
  const Lines plain = {"  200310: nosymbols/func3() + 0x10", "  200210: nosymbols/func2() + 0x10",
                       "  200104: nosymbols/func1() + 0x4"};
  kit::Result r;
  EXPECT_EQ(stack({"-m", "/tmp/none.map"}, &r), plain);
  EXPECT_EQ(r.err, "ozk: Cannot open map file /tmp/none.map: No such file or directory\n");
  std::string longPath = "/tmp/" + std::string(123, 'm');
  EXPECT_EQ(stack({"-m", longPath}, &r), plain);
  EXPECT_EQ(r.err, "ozk: Cannot open map file " + longPath + ": File name too long\n");
}

// SP is assigned again after kProg and before the call. The python user() looks the name up when
// it runs, so the core gets the new sp; CHAIN was worked out from the old one, hence the empty
// slots. stack() cannot serve here, because the message takes the place of the Call Stack title in
// the banner.
TEST_F(Unwind, UserStackPointerOutsideItsImage) {
  // A 512-byte image holds the region's last 512 bytes: sp 0x2FFE0100 lies below it.
  py(std::string(kProg) + "SP = 0x2FFE0100\nuser(0x200104, 0x200210, {}, extra=["
     "section(CORE_THD_ENTRY, thread_entry())])");
  kit::Result r = ozk({"/tmp/u.core"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n=====================\n*** Invalid Stack Pointer 0x2FFE0100 ***\n"
                       "=====================\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Call Stack"), std::string::npos);
  EXPECT_NE(r.out.find("Info For At-Fault Thread"), std::string::npos) << "the file reads on";
}

// The kernel: one kernel context at the area's start, its function in the kernel text
// at 0x80060220 (frame 32, ra at 28), the text served by sysctl.
const char* const kKernel = R"PY(
AREA = 0x80123000
def ktext(size, at=0x80060220):
    a = Asm(0x80060120); a.pad_to(at - 4); a.jr_ra(); a.addiu_sp(-32).sw_ra(28).nop().nop()
    a.pad_to(at + 0xDC); a.jr_ra(); a.nop().nop()   # a leaf at at + 0xE0
    a.pad_to(0x80060120 + size)
    return a.bytes()[:size]
def kcore(pc=0x8006022C, ra=0, contexts=None, slots=None, index=0):
    put('/tmp/u.core', kernel_core(contexts or [(3, pc, ra, AREA + 0x800)],
                                   slots or {AREA + 0x800 + 28: 0xCDCDCDCD}, index=index))
)PY";

// The text starts at 0x80060120 and is copied in pages of 1024 bytes. 256 bytes of it end at
// 0x80060220, where the function would begin, so pc 0x80060224 is outside. 3000 bytes need three
// pages, 3072 in the copy; the function at 0x80060A20 lies 2304 bytes in, on the third page, so
// the pages must be joined in order.
TEST_F(Unwind, KernelTextFetchedOnceAThroughSysctl) {
  struct Case {
    const char* what;
    const char* fixture;
    Lines stack;
    size_t fileSize;
  } cases[] = {
      {"a text that fits one page", "put('/host/sysctl/4.54.0', ktext(0x400)); kcore()",
       {"8006022C: nosymbols/func1() + 0xC"}, 1024},
      {"a short text: the function lies past its end",
       "put('/host/sysctl/4.54.0', ktext(0x100)); kcore(pc=0x80060224)",
       {"\tStack corrupted or pgm jumped to untraceable address!",
        "80060224: invalid/frame() + 0x80060224"},
       1024},
      {"a longer text, served a page at a time",
       "put('/host/sysctl/4.54.paged', ktext(3000, 0x80060A20)); kcore(pc=0x80060A2C)",
       {"80060A2C: nosymbols/func1() + 0xC"}, 3072},
  };
  for (const Case& c : cases) {
    // A text left over from the case before could be served again, and the exists() check below
    // would pick it as the expected content. An old copy could pass for a new one.
    root.remove("/host/sysctl/4.54.0");
    root.remove("/host/sysctl/4.54.paged");
    root.remove("/tmp/zel.text");
    py(std::string(kKernel) + c.fixture);
    kit::Result r = ozk({"/tmp/u.core"});
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(r.err, "") << c.what;
    Lines got = block(r.out, "Kernel Call Stacks");
    // The first two lines are a blank and the context's heading. The min keeps the start inside
    // the vector when the block is missing, so the comparison fails instead of reading past the
    // end.
    EXPECT_EQ(Lines(got.begin() + std::min<size_t>(2, got.size()), got.end()), c.stack) << c.what;
    // The copy is the text, rounded up to whole pages of zeros, private to its owner.
    std::string text = root.exists("/host/sysctl/4.54.0") ? root.read("/host/sysctl/4.54.0")
                                                         : root.read("/host/sysctl/4.54.paged");
    std::string copy = root.read("/tmp/zel.text");
    EXPECT_EQ(copy.size(), c.fileSize) << c.what;
    EXPECT_EQ(copy, text + std::string(c.fileSize - text.size(), '\0')) << c.what;
    struct stat st;
    // lstat looks at the entry itself, so if a link stood in the copy's place, its target's mode
    // would not be taken for the copy's.
    ASSERT_EQ(::lstat(root.host("/tmp/zel.text").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
  }
}

// The copy of the kernel text is a file others may read: a signal that ends the viewer
// while it copies waits until the copy is whole.
TEST_F(Unwind, KernelTextCopyIsNeverLeftCut) {
  const size_t size = 32u << 20;  // long enough to copy that the signal lands during it
  // Only the first 0x400 bytes are code and the rest are zeros. The total is a whole number of
  // 1024-byte pages, 32768 of them, so the copy needs no padding and its full size is exactly
  // size.
  py(std::string(kKernel) + "put('/host/sysctl/4.54.paged', ktext(0x400) + bytes(" +
     std::to_string(size - 0x400) + "))\nkcore()");
  struct Sig {
    int host;
    const char* text;
  } sigs[] = {{SIGTERM, "ozk: Signal Terminated received"}, {SIGINT, "ozk: Signal Interrupt received"}};
  for (const Sig& s : sigs) {
    root.remove("/tmp/zel.text");
    kit::Pty t(root, {"ozk", "-d", "/tmp/u.core"});
    // This line appears only with -d, and it is the cue that the fetch has begun. A signal sent
    // sooner could end the viewer before there is a copy to check.
    ASSERT_TRUE(t.expect("Loading kernel .text for stack frame info..."));
    t.kill(s.host);
    EXPECT_TRUE(t.expect(s.text)) << t.text();
    // The copy is measured only once the viewer has ended. Exit status 0 together with the
    // signal's message shows that the signal was handled, and the full size below that the copying
    // was finished first.
    EXPECT_EQ(t.wait(), 0);
    struct stat st;
    ASSERT_EQ(::stat(root.host("/tmp/zel.text").c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), size) << s.text;
  }
  root.remove("/host/sysctl/4.54.paged");
  root.remove("/tmp/zel.text");
}

// A kernel stack follows stricter rules than a user stack: the JIT and library ranges are invalid
// here. In the third case the slot leads to the leaf at 0x80060300, which saves no ra. As a later
// frame it is printed and the walk ends, without the out-of-sync line that a user stack gets.
TEST_F(Unwind, KernelWalkRules) {
  struct Case {
    const char* what;
    const char* fixture;
    Lines stack;  // of the first kernel context
  } cases[] = {
      {"the JIT range is no kernel code", "kcore(pc=0x0A000000)",
       {"\tStack corrupted or pgm jumped to untraceable address!", " A000000: invalid/frame() + 0xA000000"}},
      {"nor the shared library's", "kcore(pc=0x40000100)",
       {"\tStack corrupted or pgm jumped to untraceable address!", "40000100: invalid/frame() + 0x40000100"}},
      {"a later frame that is not normal ends the walk quietly",
       "kcore(slots={AREA + 0x800 + 28: 0x80060304})",
       {"80060304: nosymbols/func2() + 0x4", "8006022C: nosymbols/func1() + 0xC"}},
  };
  for (const Case& c : cases) {
    py(std::string(kKernel) + "put('/host/sysctl/4.54.0', ktext(0x400))\n" + c.fixture);
    kit::Result r = ozk({"/tmp/u.core"});
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    Lines got = block(r.out, "Kernel Call Stacks");
    EXPECT_EQ(Lines(got.begin() + std::min<size_t>(2, got.size()), got.end()), c.stack) << c.what;
  }

  // Two kernel contexts: one fetch for the run; each stack ends at the one before it.
  py(std::string(kKernel) + "put('/host/sysctl/4.54.0', ktext(0x400))\n"
     "kcore(contexts=[(3, 0x8006022C, 0, AREA + 0x800), (4, 0x8006022C, 0, AREA + 0x7E0)],"
     " slots={AREA + 0x800 + 28: 0xCDCDCDCD, AREA + 0x7E0 + 28: 0x8006022C}, index=1)");

  // The two stacks touch: the second context's sp is 0x801237E0 and its 32-byte frame ends at
  // 0x80123800, the first one's sp. Its slot holds a good kernel address, so it is the limit and
  // not a bad address that stops the walk. The -d lines make the fetches and the frame count
  // visible.
  kit::Result r = ozk({"-d", "/tmp/u.core"});
  EXPECT_EQ(r.status, 0) << r.err;
  size_t first = r.out.find("Loading kernel .text for stack frame info...\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(r.out.find("Loading kernel .text", first + 1), std::string::npos) << r.out;
  // The second context's stack ends at 0x80123800, where the first one's begins: its
  // caller's frame would lie there, so the walk stops after one frame.
  EXPECT_NE(r.out.find("*** context=8012308C ***\n"), std::string::npos);
  // The frame is func2 although it is the only one of its stack, because the numbering carries on
  // from the first context.
  EXPECT_NE(r.out.find("\tfound 1 call stack frames.\n8006022C: nosymbols/func2() + 0xC\n"),
            std::string::npos)
      << r.out;
}

// The offset in the message names the page that failed: 0 for the first query, 1024 for the second
// page. A .fail file forces an error for its page; 13 is EACCES, and an empty one gives an
// input/output error. In the last case 0x500 = 1280 bytes do not fit a buffer of 1024, which comes
// back as ENOMEM.
TEST_F(Unwind, KernelTextThatCannotBeFetched) {
  struct Case {
    const char* what;
    const char* fixture;
    std::string err;
  } cases[] = {
      {"no text", "", "ozk: r/w zel.txt buflen=1024, offset=0: No such file or directory\n"},
      {"a page that fails", "put('/host/sysctl/4.54.paged', ktext(3000)); put('/host/sysctl/4.54.1024.fail', '')",
       "ozk: r/w zel.txt buflen=1024, offset=1024: Input/output error\n"},
      {"a first query that fails", "put('/host/sysctl/4.54.0', ktext(0x400)); put('/host/sysctl/4.54.0.fail', '13')",
       "ozk: r/w zel.txt buflen=1024, offset=0: Permission denied\n"},
      {"a text larger than one page under the page's own name", "put('/host/sysctl/4.54.0', ktext(0x500))",
       "ozk: r/w zel.txt buflen=1024, offset=0: Cannot allocate memory\n"},
  };
  for (const Case& c : cases) {
    // The .fail files have to go as well as the texts: one left behind would make the next case
    // fail for the previous case's reason.
    for (const char* f : {"/host/sysctl/4.54.0", "/host/sysctl/4.54.0.fail", "/host/sysctl/4.54.paged",
                          "/host/sysctl/4.54.1024.fail"})
      root.remove(f);
    py(std::string(kKernel) + c.fixture + "\nkcore()");
    kit::Result r = ozk({"/tmp/u.core"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    // The context's heading is still printed, so a failed fetch shows as a stack without frames
    // and not as a missing one.
    EXPECT_EQ(block(r.out, "Kernel Call Stacks"), (Lines{"", "*** context=80123000 ***"})) << c.what;
  }

  // The copy is never written through a link someone left in its place.
  root.remove("/tmp/zel.text");
  py(std::string(kKernel) + "put('/host/sysctl/4.54.0', ktext(0x400)); put('/tmp/target', 'keep')\n"
     "os.symlink(ROOT + '/tmp/target', ROOT + '/tmp/zel.text')\nkcore()");
  kit::Result r = ozk({"/tmp/u.core"});
  EXPECT_EQ(r.status, 0);
  // This is the text of ELOOP, the error of an open that refuses to follow a link. The target's
  // content is read afterwards to show that it was neither overwritten nor emptied.
  EXPECT_EQ(r.err, "ozk: Cannot open /tmp/zel.text: Too many levels of symbolic links\n");
  EXPECT_EQ(root.read("/tmp/target"), "keep");

  // Nor through a second name of another file: truncating it would empty that file.
  root.remove("/tmp/zel.text");
  // A hard link looks like any regular file when it is opened, so the refusal has to rest on
  // something else, here reported with the text of EMLINK. The core and the kernel text from the
  // step above are still in place, so nothing but the second name keeps the copy from being made.
  ASSERT_EQ(::link(root.host("/tmp/target").c_str(), root.host("/tmp/zel.text").c_str()), 0);
  r = ozk({"/tmp/u.core"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "ozk: Cannot open /tmp/zel.text: Too many links\n");
  EXPECT_EQ(root.read("/tmp/target"), "keep");
}

}  // namespace
}  // namespace ozktest
