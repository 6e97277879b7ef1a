// The shell shows and takes phone paths only: the current directory in phone form,
// and phone paths resolved against it.
#pragma once
#include <string>
#include <string_view>

namespace sh {

// The current directory as a phone path; empty when it can't be read.
std::string phoneCwd();
// A phone path (absolute, or relative to the current directory) made absolute and
// lexically normal: "." and ".." resolved, ".." at "/" staying at "/".
std::string phoneAbsolute(std::string_view path);

}  // namespace sh
