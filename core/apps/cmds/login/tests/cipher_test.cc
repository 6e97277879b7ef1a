// Password fields, challenges and responses against the python reference, the random
// draw of shifts against a scripted source, and how a password field and a typed entry
// are read.
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "cipher.h"
#include "keys.h"
#include "loginfix.h"

namespace {

using namespace logintest;

// Feeds the same inputs to the C++ cipher and to a python script and compares the results. A test
// writes its case table out as a python list, reference() runs the script and lines() splits what
// it printed, so line i must belong to case i. The python side has to work with the same keys that
// keysFile() gives and testKeys() parses, or the comparison means nothing. The draw of shifts
// takes its numbers from a scripted source, while field kinds and entry padding are checked
// against plain tables without python.
login::Keys testKeys() {
  login::Keys k;
  EXPECT_EQ(login::parseKeys(keysFile(), k), "");
  return k;
}

// The line ends are dropped, and one at the very end adds no empty entry: "A\nB\n" and "A\nB" both
// give two. The size can therefore be compared with the number of cases.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(Substitution, MatchesTheReferenceForEveryRowAndLength) {
  kit::Root root;
  login::Keys keys = testKeys();
  struct Case {
    uint32_t selector;
    std::string text;
  };
  // The selector picks a row by its remainder modulo 3: 100 uses row 1, 101 row 2, 5 row 2 and 7
  // row 1. The 127 letters are the longest field that still counts as a password, and the alphabet
  // sends each letter through the table once.
  std::vector<Case> cases = {
      {0, "A"},        {1, "A"},        {2, "A"},         {0, "Z"},
      {0, "PASSWORD"}, {1, "PASSWORD"}, {2, "PASSWORD"},  {3, "PASSWORD"},  // 3 is row 0 again
      {100, "SECRET"}, {101, "SECRET"}, {4294967295u, "SECRET"},            // 2^32-1 is row 0
      {2, "MMMMMMMM"}, {2, "ZAZAZAZA"}, {1, "HELLOAAA"},  {0, "QQQQ"},
      {5, std::string(127, 'K')},      {7, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
  };
  // Builds "for sel, text in [(0, 'A'),(1, 'A'),...]:". Python accepts the comma after the last
  // tuple, and the texts are plain letters, so they need no escaping inside the quotes.
  std::string program = "for sel, text in [";
  for (const Case& c : cases) program += "(" + std::to_string(c.selector) + ", '" + c.text + "'),";
  program += "]:\n    print(sub(sel, text))\n";
  std::vector<std::string> want = lines(reference(root, program));
  // This must stop the test, because the loop below indexes want by the case number.
  ASSERT_EQ(want.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The '?' is no letter, so a position that substitute leaves unwritten shows up as a mismatch.
    // The buffer is exactly as long as the text, with no terminator asked for.
    std::string out(c.text.size(), '?');
    login::substitute(keys, c.selector, c.text.data(), c.text.size(), out.data());
    EXPECT_EQ(out, want[i]) << c.selector << " " << c.text;
  }
}

TEST(Challenge, LettersAndResponseForFourNineAndSixteenLetters) {
  kit::Root root;
  login::Keys keys = testKeys();
  struct Case {
    std::vector<int> shifts;
    size_t n;
    uint32_t selector;
  };
  // A case always carries all sixteen shifts, each from 0 to 25, even when the challenge has four
  // letters. The selector is what a uid is in login, so 100 takes row 1 for the response.
  std::vector<Case> cases = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4, 0},     // the base string itself
      {{25, 24, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 4, 1},  // Z wraps back to A
      {{7, 19, 25, 0, 13, 2, 8, 21, 4, 1, 1, 1, 1, 1, 1, 1}, 9, 2},
      {{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3}, 16, 100},
      {{25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25}, 16, 0},
  };
  std::string program = "for shifts, n, sel in [";
  for (const Case& c : cases) {
    program += "([";
    for (int s : c.shifts) program += std::to_string(s) + ",";
    program += "], " + std::to_string(c.n) + ", " + std::to_string(c.selector) + "),";
  }
  // Python's print puts one space between its two values, so a case becomes one line, "challenge
  // response", the form that is put together again for the comparison.
  program += "]:\n    c = challenge(shifts, n)\n    print(c, sub(sel, c))\n";
  std::vector<std::string> want = lines(reference(root, program));
  ASSERT_EQ(want.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    uint8_t shifts[login::kShifts];
    for (size_t j = 0; j < login::kShifts; ++j) shifts[j] = static_cast<uint8_t>(c.shifts[j]);
    std::string chal(c.n, '?'), resp(c.n, '?');
    login::makeChallenge(keys, shifts, c.n, c.selector, chal.data(), resp.data());
    EXPECT_EQ(chal + " " + resp, want[i]) << "case " << i;
  }
}

TEST(Challenge, ShiftsComeFiveBitsAtATimeWithANewValueBelowFortyTwo) {
  kit::Root root;
  // The first value lasts for six shifts, since 0xFFFFFFFF moved right by 30 bits leaves 3, which
  // is below 42; its first shift is 4294967295 % 26 = 21. The second gives five, 41 gives one (15,
  // for a fresh value is used even when it is small), 1000000 gives three and 0x80000000 the
  // sixteenth. So five of the nine values are taken.
  std::vector<uint32_t> values = {0xFFFFFFFFu, 0x12345678u, 41u, 1000000u, 0x80000000u, 7u, 99u, 1u, 2u};
  std::string program = "vals = [";
  for (uint32_t v : values) program += std::to_string(v) + ",";
  program += R"(]
pos = 0
v = vals[pos]; pos += 1
out = []
for i in range(16):
    out.append(v % 26)
    v >>= 5
    if v < 42:
        v = vals[pos]; pos += 1
print(' '.join(str(s) for s in out), pos)
)";
  std::string want = reference(root, program);
  size_t taken = 0;
  uint8_t shifts[login::kShifts];
  // The scripted source counts what it hands out. That count is compared too, so a draw that gives
  // the right shifts but asks for a value too many still fails.
  ASSERT_TRUE(login::drawShifts(
      [&](uint32_t* v) {
        if (taken == values.size()) return false;
        *v = values[taken++];
        return true;
      },
      shifts));
  std::string got;
  for (size_t i = 0; i < login::kShifts; ++i) got += (i ? " " : "") + std::to_string(shifts[i]);
  EXPECT_EQ(got + " " + std::to_string(taken), want);

  // A source that gives out is no challenge.
  taken = 0;
  // Two values serve two shifts, and the request for a third is refused. The draw must then report
  // failure instead of leaving the other fourteen shifts unset, because checkChallenge relies on
  // that result to stop before it builds a challenge.
  EXPECT_FALSE(login::drawShifts(
      [&](uint32_t* v) {
        if (taken == 2) return false;
        *v = 7;  // below 42 after one shift: a new value every time
        ++taken;
        return true;
      },
      shifts));

  // The real source: values in range, and not the same challenge twice in a row.
  uint8_t again[login::kShifts];
  ASSERT_TRUE(login::drawShifts(login::randomValue, shifts));
  ASSERT_TRUE(login::drawShifts(login::randomValue, again));
  for (uint8_t s : shifts) EXPECT_LT(s, 26);
  EXPECT_NE(std::string(shifts, shifts + 16), std::string(again, again + 16));
}

// One or two digits mean a challenge whose length is held between 4 and 16: "3" gives 4, "17"
// gives 16 and "09" gives 9. An empty field is a challenge of 4, not an account without a
// password. Three or more upper-case letters are a password; the other fields here are locked,
// with n left at 0.
TEST(AccountKind, PasswordFieldGivesTheKindOfAccount) {
  using login::Kind;
  struct Case {
    const char* field;
    Kind kind;
    size_t n;
  } cases[] = {
      {"", Kind::Challenge, 4},     {"0", Kind::Challenge, 4},     {"3", Kind::Challenge, 4},
      {"4", Kind::Challenge, 4},    {"9", Kind::Challenge, 9},     {"16", Kind::Challenge, 16},
      {"17", Kind::Challenge, 16},  {"99", Kind::Challenge, 16},   {"09", Kind::Challenge, 9},
      {"*", Kind::Locked, 0},       {"x", Kind::Locked, 0},        {"!", Kind::Locked, 0},
      {"!!", Kind::Locked, 0},      {"1x", Kind::Locked, 0},       {"-1", Kind::Locked, 0},
      {" 9", Kind::Locked, 0},      {"AB", Kind::Locked, 0},       {"ABC", Kind::Password, 0},
      {"QWERTYUIOP", Kind::Password, 0}, {"abc", Kind::Locked, 0}, {"*LK*", Kind::Locked, 0},
      {"!ABC", Kind::Locked, 0},    {"$6$salt$hash", Kind::Locked, 0},
  };
  for (const Case& c : cases) {
    login::AccountKind k = login::kindOf(c.field);
    EXPECT_EQ(k.kind, c.kind) << '"' << c.field << '"';
    EXPECT_EQ(k.n, c.n) << '"' << c.field << '"';
  }
  EXPECT_EQ(login::kindOf(std::string(127, 'A')).kind, Kind::Password);
  EXPECT_EQ(login::kindOf(std::string(128, 'A')).kind, Kind::Locked);  // no entry is that long
}

// The width is the length of the stored field, so a short entry is filled up to it and a longer
// one is refused. The accented entry has five bytes for a width of 8: it fails for its bytes, not
// for its length.
TEST(AccountKind, EntriesAreUpperCasedAndPaddedWithA) {
  struct Case {
    const char* entry;
    size_t width;
    bool ok;
    const char* want;
  } cases[] = {
      {"abc", 5, true, "ABCAA"}, {"AbZ", 3, true, "ABZ"}, {"", 4, true, "AAAA"},
      {"hello", 7, true, "HELLOAA"}, {"abcdef", 5, false, nullptr}, {"ab1", 3, false, nullptr},
      {"a b", 4, false, nullptr}, {"\xc3\xa9t\xc3\xa9", 8, false, nullptr},
  };
  for (const Case& c : cases) {
    // The buffer starts as zeros, so an 'A' found past the typed letters can only come from the
    // padding. It is also larger than any width here, which normalise needs because it pads in
    // place.
    char buf[128] = {};
    size_t len = std::strlen(c.entry);
    std::memcpy(buf, c.entry, len);
    EXPECT_EQ(login::normalise(buf, len, c.width), c.ok) << c.entry;
    // A refused entry has no expected text; what the buffer holds after a refusal is left open.
    if (c.want) {
      EXPECT_EQ(std::string(buf, c.width), c.want);
    }
  }
  EXPECT_TRUE(login::sameLetters("ABCD", "ABCD", 4));
  // The difference sits once in the last letter and once in the first, so a comparison that skips
  // either end is caught.
  EXPECT_FALSE(login::sameLetters("ABCD", "ABCE", 4));
  EXPECT_FALSE(login::sameLetters("XBCD", "ABCD", 4));
}

}  // namespace
