// Fixtures for the DSP loader's tests, laid out by dspimage.py (python3 struct and
// zlib), which shares nothing with the loader.
#pragma once
#include <cstdint>
#include <string>

#include "kit.h"

namespace dsptest {

// Runs a python3 script with dspimage's names in scope, ROOT the root's host path and
// out() writing bytes to the standard output; returns what it printed.
std::string python(const kit::Root& root, const std::string& body);

// The bytes of one python expression over dspimage's names, e.g.
// image(root, "container(coff([section(0x100, pattern(1, 8))], 0x100))").
std::string image(const kit::Root& root, const std::string& expr);

// Where two memory images first differ, as "word 0x1234: 0xdead, want 0x0001" (word
// A at byte 2A, big-endian), or "" when they are equal.
std::string memoryDiff(const std::string& got, const std::string& want);

}  // namespace dsptest
