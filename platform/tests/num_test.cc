/*
 * Checks number parsing at the phone's 32-bit width, and the big-endian and fixed-width text
 * helpers. The strtoul and strtol forms saturate and set ERANGE where a 64-bit host would still
 * accept the value, while the decimal form refuses everything but a complete number in range. The
 * cases are tables, run one by one with errno or the output preset so that a change can be seen.
 */
#include <cerrno>
#include <gtest/gtest.h>

#include "plat/be.h"
#include "plat/num.h"

namespace {

struct U32Case {
  const char* text;
  int base;
  uint32_t value;
  // Leading blanks, a sign and a base prefix count as well: "  42abc" uses 4 characters. With no
  // number at all the count is 0.
  int consumed;  // characters used
  bool range;    // ERANGE expected
};

TEST(Num, Strtoul32LikeA32BitPhone) {
  const U32Case cases[] = {
      {"0", 0, 0, 1, false},
      {"42", 0, 42, 2, false},
      {"  42abc", 0, 42, 4, false},
      {"0x10", 0, 16, 4, false},
      {"0X1f", 0, 31, 4, false},
      {"010", 0, 8, 3, false},
      {"09", 0, 0, 1, false},            // 9 is no octal digit
      {"0x", 0, 0, 1, false},            // the "0" alone is the number
      {"4294967295", 0, 0xFFFFFFFFu, 10, false},
      {"4294967296", 0, 0xFFFFFFFFu, 10, true},
      {"4294967297", 10, 0xFFFFFFFFu, 10, true},
      {"0x100000000", 0, 0xFFFFFFFFu, 11, true},
      {"-1", 0, 0xFFFFFFFFu, 2, false},  // negation modulo 2^32, as strtoul
      {"+7", 10, 7, 2, false},
      {"ff", 16, 255, 2, false},
      {"0xff", 16, 255, 4, false},
      {"12ab", 0, 12, 2, false},
      {"abc", 0, 0, 0, false},
      {"", 0, 0, 0, false},
      {"z", 36, 35, 1, false},
  };
  for (const U32Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Success leaves errno alone, so an ERANGE from the previous case would otherwise be taken for
    // this one's.
    errno = 0;
    char* end;
    uint32_t v = plat::strtoul32(c.text, &end, c.base);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(end - c.text, c.consumed);
    EXPECT_EQ(errno == ERANGE, c.range);
  }
}

TEST(Num, Strtol32SaturatesAt32Bits) {
  struct Case {
    const char* text;
    int32_t value;
    bool range;
  } cases[] = {
      {"2147483647", INT32_MAX, false}, {"2147483648", INT32_MAX, true},
      {"-2147483648", INT32_MIN, false}, {"-2147483649", INT32_MIN, true},
      {"-0x10", -16, false},            {"99999999999", INT32_MAX, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    errno = 0;
    // A null end pointer is allowed. With base 0 the sign is read before the prefix, so "-0x10" is
    // -16.
    EXPECT_EQ(plat::strtol32(c.text, nullptr, 0), c.value);
    EXPECT_EQ(errno == ERANGE, c.range);
  }
}

TEST(Num, Decimal32TakesOnlyAWholeNumber) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"0", true, 0},           {"77", true, 77},          {"-4", true, -4},
      {"+5", true, 5},          {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"", false, 0},            {"-", false, 0},
      {"7x", false, 0},         {" 7", false, 0},          {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A refused text must leave the output untouched, and 99 is the value of no case. Out of range
    // is a refusal here, not a saturated result.
    int32_t v = 99;
    EXPECT_EQ(plat::decimal32(c.text, &v), c.ok);
    EXPECT_EQ(v, c.ok ? c.value : 99);
  }
}

TEST(BigEndian, WordsAndTexts) {
  uint8_t b[8] = {};
  plat::putBe32(b, 0x01020304);
  plat::putBe16(b + 4, 0xA0B0);
  const uint8_t want[] = {1, 2, 3, 4, 0xA0, 0xB0, 0, 0};
  EXPECT_EQ(0, memcmp(b, want, 8));
  EXPECT_EQ(plat::getBe32(b), 0x01020304u);
  EXPECT_EQ(plat::getBe16(b + 4), 0xA0B0);
  // The same two bytes read as 41136 unsigned and as -24400 signed.
  EXPECT_EQ(plat::getBe16s(b + 4), static_cast<int16_t>(0xA0B0));
  plat::putBe32(b, 0xFFFFFFFE);
  EXPECT_EQ(plat::getBe32s(b), -2);

  // A full text field without a terminator stops at its width.
  uint8_t field[4] = {'a', 'b', 'c', 'd'};
  // One byte more than the field's width, for the terminator that getText adds.
  char out[5];
  plat::getText(out, field, 4);
  EXPECT_STREQ(out, "abcd");
  // The rest of the field is filled with zeros, so the old 'c' and 'd' do not survive.
  plat::putText(field, 4, "xy");
  const uint8_t padded[] = {'x', 'y', 0, 0};
  EXPECT_EQ(0, memcmp(field, padded, 4));
  // A text longer than the field is cut to its width and gets no terminator, which is why readers
  // must go by the width.
  plat::putText(field, 4, "toolong");
  EXPECT_EQ(0, memcmp(field, "tool", 4));
}

}  // namespace
