// The console as login uses it: the terminal modes it sets, lines read from it that
// never run past their buffer, and waits that a termination signal cuts short.
#pragma once
#include <cstddef>

#include "plat/termios.h"

namespace login {

// The modes login works in, made from the terminal's current attributes: the saved
// modes (echo on), and the same with echo off and newline echo on.
struct Modes {
  plat::Termios saved, noEcho;
};
Modes loginModes(const plat::Termios& current);

enum class Got {
  Line,     // a line, its line end dropped
  TooLong,  // the line did not fit: it was read to its end and thrown away
  End,      // end of input, or the console failed
  Signal,   // a termination signal came first (*sig holds it)
};

// Reads one line of fd into buf (size bytes, the line end included). The signal pipe
// is watched as well, so a termination signal ends the wait.
Got readLine(int fd, char* buf, size_t size, size_t* len, int* sig);

// Sleeps ms milliseconds; true (and *sig set) when a termination signal ended it early.
bool pauseFor(int ms, int* sig);

// Writes text to standard output at once.
void say(const char* text);

// Handler for the termination signals: notes the signal on the signal pipe.
void noteSignal(int phoneSig);

}  // namespace login
