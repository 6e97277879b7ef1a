/*
 * Converts terminal settings between the phone's layout and the host's, using tables that pair
 * each phone value with a host one. tcgetattr builds the phone's form from the tables alone, so
 * host settings outside them are not shown. tcsetattr starts from the terminal's current settings
 * and changes only what the tables cover, so those hidden settings survive a get followed by a
 * set.
 */
#include "plat/termios.h"

#include <cerrno>
#include <cstddef>
#include <termios.h>
#include <unistd.h>

namespace plat {
namespace {

struct Bit {
  uint32_t phone;
  tcflag_t host;
};

// The flag tables are for single bits: the conversions test for any overlap, which would misread a
// field of several bits.
constexpr Bit kInput[] = {
    {ZIGNBRK, IGNBRK}, {ZBRKINT, BRKINT}, {ZIGNPAR, IGNPAR}, {ZPARMRK, PARMRK},
    {ZINPCK, INPCK},   {ZISTRIP, ISTRIP}, {ZINLCR, INLCR},   {ZIGNCR, IGNCR},
    {ZICRNL, ICRNL},   {ZIXON, IXON},     {ZIXOFF, IXOFF},   {ZIXANY, IXANY},
    {ZIMAXBEL, IMAXBEL},
};
constexpr Bit kOutput[] = {{ZOPOST, OPOST}, {ZONLCR, ONLCR}};
// The character size is a two-bit field on both sides: it is mapped as its own.
constexpr Bit kControl[] = {
    {ZCSTOPB, CSTOPB}, {ZCREAD, CREAD}, {ZPARENB, PARENB},   {ZPARODD, PARODD},
    {ZHUPCL, HUPCL},   {ZCLOCAL, CLOCAL}, {ZCRTSCTS, CRTSCTS},
};
constexpr Bit kLocal[] = {
    {ZECHOKE, ECHOKE}, {ZECHOE, ECHOE},   {ZECHOK, ECHOK},   {ZECHO, ECHO},
    {ZECHONL, ECHONL}, {ZECHOPRT, ECHOPRT}, {ZECHOCTL, ECHOCTL}, {ZISIG, ISIG},
    {ZICANON, ICANON}, {ZIEXTEN, IEXTEN}, {ZEXTPROC, EXTPROC}, {ZTOSTOP, TOSTOP},
    {ZFLUSHO, FLUSHO}, {ZPENDIN, PENDIN}, {ZNOFLSH, NOFLSH},
};

struct Size {
  uint32_t phone;
  tcflag_t host;
};
// Compared as whole field values, since CS5 is zero on Linux and a bit test would never find it.
constexpr Size kSizes[] = {{ZCS5, CS5}, {ZCS6, CS6}, {ZCS7, CS7}, {ZCS8, CS8}};

struct Slot {
  int phone;
  int host;
};
// Each entry pairs an index in the phone's cc array with one in the host's.
constexpr Slot kSlots[] = {
    {ZVINTR, VINTR},     {ZVQUIT, VQUIT},   {ZVERASE, VERASE}, {ZVKILL, VKILL},
    {ZVEOF, VEOF},       {ZVWERASE, VWERASE}, {ZVREPRINT, VREPRINT}, {ZVSUSP, VSUSP},
    {ZVSTART, VSTART},   {ZVSTOP, VSTOP},   {ZVLNEXT, VLNEXT}, {ZVDISCARD, VDISCARD},
};

struct Speed {
  int32_t bps;
  speed_t host;
};
// The phone stores the plain rate while the host uses a code, so 9600 has to be looked up to
// become B9600.
constexpr Speed kSpeeds[] = {
    {0, B0},         {50, B50},       {75, B75},       {110, B110},     {134, B134},
    {150, B150},     {200, B200},     {300, B300},     {600, B600},     {1200, B1200},
    {1800, B1800},   {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

template <size_t N>
uint32_t toPhone(tcflag_t host, const Bit (&table)[N]) {
  uint32_t out = 0;
  // Host bits without an entry are dropped.
  for (const Bit& b : table)
    if (host & b.host) out |= b.phone;
  return out;
}

// The host word with every bit the table knows set as the phone word says.
template <size_t N>
tcflag_t toHost(tcflag_t host, uint32_t phone, const Bit (&table)[N]) {
  // A bit that is off in the phone word is cleared, not just left alone; host bits outside the
  // table keep their state.
  for (const Bit& b : table) {
    if (phone & b.phone)
      host |= b.host;
    else
      host &= ~b.host;
  }
  return host;
}

int32_t bps(speed_t host) {
  // A host speed without an entry reads as 0.
  for (const Speed& s : kSpeeds)
    if (s.host == host) return s.bps;
  return 0;
}

// The host speed of a rate, or false for a rate the host has no setting for.
bool hostSpeed(int32_t rate, speed_t& out) {
  for (const Speed& s : kSpeeds)
    if (s.bps == rate) {
      out = s.host;
      return true;
    }
  return false;
}

}  // namespace

int tcgetattr(int fd, Termios* t) {
  struct ::termios h;
  if (::tcgetattr(fd, &h) != 0) return -1;
  Termios out;
  out.iflag = toPhone(h.c_iflag, kInput);
  out.oflag = toPhone(h.c_oflag, kOutput);
  out.cflag = toPhone(h.c_cflag, kControl);
  for (const Size& s : kSizes)
    if ((h.c_cflag & CSIZE) == s.host) out.cflag |= s.phone;
  out.lflag = toPhone(h.c_lflag, kLocal);
  // A phone slot without an entry in kSlots then reads as disabled.
  for (uint8_t& c : out.cc) c = ZVDISABLE;
  // "Disabled" may have a different value on each side, so it is translated instead of copied.
  for (const Slot& s : kSlots)
    out.cc[s.phone] = h.c_cc[s.host] == _POSIX_VDISABLE ? ZVDISABLE : h.c_cc[s.host];
  out.ispeed = bps(cfgetispeed(&h));
  out.ospeed = bps(cfgetospeed(&h));
  *t = out;
  return 0;
}

int tcsetattr(int fd, int action, const Termios& t) {
  int when;
  switch (action) {
    case ZTCSANOW: when = TCSANOW; break;
    case ZTCSADRAIN: when = TCSADRAIN; break;
    case ZTCSAFLUSH: when = TCSAFLUSH; break;
    default: errno = EINVAL; return -1;
  }
  struct ::termios h;
  // The current settings are the base for the change; VMIN and VTIME, for instance, have no slot
  // here and stay as they are.
  if (::tcgetattr(fd, &h) != 0) return -1;
  h.c_iflag = toHost(h.c_iflag, t.iflag, kInput);
  h.c_oflag = toHost(h.c_oflag, t.oflag, kOutput);
  h.c_cflag = toHost(h.c_cflag, t.cflag, kControl);
  // The field is cleared before the new size goes in: where CS8 is 0x30 and CS7 is 0x20, a plain
  // OR would leave CS8 in place.
  for (const Size& s : kSizes)
    if ((t.cflag & ZCSIZE) == s.phone) h.c_cflag = (h.c_cflag & ~CSIZE) | s.host;
  h.c_lflag = toHost(h.c_lflag, t.lflag, kLocal);
  for (const Slot& s : kSlots)
    h.c_cc[s.host] = t.cc[s.phone] == ZVDISABLE ? _POSIX_VDISABLE : t.cc[s.phone];
  speed_t sp;
  // A rate the host has no setting for keeps the current speed and does not fail the call.
  if (hostSpeed(t.ispeed, sp)) cfsetispeed(&h, sp);
  if (hostSpeed(t.ospeed, sp)) cfsetospeed(&h, sp);
  return ::tcsetattr(fd, when, &h);
}

}  // namespace plat
