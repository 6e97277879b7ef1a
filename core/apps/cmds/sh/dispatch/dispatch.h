// One command line into work: split, one level of alias, then a builtin or a program.
#pragma once

namespace sh {

void runCommandLine(const char* line);
int dispatchCommand(int argc, char** argv);
void runExternal(const char* name, int argc, char** argv);

}  // namespace sh
