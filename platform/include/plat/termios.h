// The phone's terminal attributes: the 4.4BSD form of its C library, with its flag
// values, 20 control-character slots and speeds in bits per second. The host's own
// attributes are translated here, at the boundary; host settings that the phone's
// form cannot express are left as the host has them.
#pragma once
#include <cstdint>

namespace plat {

// Input flags.
constexpr uint32_t ZIGNBRK = 0x00000001, ZBRKINT = 0x00000002, ZIGNPAR = 0x00000004,
                   ZPARMRK = 0x00000008, ZINPCK = 0x00000010, ZISTRIP = 0x00000020,
                   ZINLCR = 0x00000040, ZIGNCR = 0x00000080, ZICRNL = 0x00000100,
                   ZIXON = 0x00000200, ZIXOFF = 0x00000400, ZIXANY = 0x00000800,
                   ZIMAXBEL = 0x00002000;
// Output flags.
constexpr uint32_t ZOPOST = 0x00000001, ZONLCR = 0x00000002;
// Control flags.
constexpr uint32_t ZCSIZE = 0x00000300, ZCS5 = 0x00000000, ZCS6 = 0x00000100,
                   ZCS7 = 0x00000200, ZCS8 = 0x00000300, ZCSTOPB = 0x00000400,
                   ZCREAD = 0x00000800, ZPARENB = 0x00001000, ZPARODD = 0x00002000,
                   ZHUPCL = 0x00004000, ZCLOCAL = 0x00008000, ZCRTSCTS = 0x00010000;
// Local flags. ALTWERASE has no host counterpart: it is kept in the phone's record only.
constexpr uint32_t ZECHOKE = 0x00000001, ZECHOE = 0x00000002, ZECHOK = 0x00000004,
                   ZECHO = 0x00000008, ZECHONL = 0x00000010, ZECHOPRT = 0x00000020,
                   ZECHOCTL = 0x00000040, ZISIG = 0x00000080, ZICANON = 0x00000100,
                   ZALTWERASE = 0x00000200, ZIEXTEN = 0x00000400, ZEXTPROC = 0x00000800,
                   ZTOSTOP = 0x00400000, ZFLUSHO = 0x00800000, ZPENDIN = 0x20000000,
                   ZNOFLSH = 0x80000000;

// Control-character slots. Slots 5 to 9 and 17 to 19 have no counterpart on the host:
// what is written there changes nothing, and they read as ZVDISABLE.
constexpr int ZNCCS = 20;
constexpr int ZVINTR = 0, ZVQUIT = 1, ZVERASE = 2, ZVKILL = 3, ZVEOF = 4, ZVWERASE = 10,
              ZVREPRINT = 11, ZVSUSP = 12, ZVSTART = 13, ZVSTOP = 14, ZVLNEXT = 15,
              ZVDISCARD = 16;
constexpr uint8_t ZVDISABLE = 0xff;  // a slot that no character triggers

// When a change takes effect: at once, after output has drained, or after that with
// pending input discarded.
constexpr int ZTCSANOW = 0, ZTCSADRAIN = 1, ZTCSAFLUSH = 2;

struct Termios {
  uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
  uint8_t cc[ZNCCS] = {};
  int32_t ispeed = 0, ospeed = 0;  // bits per second
};

// 0, or -1 with errno (ENOTTY for what is not a terminal; EINVAL for a bad action).
int tcgetattr(int fd, Termios* t);
int tcsetattr(int fd, int action, const Termios& t);

}  // namespace plat
