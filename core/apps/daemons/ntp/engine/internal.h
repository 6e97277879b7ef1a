// What the parts of the engine share among themselves.
#pragma once
#include "engine.h"

namespace ntp {

// Sets the system peer and the copy of its address that the command thread reads.
void setSysPeer(t_ntpPeer* peer);

// Chooses the per-packet traces for a packet of this peer (option -l).
void chooseTraces(const t_ntpPeer* peer);

}  // namespace ntp
