/*
 * Walks the options with getopt, storing -d and -m in the caller's Options, then takes the first
 * remaining argument as the core file and leaves later ones unread. The paths that end the run
 * print the usage to stdout first, the error ones too.
 */
#include "options.h"

#include <cstdio>

#include "plat/getopt.h"
#include "plat/progname.h"
#include "reader.h"

namespace ozk {

void usage() {
  std::printf("%s %s\n", zel::__progname, kVersion);
  std::printf("usage: %s [-dh] [-m mapfile] corefile\n", zel::__progname);
  std::printf(" -d --debug     enable debug traces\n");
  std::printf(" -h --help      give this help\n");
  std::printf(" -m --mapfile   .map file for stack symbol decoding\n");
  std::printf(" corefile       path or filename of corefile to view\n");
}

int parseOptions(int argc, char** argv, Options* o) {
  if (argc == 1) {
    o->chooser = true;
    return -1;
  }
  int c;
  while ((c = zel::getopt(argc, argv, "dh?m:")) != -1) {
    switch (c) {
      case 'd':
        o->debug = true;
        break;
      case 'm':
        o->mapPath = zel::optarg;
        break;
      case 'h':
        usage();
        return 0;
      default:  // '-?' asks for the usage; an unknown option or a missing argument is an error
        usage();
        // getopt returns '?' both for a real -? and for its own errors, so optopt tells them
        // apart: -x ends with 1.
        return zel::optopt == '?' ? 0 : 1;
    }
  }
  if (zel::optind >= argc) {
    usage();
    return 1;
  }
  o->corePath = argv[zel::optind];
  return -1;
}

}  // namespace ozk
