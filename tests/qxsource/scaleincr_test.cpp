// Round tick increments: the linear search over decimal, radix and time stages, the logarithmic
// search, the step snap and the internal failures of ends given out of order.
#include <gtest/gtest.h>

#include <cmath>

#include "linmap.h"
#include "testkit.h"

namespace {

TEST(TickIncrements, LinearSearchOverEveryCountingBase) {
  static const struct {
    const char* what;
    double a, b;
    int32 n;
    int16 d;
    int32 code;
    double increment;
  } kCases[] = {
      {"decimal, fine steps allowed", 0, 10, 5, -1, -2, 2.5},
      {"decimal held at whole numbers", 0, 10, 5, 0, 0, 5},
      {"no exact fit: the first step that fits", 0, 7, 5, -1, -2, 2},
      {"two labels: the range", 0, 10, 2, -1, -2, 10},
      {"ends in either order", 10, 0, 5, -1, -2, 2.5},
      {"at most 14 powers below the ends", 1e20, 1e20 + 16384, 5, -1, -2, 1e6},
      {"hexadecimal", 0, 256, 5, 0, 66, 64},
      {"octal", 0, 64, 5, 0, 67, 16},
      {"binary", 0, 16, 5, 0, 68, 4},
      {"relative time in minutes", 0, 600, 7, 0, 200, 120},
      {"relative time with digits: tenths of a second", 0, 2, 5, 1, 201, 0.5},
      {"absolute time in days", 0, 864000, 6, 0, 512, 172800},
      {"absolute time, hours", 0, 86400, 5, 0, 512 + 0x4, 21600},
      {"absolute time with fractions of a second", 0, 2, 5, 1, 512 + 0x4 + 1, 0.5},
      {"absolute time in seconds", 0, 60, 5, 0, 512 + 0x14, 15},
      {"negative ranges", -50, -10, 5, -1, -2, 10},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CalcNiceIncr(c.a, c.b, c.n, c.d, c.code), c.increment);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST(TickIncrements, LogarithmicSearchTakesWholePowers) {
  static const struct {
    double lo, hi;
    int32 n, code;
    double ratio;
  } kCases[] = {
      {1, 1000, 4, -2, 10},   {1, 1000, 3, -2, 1000},  // 100 does not divide three decades; 1000 does and wins
      {1, 1000, 2, -2, 1000}, {1000, 1, 4, -2, 10},   {1, 65536, 5, 66, 16},
      {1, 1e6, 4, -2, 100},   {1, 3600, 3, 200, 60},  // relative time: a minute's ratio beats the hour's
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hi);
    SCOPED_TRACE(c.n);
    EXPECT_EQ(ChooseLogIncr(c.lo, c.hi, c.n, c.code), c.ratio);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST(TickIncrements, ExactFitsWithinATenTrillionthOfAnIntegerAreThatInteger) {
  const double r = 0.1 * 3;  // 0.30000000000000004: ten times it lies just above 3
  ASSERT_NE(10 * r, 3.0);
  EXPECT_EQ(PickLinStep(0, r, 6, 3, 1), 3.0);
  // A step that fits but not exactly is kept as it is.
  EXPECT_EQ(PickLinStep(0, 1, 7, 5, 1), 2.0);
  // No step fewer than n: 0, and the search answers the range.
  EXPECT_EQ(PickLinStep(0, 1e-3, 1000, 3, 1), 0.0);
  EXPECT_EQ(IntPower(2, -3), 0.125);
  EXPECT_EQ(IntPower(10, 0), 1.0);
  int32 e = 0;
  EXPECT_EQ(PowerStepBelow(10, 0.004, 0, 2, &e), 0.01);  // no finer than two digits
  EXPECT_EQ(e, -2);
}

TEST(TickIncrements, EndsNotInOrderAreAnInternalFailure) {
  testkit::ClearAlerts();
  (void)ChooseNiceIncr(10, 10, 5, -1, -2);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  testkit::ClearAlerts();
  (void)ChooseLogIncr(10, 10, 5, -2);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  testkit::ClearAlerts();
}

}  // namespace
