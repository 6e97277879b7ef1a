// A linker map file's text symbols, as the core viewer and the memory inspector read
// them: words divided by white space, text after '#' ignored. A line whose first word
// starts with '.' is a section line: ".text..." starts the symbols that are taken (its
// fourth word, when it has one, names the object file whose symbols follow), ".rdata..."
// ends the map (its second word, hexadecimal, is the end of the last text symbol), any
// other section skips lines up to the next section line. After a ".text" line every
// other line is a symbol line: a name and a hexadecimal address.
//
// The readers differ only in the longest line they take and the fewest words a line
// must have; a line longer than the limit is passed over whole, never read as pieces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zel {

struct t_mapSym {
  std::string module;  // source name of the object file named by the last ".text" line
  std::string name;
  uint32_t addr;
};

class MapReader {
 public:
  // lineMax: the longest line taken; minWords: lines with fewer words are passed over
  // (a symbol line needs two whatever this says). The module of symbols before any
  // ".text" line that names an object file is noModule.
  MapReader(FILE* in, size_t lineMax, int minWords, const char* noModule = "");

  // The next text symbol in file order; false at the end of the file, at a ".rdata"
  // line, or when reading fails.
  bool next(t_mapSym* out);

  // After next() returned false: whether a ".rdata" line with an address ended the map,
  // and that address.
  bool haveTextEnd() const { return haveEnd_; }
  uint32_t textEnd() const { return end_; }
  // Whether the file could not be read to its end (errno set at the time).
  bool failed() const { return failed_; }

 private:
  FILE* in_;
  size_t lineMax_;
  int minWords_;
  std::string module_;
  bool taking_ = false;
  bool done_ = false;
  bool haveEnd_ = false;
  bool failed_ = false;
  uint32_t end_ = 0;
};

// The source name of an object file word: the part after its last '\' (or, failing
// that, its last '/'), with its first ".o" turned into ".c".
std::string mapModuleName(const char* objectWord);

}  // namespace zel
