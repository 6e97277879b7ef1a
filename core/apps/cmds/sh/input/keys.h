// Unbuffered reads of the terminal that wake for signals: the handlers' work is done
// (handleSignals) while the shell waits, and the read goes on after it.
#pragma once
#include <cstddef>
#include <sys/types.h>

namespace sh {

// read(fd) once data is there; returns what read returned (0 at the end, -1 on error).
ssize_t waitRead(int fd, void* buf, size_t size);

// One key from the standard input; -1 at the end of input or on an error.
int readKey();
// The next readKey returns c.
void unreadKey(int c);
// How many bytes wait on the standard input, read by nobody yet.
size_t typedAhead();

}  // namespace sh
