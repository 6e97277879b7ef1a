// memq's command line: one option word, compared exactly, and its arguments.
#pragma once

namespace memq {

// The option word's row in the table, -1 for a word that is none of them.
int optionIndex(const char* word);

// The usage line of one option, or all of them in table order.
void printUsage(int index);
void memqUsage();

// Runs the command line; the tool's exit status.
int run(int argc, char** argv);

// -ld: starts the program with its arguments, loaded but held before it runs.
int loadNoRun(char** argv);

}  // namespace memq
