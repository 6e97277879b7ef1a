// What the stand-ins share: the reading of their keyword files and the writing of
// outside texts into their records.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace simconf {

// The whole content of a phone file; false (errno set) when it cannot be read.
bool readFile(const char* phonePath, std::string* out);

// Runs apply over the words of each line of a keyword file (blanks, tabs and returns
// part them; "#" starts a comment; empty lines are passed over). apply returns an empty
// string for a good line, else why not: the walk then stops with "line N: why" in
// error and returns false.
using LineFn = std::function<std::string(const std::vector<std::string>& words)>;
bool forEachLine(std::string_view text, const LineFn& apply, std::string* error);

// An outside text as one word of a record a reader can split on: every byte that is
// not a printable, non-blank character (and the backslash) becomes \xNN; "" for none.
std::string clean(const char* text);

}  // namespace simconf
