// Command texts: the quoting tokenizer that turns a command into at most 18 words and
// back, and the small text utilities of the engine.
#pragma once
#include <cstddef>

namespace tarnel {

// Marks the blanks and tabs inside double quotes (as bytes 0x1A and 0x16) so that
// splitting keeps a quoted phrase in one word; 12 for an odd number of quotes.
int debug_ui_validate_command_string(char* text);

// Splits text in place into at most 18 words (tokens holds 18 references into it);
// a word that begins with a double quote is the phrase up to its closing quote.
// 1 for no words or an unclosed quote, 7 for a word outside 1..48 characters (the
// words before it stay counted), 12 for unbalanced quotes.
int debug_ui_parse_command_string(char* text, char** tokens, int* count);

// Replaces *text (a malloc'd string or null) by itself, a blank and the tokens joined
// by blanks, each token that holds a blank or tab in double quotes.
int debug_ui_make_string_from_tokens(char* const* tokens, int count, char** text);

// 1 when low <= value <= high.
int in_range(int value, int low, int high);

// The digits of value in radix 2..36, right-aligned before the terminator at
// buffer[size - 1], blanks to their left; the result points at the first digit or
// the sign, or is null for a bad radix or a buffer too small for the digits.
char* int_to_text(int value, char* buffer, size_t size, int radix);
char* uint_to_text(unsigned value, char* buffer, size_t size, int radix);
// As uint_to_text, but the positions left of the digits are left untouched.
char* uint_to_text_fixed(unsigned value, char* buffer, size_t size, int radix);

// Copies at most n - 1 characters and always terminates (n > 0).
void bounded_copy(char* dst, const char* src, size_t n);

// ASCII comparisons without regard to letter case: <0, 0, >0. Inline: every step of a
// search down a level of the tree makes one.
inline unsigned char foldCase(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

inline int compareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = foldCase(static_cast<unsigned char>(*a)), cb = foldCase(static_cast<unsigned char>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == '\0') return 0;
  }
}

inline int comparePrefixNoCase(const char* text, const char* prefix, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char ct = foldCase(static_cast<unsigned char>(text[i]));
    unsigned char cp = foldCase(static_cast<unsigned char>(prefix[i]));
    if (ct != cp) return ct < cp ? -1 : 1;
    if (ct == '\0') return 0;
  }
  return 0;
}

// True when text begins with prefix (the whole of it), without regard to letter case.
inline bool startsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix)
    if (foldCase(static_cast<unsigned char>(*text)) != foldCase(static_cast<unsigned char>(*prefix))) return false;
  return true;
}

}  // namespace tarnel
