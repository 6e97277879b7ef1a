#include "cmdtext.h"

#include <cstdlib>
#include <cstring>

#include "console.h"
#include "engine.h"

namespace tarnel {
namespace {

// Placeholders that keep quoted blanks and tabs out of the splitter's way.
constexpr char kQuotedBlank = 0x1A;
constexpr char kQuotedTab = 0x16;

bool isSeparator(char c) { return c == ' ' || c == '\t'; }

bool needsQuotes(const char* token) { return std::strpbrk(token, " \t") != nullptr; }


// Right-aligns the digits of a magnitude (and a sign) before buffer[size - 1].
char* placeDigits(unsigned magnitude, bool negative, char* buffer, size_t size, int radix, bool fillBlanks) {
  if (buffer == nullptr || radix < 2 || radix > 36 || size < 2) return nullptr;
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  char digits[40];
  size_t n = 0;
  // Runs at least once, so zero gives "0". Digits come out lowest first: 26 in radix 16 gives 'A',
  // then '1', and the backward copy below turns them into "1A".
  do {
    digits[n++] = kDigits[magnitude % static_cast<unsigned>(radix)];
    magnitude /= static_cast<unsigned>(radix);
  } while (magnitude != 0);
  // Sign and digits must fit before the terminator: size 4 takes "-12" but not "-123".
  if (n + (negative ? 1 : 0) > size - 1) return nullptr;
  size_t at = size - 1;
  buffer[at] = '\0';
  for (size_t i = 0; i < n; ++i) buffer[--at] = digits[i];
  if (negative) buffer[--at] = '-';
  if (fillBlanks) std::memset(buffer, ' ', at);
  return buffer + at;
}

}  // namespace

int debug_ui_validate_command_string(char* text) {
  ui_trace_enter(__func__);
  if (text == nullptr) return UI_BAD_ARGS;
  if (ui_tracing()) ui_trace(UI_TRACE_ENGINE, "  Validating command '%s'\n", text);
  unsigned quotes = 0;
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == '"') {
      ++quotes;
    } else if (quotes & 1) {
      if (*p == ' ') *p = kQuotedBlank;
      else if (*p == '\t') *p = kQuotedTab;
    }
  }
  int status = UI_OK;
  if (quotes & 1) {
    debug_ui_print("Unbalanced quotation marks.\n");
    status = UI_INVALID;
  }
  ui_trace_leave(__func__, status);
  return status;
}

int debug_ui_parse_command_string(char* text, char** tokens, int* count) {
  ui_trace_enter(__func__);
  if (text == nullptr || tokens == nullptr || count == nullptr) return UI_BAD_ARGS;
  if (ui_tracing()) ui_trace(UI_TRACE_ENGINE, "  Parsing command '%s'\n", text);
  int status = debug_ui_validate_command_string(text);
  if (status != UI_OK) return status;

  *count = 0;
  char* p = text;
  for (;;) {
    while (isSeparator(*p)) ++p;
    if (*p == '\0') break;
    char* word = p;
    while (*p != '\0' && !isSeparator(*p)) ++p;
    if (*p != '\0') *p++ = '\0';
    if (*count == kMaxTokens) break;  // the words beyond are ignored
    if (word[0] == '"') {
      ++word;
      for (char* q = word; *q != '\0'; ++q) {
        if (*q == kQuotedTab) *q = '\t';
        else if (*q == kQuotedBlank) *q = ' ';
      }
      char* close = std::strchr(word, '"');
      if (close == nullptr) {
        debug_ui_print("unbalanced quotation marks.");
        return UI_INTERNAL;
      }
      *close = '\0';  // what follows the closing quote is dropped
    }
    size_t len = std::strlen(word);
    if (len < 1 || len > static_cast<size_t>(kTokenMax)) {
      status = UI_BAD_TOKEN;
      break;
    }
    tokens[(*count)++] = word;
  }
  // A bad word explains itself better than "no words", even when it is the first.
  if (*count == 0 && status == UI_OK) status = UI_INTERNAL;
  ui_trace_leave(__func__, status);
  return status;
}

int debug_ui_make_string_from_tokens(char* const* tokens, int count, char** text) {
  ui_trace_enter(__func__);
  if (count <= 0 || tokens == nullptr || text == nullptr) return UI_BAD_ARGS;
  ui_trace(UI_TRACE_ENGINE, "  token count = %d\n", count);
  // Counts what the second pass writes. For "show" with the tokens "a b" and "c" that is 5 + (3 +
  // 2) + (1 + 1) = 12, the length of: show "a b" c
  size_t len = *text != nullptr ? std::strlen(*text) + 1 : 0;
  for (int i = 0; i < count; ++i) {
    if (tokens[i] == nullptr) return UI_BAD_ARGS;
    ui_trace(UI_TRACE_ENGINE, "  tokens[%d] = '%s'\n", i, tokens[i]);
    len += std::strlen(tokens[i]) + (needsQuotes(tokens[i]) ? 2 : 0) + (i > 0 ? 1 : 0);
  }
  char* joined = static_cast<char*>(std::malloc(len + 1));
  if (joined == nullptr) return UI_NO_MEMORY;
  char* at = joined;
  if (*text != nullptr) {
    ui_trace(UI_TRACE_ENGINE, "  initial string = '%s'\n", *text);
    size_t n = std::strlen(*text);
    std::memcpy(at, *text, n);
    at += n;
    *at++ = ' ';
  }
  for (int i = 0; i < count; ++i) {
    if (i > 0) *at++ = ' ';
    bool quote = needsQuotes(tokens[i]);
    if (quote) *at++ = '"';
    size_t n = std::strlen(tokens[i]);
    std::memcpy(at, tokens[i], n);
    at += n;
    if (quote) *at++ = '"';
  }
  *at = '\0';
  // The old string is released only after the copy, so tokens may point into it during the call,
  // though not afterwards. The failing returns above leave *text as it was.
  std::free(*text);
  *text = joined;
  ui_trace(UI_TRACE_ENGINE, "  final string = '%s'\n", joined);
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

int in_range(int value, int low, int high) { return low <= value && value <= high ? 1 : 0; }

char* int_to_text(int value, char* buffer, size_t size, int radix) {
  // Negates in unsigned arithmetic, because -INT_MIN would overflow an int.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  return placeDigits(magnitude, value < 0, buffer, size, radix, true);
}

char* uint_to_text(unsigned value, char* buffer, size_t size, int radix) {
  return placeDigits(value, false, buffer, size, radix, true);
}

char* uint_to_text_fixed(unsigned value, char* buffer, size_t size, int radix) {
  return placeDigits(value, false, buffer, size, radix, false);
}

void bounded_copy(char* dst, const char* src, size_t n) {
  if (dst == nullptr || n == 0) return;
  size_t i = 0;
  if (src != nullptr)
    for (; i + 1 < n && src[i] != '\0'; ++i) dst[i] = src[i];
  dst[i] = '\0';
}


}  // namespace tarnel
