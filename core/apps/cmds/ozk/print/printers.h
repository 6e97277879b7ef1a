// One printer per section kind. Each takes the file positioned at the section's data
// and the size its descriptor gives, and reads no more than a record holds.
#pragma once
#include <cstdint>
#include <cstdio>

#include "reader.h"

namespace ozk {

Fault printCpuRegisters(Viewer& v, FILE* f, uint32_t size);
Fault printThreadEntry(FILE* f, uint32_t size);
Fault printProcessEntry(Viewer& v, FILE* f, uint32_t size);
Fault printSyslogSection(FILE* f, uint32_t size);

// The stack sections, unwound by the viewer's unwinder.
Fault printUserStack(Viewer& v, FILE* f, uint32_t size);
Fault printContextArea(Viewer& v, FILE* f, uint32_t size, uint32_t index, uint32_t pUcontext);
void printKernelStacks(Viewer& v, const uint8_t* area, uint32_t areaAddr);

}  // namespace ozk
