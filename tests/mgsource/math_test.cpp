// Random numbers, Log1p and the stored form of extended values.
#include "math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

TEST(SupportMathTest, WichmannHillSeedsAndSteps) {
  RandomState s = {0, 0, 0};
  double x = -1;
  // An all-zero state is seeded from the third argument, then stepped. Seed 1 gives 1, 8191 and
  // 8191 * 8191 cut to 14 bits, which is 1 again, so the step leaves 171, 14730 and 170. The
  // result is the fraction of s1/30269 + s2/30307 + s3/30323.
  WichmannHillNext(&x, &s, 1);
  EXPECT_EQ(s.s1, 171);
  EXPECT_EQ(s.s2, (8191 * 172) % 30307);
  EXPECT_EQ(s.s3, ((8191 * 8191) & 16383) * 170 % 30323);
  EXPECT_DOUBLE_EQ(x, 0.49728198020896164);
  WichmannHillNext(&x, &s, 999);  // seeded already: the seed is not used again
  EXPECT_EQ(s.s1, 29241);
  EXPECT_EQ(s.s2, 18079);
  EXPECT_EQ(s.s3, 28900);
  EXPECT_DOUBLE_EQ(x, 0.5156386408384215);
}

TEST(SupportMathTest, WichmannHillSeedWithoutLowBitsStaysUnseeded) {
  RandomState s = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    double x = -1;
    // 16384 * 5 has its low 14 bits clear, so all three parts seed to 0, and multiplying keeps
    // them there.
    WichmannHillNext(&x, &s, 16384 * 5);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(s.s1, 0);
    EXPECT_EQ(s.s2, 0);
    EXPECT_EQ(s.s3, 0);
  }
}

TEST(SupportMathTest, WichmannHillSurvivesAnyCallerState) {
  // Out-of-range and negative parts: % keeps the sign in C++, so a plain remainder could push the
  // result below 0.
  RandomState s = {0x7FFFFFFF, -5, 0x40000000};
  double x = -1;
  WichmannHillNext(&x, &s, 1);
  EXPECT_GE(x, 0.0);
  EXPECT_LT(x, 1.0);
}

TEST(SupportMathTest, RandomUniformStaysInRangeAndMoves) {
  double first = 0, x = 0;
  // No state is passed in, so successive calls must advance by themselves.
  RandomUniform(&first);
  bool moved = false;
  for (int i = 0; i < 1000; ++i) {
    RandomUniform(&x);
    ASSERT_GE(x, 0.0);
    ASSERT_LT(x, 1.0);
    moved |= x != first;
  }
  EXPECT_TRUE(moved);
}

TEST(SupportMathTest, Log1p) {
  EXPECT_EQ(Log1p(1e-20), 1e-20);  // 1 + x rounds to 1
  EXPECT_DOUBLE_EQ(Log1p(0.5), std::log(1.5));
  EXPECT_DOUBLE_EQ(Log1p(2.0), std::log(3.0));
  EXPECT_DOUBLE_EQ(Log1p(-0.5), std::log(0.5));
  // Small x: the correction keeps nearly every digit that ln(1 + x) alone loses.
  EXPECT_NEAR(Log1p(1e-10), 9.999999999500001e-11, 1e-25);
  // The x * x / 2 term is 5e-25 here, far above the tolerance, so returning x alone would fail.
  EXPECT_NEAR(Log1p(-1e-12), -1.0000000000005e-12, 1e-27);
}

// A 10-byte extended value from its sign-and-exponent word and mantissa.
struct Ext10 {
  uInt8 b[10];
};
Ext10 MakeExt(uInt16 word, uInt64 mant) {
  // The mantissa fills the low 8 bytes and the word follows, the little-endian x87 layout.
  Ext10 e;
  std::memcpy(e.b, &mant, 8);
  std::memcpy(e.b + 8, &word, 2);
  return e;
}

TEST(SupportMathTest, StoredExtendedForm) {
  static const struct {
    const char* name;
    uInt16 word;
    uInt64 mant;
    // Big-endian: the word, then the mantissa shifted left once, dropping its integer bit. For
    // -2.5, 0xA0... becomes 0x40.... Bytes not listed are zero.
    uInt8 flat[16];
    // clang-format off
  } kCases[] = {
      {"1.0", 0x3FFF, 0x8000000000000000ull, {0x3F, 0xFF}},
      {"-2.5", 0xC000, 0xA000000000000000ull, {0xC0, 0x00, 0x40}},
      {"zero", 0, 0, {}},
      {"denormal (word 0, unshifted)", 0, 0x0000000000000001ull, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"+inf", 0x7FFF, 0x8000000000000000ull, {0x7F, 0xFF}},
      {"NaN all bits", 0x7FFF, 0xFFFFFFFFFFFFFFFFull,
       {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"low bit kept", 0x3FFF, 0x8000000000000001ull, {0x3F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 2}},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Ext10 e = MakeExt(c.word, c.mant);
    uInt8 flat[16];
    // The fill exposes any of the 16 bytes left unwritten.
    std::memset(flat, 0xAA, sizeof flat);
    ExtToFlat(e.b, flat);
    EXPECT_EQ(std::memcmp(flat, c.flat, 16), 0);
    Ext10 back;
    std::memset(back.b, 0xAA, sizeof back.b);
    FlatToExt(flat, back.b);
    EXPECT_EQ(std::memcmp(back.b, e.b, 10), 0);
  }
  // The value itself, as this compiler holds extended numbers.
  long double one = 1.0L, got = 0;
  uInt8 flat[16];
  ExtToFlat(&one, flat);
  FlatToExt(flat, &got);
  EXPECT_EQ(got, 1.0L);
}

TEST(SupportMathTest, OldTwelveByteFormIsReadOnlyWithTheFlag) {
  // Here the mantissa starts at byte 4, unshifted with its integer bit; the 0xEE bytes between
  // must be ignored.
  const uInt8 old[12] = {0x3F, 0xFF, 0xEE, 0xEE, 0x80, 0, 0, 0, 0, 0, 0, 0};
  const uInt8 oldNeg[12] = {0xC0, 0x00, 0, 0, 0xA0, 0, 0, 0, 0, 0, 0, 0x01};
  gFlattenOptions.oldExtForm = 1;
  EXPECT_EQ(FlatExtStoredSize(), 12);
  Ext10 e;
  FlatToExt(old, e.b);
  Ext10 want = MakeExt(0x3FFF, 0x8000000000000000ull);
  EXPECT_EQ(std::memcmp(e.b, want.b, 10), 0);
  FlatToExt(oldNeg, e.b);
  want = MakeExt(0xC000, 0xA000000000000001ull);
  EXPECT_EQ(std::memcmp(e.b, want.b, 10), 0);
  // The flag is global, so it is cleared for later tests; EXPECT failures do not return early, so
  // this line is still reached.
  gFlattenOptions.oldExtForm = 0;
  EXPECT_EQ(FlatExtStoredSize(), 16);
}

}  // namespace
