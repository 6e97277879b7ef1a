// Line reading that never takes an over-long line for several short ones.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

namespace plat {

enum class Line { Ok, TooLong, End };

// Reads the next line into out, without its newline. A line of more than max
// characters is consumed whole and reported as TooLong (out is then empty).
Line readLine(FILE* in, std::string& out, size_t max);

}  // namespace plat
