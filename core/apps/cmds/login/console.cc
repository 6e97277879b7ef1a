/*
 * Waits for terminal input and termination signals together. noteSignal puts a signal on the pipe,
 * and waitFor, which readLine and pauseFor both go through, takes it off and reports it in *sig.
 * loginModes only computes attributes and leaves applying them to its caller. readLine counts on
 * the terminal handing over a line per read, as the canonical mode set there does.
 */
#include "console.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "plat/signals.h"

namespace login {
namespace {

constexpr uint8_t kControlChars[plat::ZNCCS] = {0x03, 0x1c, 0x08, 0x15, 0x04, 0x01, 0x1b,
                                                0x00, 0x00, 0xff, 0x17, 0x12, 0x1a, 0x11,
                                                0x13, 0x16, 0x0f, 0x19, 0x14, 0xff};

enum class Ready { Input, Signal, Timeout, Error };

// Waits for input on fd (fd < 0: none) or a note on the signal pipe.
Ready waitFor(int fd, int timeoutMs, int* sig) {
  int pipe = plat::sigpipeFd();
  for (;;) {
    struct pollfd p[2] = {{pipe, POLLIN, 0}, {fd, POLLIN, 0}};
    int rc = ::poll(p, fd >= 0 ? 2 : 1, timeoutMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return Ready::Error;
    // The pipe is looked at before the input, so a signal wins when both are ready. A negative
    // read means there was no signal to take, and the other results are considered.
    if (p[0].revents & POLLIN) {
      int s = plat::sigpipeRead();
      if (s >= 0) {
        *sig = s;
        return Ready::Signal;
      }
    }
    if (rc == 0) return Ready::Timeout;
    // Hang-up and error events count as input as well: the read that follows then reports the end
    // or the failure.
    if (fd >= 0 && p[1].revents) return Ready::Input;
  }
}

// One read of what is there; 0 at the end of input, -1 on failure.
ssize_t readSome(int fd, char* buf, size_t size, int* sig, bool* signalled) {
  for (;;) {
    Ready r = waitFor(fd, -1, sig);
    if (r == Ready::Signal) {
      *signalled = true;
      return -1;
    }
    // With no time limit, whatever is neither a signal nor input is an error of the wait.
    if (r != Ready::Input) return -1;
    ssize_t n = ::read(fd, buf, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n;
  }
}

}  // namespace

Modes loginModes(const plat::Termios& current) {
  Modes m;
  plat::Termios& t = m.saved;
  // Starting from the current attributes keeps the fields that are not assigned below; of the old
  // control flags only the parity bits survive.
  t = current;
  t.iflag = plat::ZBRKINT | plat::ZICRNL | plat::ZIXON | plat::ZIXANY | plat::ZIMAXBEL;
  t.oflag = plat::ZOPOST | plat::ZONLCR;
  t.cflag = (current.cflag & (plat::ZPARENB | plat::ZPARODD)) | plat::ZCS8 | plat::ZCREAD | plat::ZCLOCAL;
  t.lflag = plat::ZECHOKE | plat::ZECHOE | plat::ZECHO | plat::ZECHOCTL | plat::ZISIG | plat::ZICANON |
            plat::ZALTWERASE;
  std::memcpy(t.cc, kControlChars, sizeof t.cc);
  // Copied once the rest is complete, so the two modes differ in echo alone. ZECHONL still shows
  // the line end, which moves the cursor on after a hidden entry.
  m.noEcho = t;
  m.noEcho.lflag = (t.lflag & ~plat::ZECHO) | plat::ZECHONL;
  return m;
}

Got readLine(int fd, char* buf, size_t size, size_t* len, int* sig) {
  *len = 0;
  bool signalled = false;
  ssize_t n = readSome(fd, buf, size, sig, &signalled);
  if (signalled) return Got::Signal;
  if (n <= 0) return Got::End;
  // n is at least 1 from here on, so buf[got - 1] exists. With size 8, seven characters and a
  // newline fit; eight characters fill the buffer without a newline and count as too long.
  size_t got = static_cast<size_t>(n);
  if (buf[got - 1] == '\n') {
    *len = got - 1;
    return Got::Line;
  }
  if (got < size) {
    // Ended by the end-of-file character without a line end: what was typed stands.
    *len = got;
    return Got::Line;
  }
  // Longer than the buffer: the rest of the line goes, unread by anyone.
  explicit_bzero(buf, size);
  char rest[64];
  for (;;) {
    n = readSome(fd, rest, sizeof rest, sig, &signalled);
    // Looked for before the wipe, which would erase the newline. Draining up to it keeps the tail
    // from being taken for the next answer.
    bool lineEnd = n > 0 && std::memchr(rest, '\n', static_cast<size_t>(n)) != nullptr;
    explicit_bzero(rest, sizeof rest);
    if (signalled) return Got::Signal;
    if (n <= 0) return Got::End;
    if (lineEnd) return Got::TooLong;
  }
}

bool pauseFor(int ms, int* sig) {
  // A fixed end time means that a wake-up without a signal waits only for what is left, not for
  // the full ms again.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    Ready r = waitFor(-1, static_cast<int>(left.count()), sig);
    if (r == Ready::Signal) return true;
    if (r == Ready::Error) return false;
  }
}

void say(const char* text) {
  std::fputs(text, stdout);
  // A prompt has no newline to push it out, so it could stay in the buffer while login waits for
  // the answer.
  std::fflush(stdout);
}

// Runs as a signal handler, so it only leaves a note; the reaction happens in the code that was
// waiting.
void noteSignal(int phoneSig) { plat::sigpipeNote(phoneSig); }

}  // namespace login
