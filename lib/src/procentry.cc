#include "zel/procentry.h"

#include <cstdio>
#include <cstdlib>

#include "plat/be.h"
#include "plat/root.h"

namespace zel {

t_procHdr procHdrFor(uint32_t textSize, uint32_t bssStart, uint32_t bssEnd) {
  t_procHdr h;
  h.startAddr = kEntryAddr;
  h.textEnd = kTextBase + textSize;
  h.gpAddr = bssStart;
  h.environ = (bssEnd + 15u) & ~15u;
  return h;
}

std::array<uint8_t, 16> encodeProcHdr(const t_procHdr& h) {
  std::array<uint8_t, 16> out{};
  plat::putBe32(out.data(), h.startAddr);
  plat::putBe32(out.data() + 4, h.textEnd);
  plat::putBe32(out.data() + 8, h.gpAddr);
  plat::putBe32(out.data() + 12, h.environ);
  return out;
}

t_procHdr decodeProcHdr(const uint8_t* b) {
  return t_procHdr{plat::getBe32(b), plat::getBe32(b + 4), plat::getBe32(b + 8), plat::getBe32(b + 12)};
}

int _procRun(char** argv, char** envp, MainFn main) {
  // The host's C run-time has already cleared the zero-initialised data and set up the
  // standard streams; what is left of the phone's start-up is the root.
  plat::requireRoot(__progname);
  int argc = 0;
  while (argv != nullptr && argv[argc] != nullptr) ++argc;
  return main(argc, argv, envp);
}

void _procEnter(char** argv, char** envp, MainFn main) {
  int status = _procRun(argv, envp, main);
  std::exit(status);
}

}  // namespace zel
