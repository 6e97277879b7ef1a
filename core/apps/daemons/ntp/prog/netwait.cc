// The wait for a usable network: the port configuration and the DHCP state, asked of
// inetd again after every signal 28.
#include "daemon.h"
#include "zel/netq.h"

namespace ntp {
namespace {

int g_networkReady = 0;

constexpr int kNetworkPort = 6;

bool usable() {
  int r = zel::getportcfg(kNetworkPort);
  zel::t_dhcpInfo info{};
  int e = zel::getdhcpinfo(&info);
  return e == 0 && r == 1 && (info.state == 0 || info.state == 4 || info.state == 7);
}

}  // namespace

void waitNetworkReady() {
  if (g_flags.netChanged.load() == 0 && g_networkReady == 1) return;
  g_networkReady = 0;
  for (;;) {
    g_flags.netChanged = 0;
    if (usable()) {
      g_networkReady = 1;
      return;
    }
    while (g_flags.netChanged.load() == 0) waitForSignal();
  }
}

}  // namespace ntp
