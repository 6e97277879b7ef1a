// The engine's own outside: the NTP socket and the phone's platform clock.
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

#include "engine.h"
#include "clockstate.h"
#include "plat/calls.h"
#include "plat/clock.h"

namespace ntp {
namespace {

// Until `setNtpSocket` supplies a descriptor, -1 makes `sendto` fail and the send returns -1.
int g_socket = -1;

int socketSend(uint32_t addr, uint16_t port, const uint8_t* packet, size_t size) {
  struct sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(addr);
  ssize_t n = ::sendto(g_socket, packet, size, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
  return n == static_cast<ssize_t>(size) ? 0 : -1;
}

uint64_t phoneNow() {
  struct timespec now = {};
  plat::clockGet(&now);
  return unixToNtp(now);
}

int phoneStep(uint64_t to) {
  struct timespec t;
  t.tv_sec = static_cast<time_t>(ntpToUnix(tsSeconds(to)));
  // The binary fraction scaled to nanoseconds: 0x80000000 gives 500000000. The result stays below
  // one second, as `tv_nsec` requires.
  t.tv_nsec = static_cast<long>((uint64_t{tsFraction(to)} * 1000000000u) >> 32);
  RecordWriteGuard guard;
  return plat::clockSet(t);
}

// The kernel's clock-adjust call, by its number, with the offset as a signed 8.24 word.
constexpr int kCallClockSlew = 0x108C;

// The kernel call takes the fine value as it is; the platform slew that follows takes microseconds
// and is skipped if the first call fails.
int phoneSlew(int32_t offset) {
  RecordWriteGuard guard;
  if (plat::zelcall(kCallClockSlew, {static_cast<uint32_t>(offset)}) < 0) return -1;
  // 0x01000000, one second, becomes 1000000. The product needs 64 bits even for small offsets.
  int64_t us = (static_cast<int64_t>(offset) * 1000000) / (int64_t{1} << 24);
  return plat::clockSlew(us, nullptr);
}

const EngineIo kDaemonIo = {&socketSend, &phoneNow, &phoneStep, &phoneSlew};
// Never null, since `setEngineIo` swaps null for the daemon's own table; `engineIo` can
// dereference it unchecked.
const EngineIo* g_io = &kDaemonIo;

}  // namespace

void setEngineIo(const EngineIo* io) { g_io = io ? io : &kDaemonIo; }
const EngineIo& engineIo() { return *g_io; }
void setNtpSocket(int fd) { g_socket = fd; }

}  // namespace ntp
