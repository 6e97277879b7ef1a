// The phone kernel's numbered calls (network parameters, load without running, thread
// priority, clock slew...). Each call is recorded under the root, one line
// "<number> <arg> <arg>..." in host/calls.log, and answered from host/calls/<number>:
// "<result> [<errno>]" in decimal; result 0 when the file is missing.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace plat {

int32_t zelcall(int number, std::initializer_list<uint32_t> args);

// The kernel's critical-section enter and leave calls: while one thread of the process
// is inside, no other thread of it gets in. They ask nothing of the root, so they are
// neither recorded nor answered from it; they do not nest.
void critEnter();
void critLeave();

}  // namespace plat
