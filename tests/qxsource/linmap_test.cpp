// The scale map's conversions (linear, logarithmic, clamped) and the rotary scale forms, as
// tables over a map placed in a panel's data space.
#include "linmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "memory.h"
#include "panelkit.h"
#include "panelsup.h"
#include "scale.h"
#include "support.h"
#include "testkit.h"

namespace {

constexpr uInt32 kMapAt = 64;
constexpr double kPi = 3.14159265358979323846;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class ScaleMapTest : public testing::Test {
 protected:
  void SetUp() override { testkit::ClearAlerts(); }
  ScaleMap* Map() { return reinterpret_cast<ScaleMap*>(*GetFPDataSpace(p_.heap()) + kMapAt); }
  void Linear(double first, double last, int16 firstPx, int16 lastPx, int16 kind = 0) {
    ScaleMap* m = Map();
    std::memset(m, 0, sizeof *m);
    m->firstValue = first;
    m->lastValue = last;
    m->firstPixel = firstPx;
    m->lastPixel = lastPx;
    m->kind = kind;
  }
  int16 Pixel(double v) {
    int16 p = -1;
    MapValuesToPixels(p_.heap(), kMapAt, 10, &v, 8, 1, &p, 2);
    return p;
  }
  panelkit::PanelBuilder p_;
};

TEST_F(ScaleMapTest, ValuesToPixels) {
  static const struct {
    double first, last;
    int16 firstPx, lastPx, kind;
    double value;
    int16 pixel;
  } kCases[] = {
      // Linear 0..10 over pixels 10..110.
      {0, 10, 10, 110, 0, 2.5, 35},
      {0, 10, 10, 110, 0, 2.505, 35},
      {0, 10, 10, 110, 0, -1, 0},
      {0, 10, 10, 110, 0, 1000, 10010},
      {0, 10, 10, 110, 0, 1e9, 15000},
      {0, 10, 10, 110, 0, -1e9, -15000},
      {0, 10, 10, 110, 0, kNaN, 15005},
      {0, 10, 10, 110, 0, kInf, 15000},
      // Halves round away from zero: p = 2.5 and p = -2.5.
      {0, 10, 0, 10, 0, 2.5, 3},
      {0, 10, 0, 10, 0, -2.5, -3},
      // Reversed values.
      {10, 0, 10, 110, 0, 0, 110},
      {10, 0, 10, 110, 0, 10, 10},
      // Logarithmic 1..1000 over 0..300, and with the pixel ends swapped.
      {1, 1000, 0, 300, 1, 10, 100},
      {1, 1000, 0, 300, 1, 0, -15000},
      {1, 1000, 0, 300, 1, -5, -15000},
      {1, 1000, 300, 0, 1, 0, 15000},
      // Equal ends: the value itself has no place, others go to the limit by their side.
      {5, 5, 0, 100, 0, 5, 15005},
      {5, 5, 0, 100, 0, 6, 15000},
      {5, 5, 0, 100, 0, 4, -15000},
      {5, 5, 50, 50, 0, 9, 15005},
      // Equal pixel ends: every finite value on the first pixel.
      {0, 10, 40, 40, 0, 7, 40},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(i);
    Linear(c.first, c.last, c.firstPx, c.lastPx, c.kind);
    EXPECT_EQ(Pixel(c.value), c.pixel);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ScaleMapTest, StridesAndTypesOfTheSource) {
  Linear(0, 100, 0, 200);
  // i16 values every 6 bytes, pixels every 4 bytes; the words between stay as they were.
  uInt8 src[18] = {};
  const int16 vals[3] = {10, -20, 100};
  for (int i = 0; i < 3; ++i) std::memcpy(src + 6 * i, &vals[i], 2);
  int16 dst[6];
  for (int16& d : dst) d = 0x5555;
  MapValuesToPixels(p_.heap(), kMapAt, 2, src, 6, 3, dst, 4);
  EXPECT_EQ(dst[0], 20);
  EXPECT_EQ(dst[2], -40);
  EXPECT_EQ(dst[4], 200);
  EXPECT_EQ(dst[1], 0x5555);
  EXPECT_EQ(dst[5], 0x5555);
  // The unit bit is ignored; u32 reads unsigned; f32 and extended are read as such.
  static const struct {
    int32 code;
    uInt8 bytes[10];
    int16 pixel;
    // clang-format off
  } kTypes[] = {
      {0x13, {50, 0, 0, 0}, 100},
      {7, {0xFF, 0xFF, 0xFF, 0xFF}, 15000},
      {5, {200}, 400},
      {1, {0xF6}, -20},
      {9, {0, 0, 0x20, 0x41}, 20},  // 10.0f
  };
  // clang-format on
  for (const auto& t : kTypes) {
    SCOPED_TRACE(t.code);
    int16 p = 0;
    MapValuesToPixels(p_.heap(), kMapAt, t.code, t.bytes, 0, 1, &p, 0);
    EXPECT_EQ(p, t.pixel);
  }
  uInt8 ext[10];
  const double x = 25;
  NumConvert(10, &x, 11, ext);
  int16 p = 0;
  MapValuesToPixels(p_.heap(), kMapAt, 11, ext, 10, 1, &p, 2);
  EXPECT_EQ(p, 50);
}

TEST_F(ScaleMapTest, PixelsToValues) {
  static const struct {
    double first, last;
    int16 firstPx, lastPx;
    int32 code;
    int16 pixel;
    double value;
  } kCases[] = {
      // i16, linear 0..100 over 0..200: ties to even.
      {0, 100, 0, 200, 2, 5, 2},
      {0, 100, 0, 200, 2, 7, 4},
      {-1e6, 1e6, 0, 200, 2, 0, -32768},
      {-1e6, 1e6, 0, 200, 2, 200, 32767},
      // u8: below the minimum, rounded, saturated.
      {-0.3, 0.7, 0, 1, 5, 0, 0},
      {0, 254.6, 0, 1, 5, 1, 255},
      {0, 255.4, 0, 1, 5, 1, 255},
      {0, 255.6, 0, 1, 5, 1, 255},
      {0, 1000, 0, 1000, 5, 254, 254},
      // i8 and u32 limits; f32 rounded to single.
      {0, 1000, 0, 10, 1, 5, 127},
      {0, -1000, 0, 10, 1, 5, -128},
      {0, 1e10, 0, 10, 7, 10, 4294967295.0},
      {0, 1e10, 0, 10, 7, 0, 0},
      {0, 1, 0, 3, 9, 1, double(float(1.0 / 3))},
      // Logarithmic 1..1000 over 0..300.
      {1, 1000, 0, 300, 10, 100, 10},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(i);
    Linear(c.first, c.last, c.firstPx, c.lastPx, i + 1 == std::size(kCases) ? 1 : 0);
    alignas(8) uInt8 out[16];
    std::memset(out, 0xEE, sizeof out);
    int16 px = c.pixel;
    MapPixelsToValues(p_.heap(), kMapAt, c.code, &px, 1, 1, out, 8);
    double got = 0;
    NumConvert(c.code, out, 10, &got);
    if (c.code == 10) EXPECT_NEAR(got, c.value, 1e-9);
    else EXPECT_EQ(got, c.value);
  }
}

TEST_F(ScaleMapTest, PixelEndsGiveTheEndValuesExactly) {
  // 0.1 .. 0.7 over 3..17: (p - first) x factor + lo does not give 0.7 back at p = 17.
  for (int16 kind : {0, 1}) {
    SCOPED_TRACE(kind);
    Linear(0.1, 0.7, 3, 17, kind);
    int16 px[2] = {3, 17};
    double out[2] = {0, 0};
    MapPixelsToValues(p_.heap(), kMapAt, 10, px, 1, 2, out, 8);
    EXPECT_EQ(out[0], 0.1);
    EXPECT_EQ(out[1], 0.7);
  }
  // The pixel source stride counts 16-bit elements.
  Linear(0, 100, 0, 200);
  int16 px[5] = {0, 99, 100, 99, 200};
  double out[3] = {-1, -1, -1};
  MapPixelsToValues(p_.heap(), kMapAt, 10, px, 2, 3, out, 8);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 50);
  EXPECT_EQ(out[2], 100);
}

TEST_F(ScaleMapTest, ClampedForms) {
  Linear(0, 10, 10, 110);
  int16 p = 500;
  double v = -1;
  MapPixelToValueClamped(p_.heap(), kMapAt, 10, &p, &v);
  EXPECT_EQ(p, 110);
  EXPECT_EQ(v, 10);
  p = -3;
  MapPixelToValueClamped(p_.heap(), kMapAt, 10, &p, &v);
  EXPECT_EQ(p, 10);
  EXPECT_EQ(v, 0);
  static const struct {
    double value;
    int16 first, last, pixel;
  } kCases[] = {
      {1e9, 10, 110, 110}, {-1e9, 10, 110, 10}, {kNaN, 10, 110, 110}, {kNaN, 110, 10, 110}, {5, 10, 110, 60},
  };
  for (const auto& c : kCases) {
    Linear(0, 10, c.first, c.last);
    int16 q = 0;
    MapValueToPixelClamped(p_.heap(), kMapAt, 10, &c.value, &q);
    EXPECT_EQ(q, c.pixel) << c.value << " " << c.first;
  }
}

TEST_F(ScaleMapTest, UnacceptedTypesAreRefusedAndWriteNothing) {
  Linear(0, 10, 10, 110);
  for (int32 code : {4, 8, 12, 0, 0x20}) {
    SCOPED_TRACE(code);
    testkit::ClearAlerts();
    int64 value = 3;
    int16 pixel = 0x1234;
    MapValuesToPixels(p_.heap(), kMapAt, code, &value, 8, 1, &pixel, 2);
    EXPECT_EQ(pixel, 0x1234);
    EXPECT_EQ(testkit::Alerts().size(), 1u);
    testkit::ClearAlerts();
    MapPixelsToValues(p_.heap(), kMapAt, code, &pixel, 1, 1, &value, 8);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(testkit::Alerts().size(), 1u);
  }
  // A count of 0 converts nothing; a bad type is still reported.
  testkit::ClearAlerts();
  int16 pixel = 7;
  double v = 5;
  MapValuesToPixels(p_.heap(), kMapAt, 10, &v, 8, 0, &pixel, 2);
  EXPECT_EQ(pixel, 7);
  EXPECT_TRUE(testkit::Alerts().empty());
  MapValuesToPixels(p_.heap(), kMapAt, 4, &v, 8, 0, &pixel, 2);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  testkit::ClearAlerts();
}

TEST(RoundToInt64Test, HalvesToEvenAndLimits) {
  static const struct {
    double x;
    int64 r;
    // clang-format off
  } kCases[] = {
      {2.5, 2},   {3.5, 4},   {-2.5, -2}, {-3.5, -4}, {0.49999999999999994, 0}, {-0.5, 0},
      {1e300, INT64_MAX}, {-1e300, INT64_MIN}, {4503599627370497.0, 4503599627370497LL},
  };
  // clang-format on
  for (const auto& c : kCases) EXPECT_EQ(RoundToInt64(c.x), c.r) << c.x;
}

class RotaryScaleTest : public ScaleMapTest {
 protected:
  // The arc from 5 pi / 4 clockwise over 3 pi / 2, centre (100, 100), radius 50.
  void Knob(double first, double last, int16 kind = 0, double span = 3 * kPi / 2) {
    Linear(first, last, 0, 0, kind);
    ScaleMap* m = Map();
    m->startAngle = 5 * kPi / 4;
    m->angleSpan = span;
    m->centreV = 100;
    m->centreH = 100;
    m->radius = 50;
  }
  Point ArcPoint(double v, int32 radius = 0) {
    Point p{-1, -1};
    ValueToArcPoint(p_.heap(), kMapAt, 10, radius, &v, &p);
    return p;
  }
  double Value(double angle) {
    double v = kNaN;
    AngleToValue(p_.heap(), kMapAt, 10, angle, &v);
    return v;
  }
  double Angle(int16 v, int16 h) {
    double a = kNaN;
    PointToAngle(p_.heap(), kMapAt, Point{v, h}, &a);
    return a;
  }
};

TEST_F(RotaryScaleTest, ValuesPointsAndAngles) {
  Knob(0, 10);
  static const struct {
    double value;
    int32 radius;
    int16 v, h;
    // clang-format off
  } kPoints[] = {
      {5, 0, 50, 100},    // straight above the centre
      {-3, 0, 135, 65},   // held at 0: the arc's start, lower left
      {0, 0, 135, 65},
      {12, 0, 135, 135},  // held at 10: lower right
      {5, 20, 80, 100},   // a radius given overrides the map's
  };
  // clang-format on
  for (const auto& c : kPoints) {
    SCOPED_TRACE(c.value);
    const Point p = ArcPoint(c.value, c.radius);
    EXPECT_EQ(p.v, c.v);
    EXPECT_EQ(p.h, c.h);
  }
  static const struct {
    int16 v, h;
    double angle;
  } kAngles[] = {
      {50, 100, kPi / 2}, {150, 100, 3 * kPi / 2}, {100, 140, 0}, {100, 100, 0}, {100, 60, kPi},
  };
  for (const auto& c : kAngles) EXPECT_NEAR(Angle(c.v, c.h), c.angle, 1e-12) << c.v << "," << c.h;
  const double deg = kPi / 180;
  EXPECT_NEAR(Value(kPi / 2), 5, 1e-12);
  EXPECT_EQ(Value(5 * kPi / 4 + 25 * deg), 0);   // in the gap, nearer the start
  EXPECT_EQ(Value(5 * kPi / 4 + 65 * deg), 10);  // in the gap, nearer the end
  EXPECT_NEAR(Value(5 * kPi / 4), 0, 1e-12);
  EXPECT_NEAR(Value(7 * kPi / 4), 10, 1e-12);
}

TEST_F(RotaryScaleTest, FullCircleLogarithmicAndEqualEnds) {
  // A full circle has no gap: an angle just past the start (counter-clockwise) is near the end.
  Knob(0, 10, 0, 2 * kPi);
  EXPECT_NEAR(Value(5 * kPi / 4 + 0.01), 10 - 10 * 0.01 / (2 * kPi), 1e-9);
  // Logarithmic 1..1000: 10^1.5 straight up.
  Knob(1, 1000, 1);
  const Point up = ArcPoint(std::pow(10.0, 1.5));
  EXPECT_EQ(up.v, 50);
  EXPECT_EQ(up.h, 100);
  EXPECT_NEAR(Value(kPi / 2), std::pow(10.0, 1.5), 1e-9);
  // Equal ends: the arc's start and the first-pixel value, never a NaN.
  Knob(4, 4);
  const Point p = ArcPoint(4);
  EXPECT_EQ(p.v, 135);
  EXPECT_EQ(p.h, 65);
  EXPECT_EQ(Value(kPi / 2), 4);
  int32 i = -1;
  AngleToValue(p_.heap(), kMapAt, 3, kPi / 2, &i);
  EXPECT_EQ(i, 4);
}

}  // namespace
