// Option words of the built-in commands: how a typed word selects one, and the layout
// of the help texts that list them.
#pragma once
#include <string>
#include <vector>

namespace tarnel {

// The option word a typed word selects, letter case aside: the word it equals, else
// the first word in order that it begins. -1 when it selects none (an empty typed word
// selects none).
int select_option_word(const char* typed, const char* const* words, int count);

// One option line of a help text: its words and its description, whose line ends
// continue it on lines of its own under the description's column.
struct helpOption {
  const char* words;
  const char* help;
};

// "Syntax: " and the syntax, an empty line, the body; with options, an empty line, one
// line per option indented by three blanks with the descriptions in one column, and a
// closing empty line. Always ends with a line end.
std::string option_help_text(const char* syntax, const char* body, const std::vector<helpOption>& options);

}  // namespace tarnel
