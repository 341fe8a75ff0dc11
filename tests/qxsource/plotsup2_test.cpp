// Numeric format codes split into (kind, precision) and joined again, and their precision half:
// the edges of every range, the codes of no kind, and the flags a time-and-date code keeps.
#include <gtest/gtest.h>

#include "plotsup2.h"
#include "qxinit.h"
#include "stdgraph.h"
#include "support.h"
#include "testkit.h"

namespace {

TEST(FormatCodeKinds, SplitAtTheEdgesOfEveryRange) {
  // clang-format off
  static const struct {
    int32 code;
    int32 found;
    uInt16 kind, precision;
  } kCases[] = {
      {0, 1, 0, 0},     {-64, 1, 0, 64},  {-65, 0, 0, 0},  {1, 1, 1, 0},     {63, 1, 1, 62},  {64, 0, 0, 0},
      {99, 0, 0, 0},    {100, 1, 2, 0},   {162, 1, 2, 62}, {163, 0, 0, 0},   {199, 0, 0, 0},  {200, 1, 6, 0},
      {299, 1, 6, 99},  {300, 0, 0, 0},   {511, 0, 0, 0},  {512, 1, 7, 0},   {1214, 1, 7, 2}, {1536, 1, 7, 0},
      {1537, 0, 0, 0},  {68, 1, 3, 0},    {67, 1, 4, 0},   {66, 1, 5, 0},    {65, 0, 0, 0},   {69, 0, 0, 0},
      {-32768, 0, 0, 0},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    uInt16 kind = 77, precision = 77;
    EXPECT_EQ(FormatCodeToKind(c.code, &kind, &precision), c.found);
    EXPECT_EQ(kind, c.found ? c.kind : 77);  // a code of no kind leaves both untouched
    EXPECT_EQ(precision, c.found ? c.precision : 77);
  }
}

TEST(FormatCodeKinds, JoinRefusesWhatTheSplitCannotReadBack) {
  uInt32& hour24 = gQXPrefs[kPrefHour24];
  const uInt32 savedHour24 = hour24;
  DateTimePrefsRecord* dt = DateTimePrefs();
  const DateTimePrefsRecord saved = *dt;
  hour24 = 1;
  dt->dateDayFirst = 0;
  dt->yearFirst = 0;
  // clang-format off
  static const struct {
    int32 current;
    int16 kind, precision;
    int32 ok, code;
  } kCases[] = {
      {0, 0, 64, 1, -64},    {0, 0, 65, 0, 0},    {0, 1, 62, 1, 63},     {0, 1, 63, 0, 0},
      {0, 2, 62, 1, 162},    {0, 2, 63, 0, 0},    {0, 2, 99, 0, 0},      {0, 3, 5, 1, 68},
      {0, 4, 0, 1, 67},      {0, 5, 9, 1, 66},    {0, 6, 99, 1, 299},    {0, 6, 100, 0, 0},
      {0, 8, 0, 0, 0},       {0, -1, 0, 0, 0},    {0, 7, -1, 0, 0},      {0, 0, -1, 0, 0},
      // A new time code: 0x2B4 and the 24-hour flag; a time code already there keeps its flags.
      {0, 7, 2, 1, 1214},    {1214, 7, 1, 1, 1213}, {1214, 7, 9, 1, 1215}, {-3, 7, 0, 1, 512 + 0x2B4 + 0x8},
      // Flags 0x4 without 0x10: 0x10 only comes with a precision.
      {512 + 0x4, 7, 0, 1, 512 + 0x4}, {512 + 0x4, 7, 1, 1, 512 + 0x14 + 1},
      // 0x80 stays only beside 0x20; other bits of the old code go.
      {512 + 0x80 + 0x2, 7, 0, 1, 512}, {512 + 0xA0, 7, 0, 1, 512 + 0xA0},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.current << " " << c.kind << " " << c.precision);
    uInt16 code = uInt16(c.current);
    EXPECT_EQ(KindToFormatCode(&code, c.kind, c.precision), c.ok);
    EXPECT_EQ(int16(code), c.ok ? c.code : c.current);
    if (c.ok) {
      uInt16 k = 0, p = 0;
      EXPECT_EQ(FormatCodeToKind(int16(code), &k, &p), 1);
      EXPECT_EQ(k, c.kind);
    }
  }
  hour24 = savedHour24;
  *dt = saved;
}

TEST(FormatCodeKinds, PrecisionHalf) {
  // clang-format off
  static const struct {
    int32 code, precision, with5;
  } kCases[] = {
      {-3, 3, -5}, {0, 0, -5}, {4, 3, 6}, {100, 0, 105}, {66, 0, 66}, {64, 0, 64},
      {250, 50, 205}, {512 + 0x24 + 1, 1, 512 + 0x24 + 3},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(FormatCodePrecision(c.code), c.precision);
    EXPECT_EQ(FormatCodeWithPrecision(5, c.code), c.with5);
  }
  // A stored code of no kind: precision 0 and the code as it was, a debug line, no failure.
  testkit::ClearAlerts();
  {
    testkit::DebugCapture capture;
    EXPECT_EQ(FormatCodePrecision(170), 0);
    EXPECT_EQ(FormatCodeWithPrecision(2, 170), 170);
    EXPECT_EQ(capture.Lines().size(), 2u);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

}  // namespace
