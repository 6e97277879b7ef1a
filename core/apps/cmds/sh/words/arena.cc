/*
 * Hands out heap blocks chained on one list, so that a single reset frees them all and ends the
 * life of every earlier pointer.
 */
#include "words/arena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sh {
namespace {

struct Block {
  Block* next;
  // the caller's bytes follow
};
Block* g_blocks = nullptr;

}  // namespace

void* arenaAlloc(size_t size) {
  if (size < 4) size = 4;
  // Adding the header would otherwise wrap the sum and give a block far too small.
  if (size > SIZE_MAX - sizeof(Block)) return nullptr;
  Block* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
  if (b == nullptr) return nullptr;
  b->next = g_blocks;
  g_blocks = b;
  return b + 1;
}

char* arenaStrdup(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* out = static_cast<char*>(arenaAlloc(n));
  if (out) std::memcpy(out, text, n);
  return out;
}

void arenaReset() {
  while (g_blocks) {
    Block* b = g_blocks;
    g_blocks = b->next;
    std::free(b);
  }
}

}  // namespace sh
