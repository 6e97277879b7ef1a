// The quoting tokenizer, the joiner, the number texts and the status texts.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"

namespace {

using namespace tarnel;
using tarnel_test::captureStdout;

// Pins the limits of the splitter: at most 18 words are returned, each of 1 to 48 characters. Of
// the words w0 to w19 only w0 to w17 come back, without an error, while an empty quoted word is
// refused as too short.
TEST(Tokenizer, Splitting) {
  std::string twenty, nineteenLong;
  for (int i = 0; i < 20; ++i) twenty += "w" + std::to_string(i) + " ";
  std::vector<std::string> eighteen;
  for (int i = 0; i < 18; ++i) eighteen.push_back("w" + std::to_string(i));
  for (int i = 0; i < 18; ++i) nineteenLong += "w ";
  nineteenLong += std::string(60, 'x');  // beyond the 18th word: ignored, not judged
  // The longest word accepted and the shortest one refused for its length.
  const std::string w48(48, 'k'), w49(49, 'k');

  struct Case {
    std::string text;
    int status;
    std::vector<std::string> words;
    std::string printed;
  } cases[] = {
      {"show \"a b\" c", UI_OK, {"show", "a b", "c"}, ""},
      {"\"x\"y", UI_OK, {"x"}, ""},  // what follows the closing quote is dropped
      {"  a\tb   c\t", UI_OK, {"a", "b", "c"}, ""},
      {"\"a\tb\"", UI_OK, {"a\tb"}, ""},
      {"x\"y z\"w", UI_OK, {"x\"y\x1Az\"w"}, ""},  // unquoted words keep the placeholders
      {twenty, UI_OK, eighteen, ""},
      {nineteenLong, UI_OK, std::vector<std::string>(18, "w"), ""},
      {w48, UI_OK, {w48}, ""},
      {w49, UI_BAD_TOKEN, {}, ""},
      {"ok " + w49 + " more", UI_BAD_TOKEN, {"ok"}, ""},
      {"\"\"", UI_BAD_TOKEN, {}, ""},
      {"a \"b", UI_INVALID, {}, "Unbalanced quotation marks.\n"},
      {"   ", UI_INTERNAL, {}, ""},
      {"", UI_INTERNAL, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The splitter wants writable text, so each row is copied and the table keeps what was typed.
    std::string text = c.text;
    char* tokens[kMaxTokens];
    int count = -1;
    int status = -1;
    std::string printed = captureStdout([&] { status = debug_ui_parse_command_string(text.data(), tokens, &count); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(printed, c.printed);
    // The count may still be -1 here, and tokens + count would then be no valid range. After the
    // other failures it tells how many words were taken before the bad one: 1 for the row that
    // starts with "ok", 0 for blank text.
    if (c.status == UI_INVALID) continue;  // refused before splitting
    std::vector<std::string> words(tokens, tokens + count);
    EXPECT_EQ(words, c.words);
  }
  EXPECT_EQ(debug_ui_parse_command_string(nullptr, nullptr, nullptr), UI_BAD_ARGS);
}

// The joiner appends to the text it is given, or starts a new one when that is null, and quotes
// words that hold a blank or a tab. An empty text counts as existing, so the separator is still
// written and "x" becomes " x".
TEST(Tokenizer, Joining) {
  struct Case {
    const char* existing;
    std::vector<std::string> tokens;
    std::string want;
  } cases[] = {
      {nullptr, {"show", "version"}, "show version"},
      {"alias x", {"show", "a b"}, "alias x show \"a b\""},
      {nullptr, {"tab\there"}, "\"tab\there\""},
      {"", {"x"}, " x"},
  };
  for (const Case& c : cases) {
    std::vector<char*> tokens;
    for (const std::string& t : c.tokens) tokens.push_back(const_cast<char*>(t.c_str()));
    // On the heap, because the joiner may have to put a longer text in its place; the test frees
    // whatever pointer it ends up with.
    char* text = c.existing != nullptr ? ::strdup(c.existing) : nullptr;
    ASSERT_EQ(debug_ui_make_string_from_tokens(tokens.data(), static_cast<int>(tokens.size()), &text), UI_OK);
    EXPECT_STREQ(text, c.want.c_str());
    std::free(text);
  }
  char* text = nullptr;
  char* one[] = {const_cast<char*>("x")};
  // With no tokens, or no place for the result, the call is refused and text stays null.
  EXPECT_EQ(debug_ui_make_string_from_tokens(one, 0, &text), UI_BAD_ARGS);
  EXPECT_EQ(debug_ui_make_string_from_tokens(one, 1, nullptr), UI_BAD_ARGS);
  EXPECT_EQ(text, nullptr);
}

TEST(NumberText, Conversions) {
  struct Case {
    // Wide enough to hold both INT_MIN and 0xFFFFFFFF, which no single 32-bit type can; the cast
    // at the call picks the type.
    long long value;  // taken as int, or as unsigned where noted
    bool asUnsigned;
    // Counts the terminator. INT_MIN has 10 digits and a sign, so it needs 12: with 11 the digits
    // and the terminator fit exactly and the sign does not.
    size_t size;
    // Valid from 2 to 36, the digits running on from 9 to A and up to Z; the rows with 1 and 37
    // sit just outside.
    int radix;
    const char* want;  // null: no result
  } cases[] = {
      {7, false, 10, 10, "7"},
      {-42, false, 10, 10, "-42"},
      {255, false, 10, 16, "FF"},
      {35, false, 10, 36, "Z"},
      {5, false, 10, 2, "101"},
      {INT_MIN, false, 16, 10, "-2147483648"},
      {INT_MIN, false, 11, 10, nullptr},  // no room for the sign
      {0xFFFFFFFF, true, 16, 10, "4294967295"},
      {7, false, 10, 1, nullptr},
      {7, false, 10, 37, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    char buffer[32];
    const char* got = c.asUnsigned ? uint_to_text(static_cast<unsigned>(c.value), buffer, c.size, c.radix)
                                   : int_to_text(static_cast<int>(c.value), buffer, c.size, c.radix);
    if (c.want == nullptr) {
      EXPECT_EQ(got, nullptr);
      continue;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, c.want);
    // Right-aligned before the terminator, blanks to the left.
    EXPECT_EQ(got + std::strlen(got), buffer + c.size - 1);
    // For 7 in a size of 10 the terminator is at index 9, the digit at 8, and indexes 0 to 7 hold
    // blanks.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(got - buffer)), std::string(static_cast<size_t>(got - buffer), ' '));
  }
  char fixed[8];
  // The fill shows which bytes get written: "FF" takes indexes 5 and 6 and the terminator 7, so
  // the first five must still be x.
  std::memset(fixed, 'x', sizeof fixed);
  EXPECT_STREQ(uint_to_text_fixed(255, fixed, sizeof fixed, 16), "FF");
  EXPECT_EQ(std::string(fixed, 5), "xxxxx");  // left of the digits untouched

  char small[4];
  // The size includes the terminator, which leaves room for three characters.
  bounded_copy(small, "abcdef", sizeof small);
  EXPECT_STREQ(small, "abc");
  // Both ends belong to the range.
  EXPECT_EQ(in_range(5, 1, 5), 1);
  EXPECT_EQ(in_range(0, 1, 5), 0);
  EXPECT_EQ(in_range(-1, -3, -1), 1);
}

// A leading zero is accepted only when all digits are zero, and a lone "-" counts as 0. The value
// must fit an int: 4294967303 is 2^32 + 7 and would pass for 7 if it wrapped. The length is
// limited to 48 characters as well, which is why 48 zeros are accepted and 49 are not.
TEST(NumberText, HistoryNumbers) {
  struct Case {
    std::string text;
    int accepted;
    int value;
  } cases[] = {
      {"0", 1, 0},   {"00", 1, 0},        {"-", 1, 0},           {"7", 1, 7},
      {"20", 1, 20}, {"-5", 1, -5},       {"07", 0, 0},          {"-05", 0, 0},
      {"12a", 0, 0}, {" 1", 0, 0},        {"!!", 0, 0},          {"2147483647", 1, INT_MAX},
      {"-2147483648", 1, INT_MIN},        {"2147483648", 0, 0},  {"4294967303", 0, 0},
      {std::string(48, '9'), 0, 0},       {std::string(49, '0'), 0, 0},
      {std::string(48, '0'), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // None of the rows expects this value, so an accepted text that stored nothing would be
    // noticed.
    int value = 12345;
    EXPECT_EQ(is_history_number(c.text.c_str(), &value), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(value, c.value);
    }
  }
  int value;
  EXPECT_EQ(is_history_number(nullptr, &value), 0);
  EXPECT_EQ(is_history_number("1", nullptr), 0);
}

TEST(StatusText, EveryCode) {
  // Each code's number and text as the messages "(cause = ...)" show them; the named
  // codes the engine returns must carry these numbers.
  struct Case {
    int code;
    int number;
    const char* text;
  } cases[] = {
      {UI_OK, 0, "no error"},
      {UI_INTERNAL, 1, "internal error"},
      {UI_EXEC_FAILED, 2, "execution failed"},
      {UI_AMBIGUOUS, 3, "ambiguous"},
      {UI_NOT_FOUND, 4, "not found"},
      {UI_BAD_ARGS, 5, "bad arguments"},
      {UI_NO_MEMORY, 6, "malloc failure"},
      {UI_BAD_TOKEN, 7, "command token is too long or too short"},
      {UI_BAD_DESCR, 8, "description is too long or too short"},
      {UI_BAD_HELP, 9, "help text is too long or too short"},
      {UI_DUPLICATE, 10, "duplicate command"},
      {UI_BAD_ALIAS, 11, "malformed alias"},
      {UI_INVALID, 12, "invalid command"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, c.number) << c.text;
    EXPECT_STREQ(debug_ui_status_string(c.number), c.text) << c.number;
  }
  for (int outside : {13, 14, -1, INT_MAX, INT_MIN}) EXPECT_STREQ(debug_ui_status_string(outside), "unknown") << outside;
}

}  // namespace
