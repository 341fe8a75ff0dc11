// C-library replacements: integer helpers, character classes and zero-terminated strings.
#include "ansi.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

TEST(AnsiTest, IntegerHelpers) {
  EXPECT_EQ(Abs(INT_MIN), INT_MIN);
  EXPECT_EQ(Abs(-5), 5);
  EXPECT_EQ(Abs(5), 5);
  EXPECT_EQ(Min(-3, 2), -3);
  EXPECT_EQ(Max(-3, 2), 2);
  // clang-format off
  static constexpr struct { int32 a, b, want; } kMod[] = {
      {7, 3, 1}, {-7, 3, 2}, {-7, -3, 2}, {7, -3, 1}, {6, 3, 0}, {-6, 3, 0}, {INT_MIN, -1, 0},
  };
  // clang-format on
  for (const auto& c : kMod) {
    SCOPED_TRACE(testing::Message() << c.a << " mod " << c.b);
    EXPECT_EQ(ModPositive(c.a, c.b), c.want);
  }
}

TEST(AnsiTest, CharacterClassesAtTheirBoundaries) {
  // clang-format off
  static constexpr struct { int c, digit, alpha, punct, lower, upper; } kCases[] = {
      {0, 0, 0, 0, 0, 0},     {32, 0, 0, 0, 0, 0},   {33, 0, 0, 1, 0, 0},  {47, 0, 0, 1, 0, 0},
      {'0', 1, 0, 0, 0, 0},   {'9', 1, 0, 0, 0, 0},  {58, 0, 0, 1, 0, 0},  {64, 0, 0, 1, 0, 0},
      {'A', 0, 1, 0, 0, 1},   {'Z', 0, 1, 0, 0, 1},  {91, 0, 0, 1, 0, 0},  {96, 0, 0, 1, 0, 0},
      {'a', 0, 1, 0, 1, 0},   {'z', 0, 1, 0, 1, 0},  {123, 0, 0, 1, 0, 0}, {126, 0, 0, 1, 0, 0},
      {127, 0, 0, 0, 0, 0},   {0xC4, 0, 0, 0, 0, 0}, {0xE4, 0, 0, 0, 0, 0}, {255, 0, 0, 0, 0, 0},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.c);
    uInt8 b = uInt8(c.c);
    EXPECT_EQ(IsDigit(b) != 0, c.digit != 0);
    EXPECT_EQ(IsAlpha(b) != 0, c.alpha != 0);
    EXPECT_EQ(IsPunct(b) != 0, c.punct != 0);
    EXPECT_EQ(IsLower(b) != 0, c.lower != 0);
    EXPECT_EQ(IsUpper(b) != 0, c.upper != 0);
  }
}

TEST(AnsiTest, CaseMappingIsAsciiOnly) {
  EXPECT_EQ(ToLower('A'), 'a');
  EXPECT_EQ(ToLower('Z'), 'z');
  EXPECT_EQ(ToLower('@'), '@');
  EXPECT_EQ(ToLower('['), '[');
  EXPECT_EQ(ToLower(0xC4), 0xC4);
  EXPECT_EQ(ToLower(256 + 'A'), 256 + 'A');
  EXPECT_EQ(ToLower(-1), -1);
  EXPECT_EQ(ToUpper('a'), 'A');
  EXPECT_EQ(ToUpper('`'), '`');
  EXPECT_EQ(ToUpper('{'), '{');
  EXPECT_EQ(ToUpper(0xE4), 0xE4);
  EXPECT_EQ(ToUpper(256 + 'a'), 256 + 'a');
}

TEST(AnsiTest, CopiesAndConcatenation) {
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(StrCpy(buf, "abc"), buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'x');
  EXPECT_EQ(StrCat(buf, "de"), 5);  // the new length, not a pointer
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(StrCat(buf, ""), 5);
  EXPECT_EQ(StrLen(buf), 5);
  EXPECT_EQ(StrLen(""), 0);
}

TEST(AnsiTest, StrNCpyPadsOrLeavesUnterminated) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  StrNCpy(buf, "ab", 5);
  EXPECT_EQ(std::memcmp(buf, "ab\0\0\0xxx", 8), 0);
  std::memset(buf, 'x', sizeof buf);
  StrNCpy(buf, "abcdefg", 5);
  EXPECT_EQ(std::memcmp(buf, "abcdexxx", 8), 0);
  std::memset(buf, 'x', sizeof buf);
  StrNCpy(buf, "abcde", 5);  // exactly n bytes: no zero either
  EXPECT_EQ(std::memcmp(buf, "abcdexxx", 8), 0);
  StrNCpy(buf, "zz", 0);
  EXPECT_EQ(buf[0], 'a');
}

TEST(AnsiTest, BoundedFormsNeverPassTheBuffer) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(StrCpyMax(buf, "abcdefghij", 6), 5);
  EXPECT_EQ(std::memcmp(buf, "abcde\0xx", 8), 0);
  EXPECT_EQ(StrCpyMax(buf, "ab", 6), 2);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(StrCatMax(buf, "cdefgh", 6), 5);
  EXPECT_EQ(std::memcmp(buf, "abcde\0", 6), 0);
  EXPECT_EQ(StrCatMax(buf, "z", 6), 5);  // full: nothing added
  EXPECT_EQ(StrCpyMax(buf, "q", 1), 0);
  EXPECT_EQ(buf[0], 0);
  buf[0] = 'y';
  EXPECT_EQ(StrCpyMax(buf, "q", 0), 0);
  EXPECT_EQ(buf[0], 'y');
  std::memset(buf, 'x', sizeof buf);  // no terminator within the size: terminated at its end
  EXPECT_EQ(StrCatMax(buf, "q", 4), 3);
  EXPECT_EQ(buf[3], 0);
}

TEST(AnsiTest, CompareResultsAreExact) {
  // clang-format off
  static constexpr struct { const char *a, *b; int32 n, cmp, ncmp, casecmp, ncasecmp; } kCases[] = {
      // cmp and casecmp ignore n; ncmp and ncasecmp compare at most n bytes
      {"ab", "abc", 10, -99, -99, -99, -99},  // a ends: minus the byte of b
      {"abc", "ab", 10, 1, 1, 99, 1},         // b ends first: 1 (StrCaseCmp: the difference)
      {"abc", "abc", 10, 0, 0, 0, 0},
      {"abd", "abc", 10, 1, 1, 1, 1},
      {"abc", "abd", 2, -1, 0, -1, 0},        // equal over the first n bytes
      {"ABC", "abd", 10, 'A' - 'a', 'A' - 'a', -1, -1},
      {"Z", "a", 10, 'Z' - 'a', 'Z' - 'a', 25, 25},
      {"\xC8", "a", 10, 200 - 'a', 200 - 'a', -56 - 'a', 200 - 'a'},  // signed only in StrCaseCmp
      {"a", "\xC8", 10, 'a' - 200, 'a' - 200, 'a' + 56, 'a' - 200},
      {"", "", 10, 0, 0, 0, 0},
      {"", "x", 0, -'x', 0, -'x', 0},          // n = 0 gives 0
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
    EXPECT_EQ(StrCmp(c.a, c.b), c.cmp);
    EXPECT_EQ(StrNCmp(c.a, c.b, c.n), c.ncmp);
    EXPECT_EQ(StrCaseCmp(c.a, c.b), c.casecmp);
    EXPECT_EQ(StrNCaseCmp(c.a, c.b, c.n), c.ncasecmp);
  }
  // Bytes 128..255 sort before ASCII letters in StrCaseCmp and after them in StrNCaseCmp.
  EXPECT_LT(StrCaseCmp("\xC8xyz", "abc"), 0);
  EXPECT_GT(StrNCaseCmp("\xC8xyz", "abc", 4), 0);
}

TEST(AnsiTest, BlockCompare) {
  EXPECT_EQ(BlockCompare("abc", "abd", 3), -1);
  EXPECT_EQ(BlockCompare("ab\xFF", "ab\x01", 3), 0xFE);
  EXPECT_EQ(BlockCompare("abc", "abd", 2), 0);
  EXPECT_EQ(BlockCompare("a\0c", "a\0b", 3), 1);  // zeros do not stop it
  EXPECT_EQ(BlockCompare("x", "y", 0), 0);
}

}  // namespace
