/*
 * Parses option letters one per call, keeping its place between calls in optind and g_next, so
 * only one scan can be under way in the process. Before another argv is scanned, the caller sets
 * optind back and optreset to nonzero.
 */
#include "plat/getopt.h"

#include <cstdio>
#include <cstring>

#include "plat/progname.h"

namespace zel {

int opterr = 1;
int optind = 1;
int optopt = 0;
int optreset = 0;
char* optarg = nullptr;

namespace {
// Position inside the current group of option letters ("-abc").
const char* g_next = "";
}

int getopt(int argc, char* const argv[], const char* optstring) {
  bool quiet = optstring[0] == ':';
  if (optreset || *g_next == '\0') {
    optreset = 0;
    if (optind >= argc || argv[optind] == nullptr || argv[optind][0] != '-' || argv[optind][1] == '\0') {
      g_next = "";
      return -1;  // an operand (or a lone "-") ends the options
    }
    if (std::strcmp(argv[optind], "--") == 0) {
      ++optind;
      g_next = "";
      return -1;
    }
    g_next = argv[optind] + 1;
  }
  optopt = static_cast<unsigned char>(*g_next++);
  // A ":" in optstring only marks an argument, so it must not be found as a letter.
  const char* letter = (optopt == ':') ? nullptr : std::strchr(optstring, optopt);
  if (letter == nullptr) {
    if (*g_next == '\0') ++optind;
    if (opterr && !quiet) std::fprintf(stderr, "%s: illegal option -- %c\n", __progname, optopt);
    return '?';
  }
  if (letter[1] != ':') {
    optarg = nullptr;
    if (*g_next == '\0') ++optind;
    return optopt;
  }
  if (*g_next != '\0') {
    // The rest of the group is the argument: "-ofile" gives "file".
    optarg = const_cast<char*>(g_next);
  } else if (++optind < argc) {
    optarg = argv[optind];
  } else {
    g_next = "";
    optarg = nullptr;
    if (quiet) return ':';
    if (opterr) std::fprintf(stderr, "%s: option requires an argument -- %c\n", __progname, optopt);
    return '?';
  }
  g_next = "";
  // For "-o file" this is the second step, past the argument itself.
  ++optind;
  return optopt;
}

}  // namespace zel
