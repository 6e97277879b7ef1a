// id, groups and whoami: one program, whose job is the last component of the name it
// was started under.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/err.h"
#include "plat/getopt.h"
#include "report.h"
#include "zel/procentry.h"

namespace id {
namespace {

// Picks the report defaults, the options accepted and the usage text.
enum class Mode { Id, Groups, Whoami };

// Anything that is not exactly "groups" or "whoami" after the last slash runs as id, a null argv0
// included. For "/usr/bin/groups" the name compared is "groups".
Mode modeOf(const char* argv0) {
  const char* name = argv0 ? argv0 : "";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  if (std::strcmp(name, "groups") == 0) return Mode::Groups;
  if (std::strcmp(name, "whoami") == 0) return Mode::Whoami;
  return Mode::Id;
}

// Never returns, which the option loop in main relies on: its default case has no break.
[[noreturn]] void idUsage(Mode mode) {
  switch (mode) {
    case Mode::Groups: std::fputs("usage: groups [user]\n", stderr); break;
    case Mode::Whoami: std::fputs("usage: whoami\n", stderr); break;
    case Mode::Id:
      std::fputs("usage: id [user]\n"
                 "       id -G [-n] [user]\n"
                 "       id -P [user]\n"
                 "       id -g [-nr] [user]\n"
                 "       id -p [user]\n"
                 "       id -u [-nr] [user]\n",
                 stderr);
      break;
  }
  std::exit(1);
}

struct Flags {
  bool G = false, P = false, g = false, n = false, p = false, r = false, u = false;
};

}  // namespace

int main(int argc, char** argv, char**) {
  Mode mode = modeOf(argc > 0 ? argv[0] : nullptr);
  Flags f;
  // groups works as id -Gn and whoami as id -un, so the choice of report below looks at the flags
  // alone.
  if (mode == Mode::Groups) f.G = f.n = true;
  if (mode == Mode::Whoami) f.u = f.n = true;
  const char* options = mode == Mode::Id ? "PGgnpru" : "";
  for (int ch; (ch = zel::getopt(argc, argv, options)) != -1;) {
    switch (ch) {
      case 'G': f.G = true; break;
      case 'P': f.P = true; break;
      case 'g': f.g = true; break;
      case 'n': f.n = true; break;
      case 'p': f.p = true; break;
      case 'r': f.r = true; break;
      case 'u': f.u = true; break;
      default: idUsage(mode);
    }
  }
  argc -= zel::optind;
  argv += zel::optind;

  if (mode == Mode::Whoami && argc > 0) idUsage(mode);
  // The flags add up as 0 or 1 each: id -u -g gives 2 and is refused. -n and -r only modify a
  // report, so id -n alone is refused too, while groups and whoami arrive here with a count of 1.
  int reports = f.u + f.p + f.g + f.G + f.P;
  if (reports > 1 || (reports == 0 && (f.n || f.r))) idUsage(mode);

  Account pw;
  // lookupUser ends the program when it finds nobody, so an empty pw below means that no operand
  // was given. Operands after the first are ignored.
  if (argc > 0) pw = lookupUser(argv[0]);

  if (f.g)
    printGroupId(pw, f.n, f.r);
  else if (f.u)
    printUserId(pw, f.n, f.r);
  else if (f.G)
    printGroupList(pw, f.n);
  else if (f.P)
    printPasswdLine(pw);
  else if (f.p)
    printHuman(pw);
  else if (pw)
    printUserIds(*pw);
  else
    printCurrentIds();
  // Output is buffered, so a failed write may show up only at this flush; without the check a full
  // disk would still give status 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) zel::err(1, "stdout");
  return 0;
}

}  // namespace id

ZEL_PROGRAM("id", id::main)
