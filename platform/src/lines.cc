/*
 * Reads one line without its newline; an overlong one is consumed to its end, so its tail is not
 * taken for the next line.
 */
#include "plat/lines.h"

namespace plat {

Line readLine(FILE* in, std::string& out, size_t max) {
  out.clear();
  bool any = false;
  bool tooLong = false;
  int c;
  while ((c = std::getc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (tooLong) continue;
    if (out.size() == max) {
      tooLong = true;
      out.clear();
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  if (!any) return Line::End;
  return tooLong ? Line::TooLong : Line::Ok;
}

}  // namespace plat
