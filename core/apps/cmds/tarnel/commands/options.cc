/*
 * Matches typed words against a table and lays out help in columns. Both functions work on their
 * arguments alone, so the caller's word order decides which abbreviation wins.
 */
#include "options.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace tarnel {

int select_option_word(const char* typed, const char* const* words, int count) {
  if (typed == nullptr || typed[0] == '\0' || words == nullptr) return -1;
  // Exact matches get a pass of their own, so "call" is found even behind "callhistory".
  for (int i = 0; i < count; ++i)
    if (::strcasecmp(typed, words[i]) == 0) return i;
  size_t len = std::strlen(typed);
  for (int i = 0; i < count; ++i)
    if (::strncasecmp(typed, words[i], len) == 0) return i;
  return -1;
}

std::string option_help_text(const char* syntax, const char* body, const std::vector<helpOption>& options) {
  std::string text = "Syntax: ";
  text += syntax;
  text += "\n\n";
  text += body;
  text += "\n";
  if (options.empty()) return text;
  size_t width = 0;
  for (const helpOption& o : options) width = std::max(width, std::strlen(o.words));
  // Three leading blanks, the padded words and "- ": with a longest word of 11, continuation lines
  // start after 18 blanks.
  const std::string indent(3 + width + 2 + 2, ' ');
  text += "\n";
  for (const helpOption& o : options) {
    text += "   ";
    text += o.words;
    text.append(width + 2 - std::strlen(o.words), ' ');
    text += "- ";
    for (const char* p = o.help; *p != '\0'; ++p) {
      text += *p;
      if (*p == '\n') text += indent;
    }
    text += "\n";
  }
  text += "\n";
  return text;
}

}  // namespace tarnel
