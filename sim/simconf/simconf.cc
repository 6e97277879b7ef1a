/*
 * Loads phone files, walks keyword text line by line, and escapes outside text for records. The
 * walk cuts the comment from a line before splitting it, so the callback always gets at least one
 * word. Nothing is kept between calls.
 */
#include "simconf.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "plat/root.h"

namespace simconf {
namespace {

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < line.size()) {
    size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) end = line.size();
    out.emplace_back(line.substr(start, end - start));
    at = end;
  }
  return out;
}

}  // namespace

bool readFile(const char* phonePath, std::string* out) {
  std::ifstream f(plat::path(phonePath), std::ios::binary);
  if (!f) return false;
  std::stringstream s;
  s << f.rdbuf();
  *out = s.str();
  return true;
}

bool forEachLine(std::string_view text, const LineFn& apply, std::string* error) {
  int lineNo = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Counted before blank lines are skipped, so the number in an error matches the file.
    ++lineNo;
    // A "#" cuts even inside a word: "a#b" leaves "a".
    std::vector<std::string> w = words(line.substr(0, line.find('#')));
    if (w.empty()) continue;
    std::string why = apply(w);
    if (!why.empty()) {
      *error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    }
  }
  return true;
}

std::string clean(const char* text) {
  std::string out;
  // Unsigned bytes, because std::isgraph is undefined for negative values.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (std::isgraph(*p) && *p != '\\') {
      out += static_cast<char>(*p);
    } else {
      // Four characters and the terminator: a blank becomes \x20.
      char b[5];
      std::snprintf(b, sizeof b, "\\x%02x", *p);
      out += b;
    }
  }
  return out.empty() ? "\"\"" : out;
}

}  // namespace simconf
