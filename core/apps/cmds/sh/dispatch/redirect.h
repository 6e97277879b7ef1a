// The redirection words of a command: operator words (`>`, `>&`, `>>`, `>>&`, `<`, each
// output one optionally with `!`) and the file name after each.
#pragma once

namespace sh {

struct Redirections {
  int in = -1, out = -1, err = -1;
};

// Opens the files the operators name and takes the operator and file-name words out of
// argv (argc shrinks). The words left, or -1 after a message (nothing left open).
int takeRedirections(int argc, char** argv, Redirections* io);
void closeRedirections(Redirections* io);

}  // namespace sh
