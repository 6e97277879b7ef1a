// Trace helpers every program links: is a name trace-controllable, and the direct
// setters of the trace mask and base severity.
#pragma once
#include <cstdint>

#include "plat/trace.h"

namespace zel {

// 1 when "/etc/trace/<name>.master.trc" exists, else 0.
int trcexist(const char* name);
void settrctrace(uint32_t mask);
void settrcseverity(uint32_t severity);

}  // namespace zel
