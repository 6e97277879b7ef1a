// Running the phone's sh in a test root as a user would: a script on its standard
// input, operands, or a real terminal.
#pragma once
#include <string>
#include <vector>

#include "kit.h"

namespace shtest {

// The environment a phone user has: the phone's own PATH, a known terminal type.
kit::RunOpts phoneOpts(const std::string& input = {}, std::vector<std::string> env = {});

// sh -f with the input on its standard input.
kit::Result runScript(const kit::Root& root, const std::string& input, std::vector<std::string> args = {"-f"},
                      std::vector<std::string> env = {});

}  // namespace shtest
