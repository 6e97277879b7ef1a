// The command line: "dh?m:" then the core file; no argument at all runs the chooser.
#pragma once
#include <string>

namespace ozk {

struct Options {
  bool debug = false;
  std::string mapPath;   // empty: no map file
  std::string corePath;
  bool chooser = false;  // no argument at all
};

// -1 to go on with o filled, else the status to exit with (the usage was printed).
int parseOptions(int argc, char** argv, Options* o);

void usage();

}  // namespace ozk
