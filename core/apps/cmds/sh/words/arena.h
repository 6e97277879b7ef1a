// The string arena: strings that live for one command line.
#pragma once
#include <cstddef>

namespace sh {

void* arenaAlloc(size_t size);
char* arenaStrdup(const char* text);
void arenaReset();

}  // namespace sh
