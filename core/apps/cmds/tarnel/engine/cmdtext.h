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

// ASCII comparisons without regard to letter case: <0, 0, >0.
int compareNoCase(const char* a, const char* b);
int comparePrefixNoCase(const char* text, const char* prefix, size_t n);

}  // namespace tarnel
