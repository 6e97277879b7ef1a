// The phone's terminal attributes over a real pseudo-terminal: what is set in the
// phone's form is what the host terminal does, and reads back the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "plat/termios.h"

namespace {

// Owns both ends of a pseudo-terminal for one test. The constructor uses EXPECT_EQ because gtest's
// ASSERT macros return from the function, which a constructor does not allow. After a failed
// openpty the test goes on and its first call on the slave fails.
struct PtyPair {
  int master = -1, slave = -1;
  PtyPair() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~PtyPair() {
    ::close(master);
    ::close(slave);
  }
};

TEST(Termios, PhoneFlagsMapToTheHostTerminalAndBack) {
  PtyPair p;
  plat::Termios t;
  ASSERT_EQ(plat::tcgetattr(p.slave, &t), 0);
  t.iflag = 0x2b02;  // BRKINT ICRNL IXON IXANY IMAXBEL
  t.oflag = 0x3;     // OPOST ONLCR
  t.cflag = 0x8b00;  // CS8 CREAD CLOCAL
  t.lflag = 0x3cb;   // ECHOKE ECHOE ECHO ECHOCTL ISIG ICANON ALTWERASE
  // The position in this array is the phone's slot number, so 0x03 is slot 0 and 0x0f is slot 16.
  const uint8_t cc[plat::ZNCCS] = {0x03, 0x1c, 0x08, 0x15, 0x04, 0x01, 0x1b, 0x00, 0x00, 0xff,
                                   0x17, 0x12, 0x1a, 0x11, 0x13, 0x16, 0x0f, 0x19, 0x14, 0xff};
  std::copy(cc, cc + plat::ZNCCS, t.cc);
  t.ispeed = t.ospeed = 9600;
  ASSERT_EQ(plat::tcsetattr(p.slave, plat::ZTCSANOW, t), 0);

  // The host's own tcgetattr is asked first, because a mapping wrong in the same way in both
  // directions would still read back unchanged through plat.
  struct termios h;
  ASSERT_EQ(::tcgetattr(p.slave, &h), 0);
  // The mask also names flags that were not set (IGNBRK, INLCR, IXOFF), so a stray one fails the
  // test, while host bits outside the mask are ignored.
  EXPECT_EQ(h.c_iflag & (BRKINT | ICRNL | IXON | IXANY | IMAXBEL | IGNBRK | INLCR | IXOFF),
            tcflag_t(BRKINT | ICRNL | IXON | IXANY | IMAXBEL));
  EXPECT_EQ(h.c_oflag & (OPOST | ONLCR), tcflag_t(OPOST | ONLCR));
  EXPECT_EQ(h.c_cflag & (CSIZE | CREAD | CLOCAL | PARENB | CSTOPB), tcflag_t(CS8 | CREAD | CLOCAL));
  EXPECT_EQ(h.c_lflag & (ECHOKE | ECHOE | ECHO | ECHOCTL | ISIG | ICANON | ECHONL | ECHOK | IEXTEN),
            tcflag_t(ECHOKE | ECHOE | ECHO | ECHOCTL | ISIG | ICANON));
  EXPECT_EQ(h.c_cc[VINTR], 0x03);
  EXPECT_EQ(h.c_cc[VQUIT], 0x1c);
  EXPECT_EQ(h.c_cc[VERASE], 0x08);
  EXPECT_EQ(h.c_cc[VKILL], 0x15);
  EXPECT_EQ(h.c_cc[VEOF], 0x04);
  EXPECT_EQ(h.c_cc[VWERASE], 0x17);
  EXPECT_EQ(h.c_cc[VREPRINT], 0x12);
  EXPECT_EQ(h.c_cc[VSUSP], 0x1a);
  EXPECT_EQ(h.c_cc[VSTART], 0x11);
  EXPECT_EQ(h.c_cc[VSTOP], 0x13);
  EXPECT_EQ(h.c_cc[VLNEXT], 0x16);
  EXPECT_EQ(h.c_cc[VDISCARD], 0x0f);
  // The phone's form holds the plain number 9600, the host its B9600 constant.
  EXPECT_EQ(cfgetospeed(&h), speed_t(B9600));

  plat::Termios back;
  ASSERT_EQ(plat::tcgetattr(p.slave, &back), 0);
  EXPECT_EQ(back.iflag, 0x2b02u);
  EXPECT_EQ(back.oflag, 0x3u);
  EXPECT_EQ(back.cflag, 0x8b00u);
  // 0x3cb went in and 0x1cb comes back: bit 0x200 has no place on the host and is lost on the way.
  EXPECT_EQ(back.lflag, 0x1cbu);  // ALTWERASE is the phone's alone
  for (int i : {plat::ZVINTR, plat::ZVERASE, plat::ZVKILL, plat::ZVEOF, plat::ZVWERASE, plat::ZVDISCARD})
    EXPECT_EQ(back.cc[i], cc[i]) << i;
  // These slots read back as disabled whatever was written: slot 5 was given 0x01 and slot 17 was
  // given 0x19, yet neither value survives the trip.
  for (int i : {5, 6, 7, 8, 9, 17, 18, 19}) EXPECT_EQ(back.cc[i], plat::ZVDISABLE) << i;
  EXPECT_EQ(back.ospeed, 9600);

  // A disabled slot is disabled on the host too; echo off, newline echo on.
  t.cc[plat::ZVQUIT] = plat::ZVDISABLE;
  t.lflag = (t.lflag & ~plat::ZECHO) | plat::ZECHONL;
  // Uses the draining action, so a second valid action is covered besides ZTCSANOW.
  ASSERT_EQ(plat::tcsetattr(p.slave, plat::ZTCSADRAIN, t), 0);
  ASSERT_EQ(::tcgetattr(p.slave, &h), 0);
  // The host has its own value for a disabled character, so the phone's must be translated and not
  // copied.
  EXPECT_EQ(h.c_cc[VQUIT], _POSIX_VDISABLE);
  EXPECT_EQ(h.c_lflag & (ECHO | ECHONL), tcflag_t(ECHONL));
  ASSERT_EQ(plat::tcgetattr(p.slave, &back), 0);
  EXPECT_EQ(back.cc[plat::ZVQUIT], plat::ZVDISABLE);
}

TEST(Termios, WhatIsNoTerminalAndBadActionsAreRefused) {
  plat::Termios t;
  // /dev/null opens like any file but is no terminal, so the error comes from the terminal call
  // and not from a bad descriptor.
  int fd = ::open("/dev/null", O_RDWR);
  ASSERT_GE(fd, 0);
  errno = 0;
  EXPECT_EQ(plat::tcgetattr(fd, &t), -1);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(plat::tcsetattr(fd, plat::ZTCSANOW, t), -1);
  ::close(fd);
  // A real terminal with attributes just read from it leaves the action 7 as the only thing that
  // can be refused.
  PtyPair p;
  ASSERT_EQ(plat::tcgetattr(p.slave, &t), 0);
  errno = 0;
  EXPECT_EQ(plat::tcsetattr(p.slave, 7, t), -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
