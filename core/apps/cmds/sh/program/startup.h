// The shell's start-up: options, the built-in variables, the login and rc files.
#pragma once

namespace sh {

int shMain(int argc, char** argv, char** envp);

}  // namespace sh
