// login and su: one program, whose built-in name chooses the mode. login sets up the
// console, asks for a name and a password or a challenge response, checks them
// against "/etc/passwd" and becomes that user's shell (or a program named on its
// command line); su does the same for another account from a running shell.
#pragma once

namespace login {

// The program: loginMode is true when the built-in name is "login".
int run(bool loginMode, int argc, char** argv);

}  // namespace login
