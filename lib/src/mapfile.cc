/*
 * Reads a linker map line by line and hands out one symbol per call to next. Section lines, which
 * start with a dot, switch collection on or off and set the module name given to the symbols after
 * them.
 */
#include "zel/mapfile.h"

#include <cstring>

#include "plat/lines.h"
#include "plat/num.h"
#include "zel/tokens.h"

namespace zel {

std::string mapModuleName(const char* objectWord) {
  const char* base = std::strrchr(objectWord, '\\');
  if (base == nullptr) base = std::strrchr(objectWord, '/');
  std::string name = base ? base + 1 : objectWord;
  // The letter after the first ".o" becomes c, so dir/foo.o yields foo.c.
  size_t dotO = name.find(".o");
  if (dotO != std::string::npos) name[dotO + 1] = 'c';
  return name;
}

MapReader::MapReader(FILE* in, size_t lineMax, int minWords, const char* noModule)
    : in_(in), lineMax_(lineMax), minWords_(minWords), module_(noModule) {}

bool MapReader::next(t_mapSym* out) {
  std::string line;
  char* words[kSplitWordsMax + 1];
  while (!done_) {
    plat::Line got = plat::readLine(in_, line, lineMax_);
    if (got == plat::Line::End) {
      failed_ = std::ferror(in_) != 0;
      done_ = true;
      break;
    }
    if (got == plat::Line::TooLong) continue;
    int n = splitWords(words, line.data());
    // The zero test matters even when minWords_ is 0, since words[0] is null on a blank line.
    if (n == 0 || n < minWords_) continue;
    if (words[0][0] == '.') {
      if (std::strncmp(words[0], ".text", 5) == 0) {
        taking_ = true;
        // A shorter .text line keeps the previous module name.
        if (n >= 4) module_ = mapModuleName(words[3]);
      } else if (std::strncmp(words[0], ".rdata", 6) == 0) {
        if (n >= 2) {
          haveEnd_ = true;
          end_ = plat::strtoul32(words[1], nullptr, 16);
        }
        // Reading ends for good at .rdata; later calls return false.
        done_ = true;
      } else {
        taking_ = false;
      }
      continue;
    }
    if (!taking_ || n < 2) continue;
    out->module = module_;
    out->name = words[0];
    out->addr = plat::strtoul32(words[1], nullptr, 16);
    return true;
  }
  return false;
}

}  // namespace zel
