// The termination-signal handler: "<built-in name>: Signal <text> received\n" on
// standard output, then the process ends with status 0. Install it with
// plat::sigaction for the phone signals it should end the program on.
#pragma once

namespace zel {

[[noreturn]] void onTermSignal(int phoneSig);

// The message onTermSignal writes, into buf (size bytes); returns its length.
// Async-signal-safe.
int termSignalMessage(char* buf, int size, int phoneSig);

}  // namespace zel
