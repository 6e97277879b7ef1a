// The summary reports: the RAM summary, the kernel heap by kind of object, the paged
// memory, and the kernel heap by allocating caller named from a linker map file. Each
// returns the tool's exit status.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kdata.h"

namespace memq {

// The decimal text of a 32-bit amount with commas between groups of three digits, in
// one static buffer that the next call overwrites.
const char* formatThousands(uint32_t value);

// Reads the RAM-manager record; false (its message printed) when it cannot be had.
bool getRamMgr(t_rammgr* out);

int memReport();
int heapReport();
int abrkReport();
// mapPath: a phone path, or nullptr for none.
int heapByCaller(const char* mapPath);

// Names each caller from a map file open for reading: the text symbol whose address
// lies below it, the next symbol's above it; "notFound" for the rest. false when the
// map could not be read to its end.
bool nameCallers(FILE* map, const std::vector<t_heapCaller>& callers, std::vector<std::string>* names);

}  // namespace memq
