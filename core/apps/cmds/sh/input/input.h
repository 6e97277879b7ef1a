// The input loop: reads command lines from the terminal, a script or a sourced file
// (a stack of at most 10 streams) and runs them; the prompt.
#pragma once
#include <cstddef>

namespace sh {

constexpr int kSourcesMax = 10;

// Reads and runs lines from path (a phone path), or from the standard input when
// path is null, until the end of input. False when the stream could not be opened or
// read (after the message).
bool runInput(const char* path);
int doSource(int argc, char** argv);

void formatPrompt();

// One line of the standard input for a builtin that asks (setnet), taken from the
// stream the shell reads its commands from when that is the standard input, so no
// buffered line is skipped. -1 at the end of input.
int readStdinLine(char* line, size_t size);

// The terminal's line modes for reading a command line: canonical input with echo, a
// line that ends at ESC too, control characters echoed as "^X".
void setLineModes();

}  // namespace sh
