// Drawing plot records: the calls a record's line and markers make (recorded into a picture)
// and the pixels they leave in a 24-bit offscreen.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "drawmgr.h"
#include "image.h"
#include "linmap.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "panelkit.h"
#include "plotsupp.h"
#include "resource.h"
#include "testkit.h"

namespace {

constexpr int16 kGapPx = kScalePixelNone;
constexpr int32 kSize = 64;

// A plot record of its own, its pixel arrays {i32 length, i16 pixels} in AZ handles.
struct OwnRecord {
  PlotRecord rec{};
  OwnRecord(const std::vector<std::pair<int16, int16>>& pts, int16 interpolation, int16 pointStyle = 0,
            int16 lineWidth = 1) {
    rec.lineColor = 0x0000FF;
    rec.fillColor = 0xFF0000;
    rec.interpolation = interpolation;
    rec.pointStyle = pointStyle;
    rec.lineWidth = lineWidth;
    rec.count = int32(pts.size());
    rec.x = Pixels(pts, true);
    rec.y = Pixels(pts, false);
  }
  ~OwnRecord() {
    AZDisposeHandle(rec.x);
    AZDisposeHandle(rec.y);
  }
  static Handle Pixels(const std::vector<std::pair<int16, int16>>& pts, bool x) {
    Handle h = AZNewHandleClear(int32(4 + 2 * pts.size()));
    *reinterpret_cast<int32*>(*h) = int32(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) reinterpret_cast<int16*>(*h + 4)[i] = x ? pts[i].first : pts[i].second;
    return h;
  }
};

std::vector<std::pair<int16, int16>> Line(int32 n, int32 gapAt = -1) {
  std::vector<std::pair<int16, int16>> pts;
  for (int32 i = 0; i < n; ++i) pts.emplace_back(int16(i % 50), i == gapAt ? kGapPx : int16(10 + i % 7));
  return pts;
}

// The drawing records of a picture (pen and definition records left out), as text: the name
// and its numbers.
std::vector<std::string> Drawn(const std::vector<panelkit::PictCall>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    const std::string& n = c.name;
    std::string s = n;
    auto num = [&](int32 v) { s.append(" ").append(std::to_string(v)); };
    if (n == "DMoveTo" || n == "DLineTo") {
      num(c.I16(2)), num(c.I16(0));
    } else if (n == "DMHLineTo") {
      num(c.I16(2)), num(c.I16(0)), num(int32(c.U32(4)));
    } else if (n == "DPolyLine") {
      const int32 segs = int32(c.U32(0));
      num(segs + 1);
      num(c.I16(6)), num(c.I16(4));                            // first point (h, v)
      num(c.I16(4 + 4 * segs + 2)), num(c.I16(4 + 4 * segs));  // last point
    } else if (n == "DFrameOval" || n == "DPaintOval" || n == "DFrameRect" || n == "DPaintRect") {
      for (int32 k = 0; k < 4; ++k) num(c.I16(2 * k));
    } else if (n == "DSetPixel") {
      num(c.I16(2)), num(c.I16(0));
    } else if (n == "DPolyPatt") {
      for (int32 k = 0; k < 5; ++k) num(c.data[size_t(k)]);
      num(int32(c.U32(5)));
    } else if (n != "WLimitClip" && n != "WRestoreClip") {
      continue;
    }
    out.push_back(s);
  }
  return out;
}

class PlotDrawTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    ImageTableTest::SetUp();
    objects_ = DHostObjectCount();
    (void)DMgrInit();
    ASSERT_EQ(DSetPointBufferSize(64), kNoErr);
    Rect r{0, 0, kSize, kSize};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &off_), kNoErr);
    ISetPort(off_, window_);
    testkit::ClearAlerts();
  }
  void TearDown() override {
    ISetPort(0, nullptr);
    EXPECT_EQ(IDispose(off_), kNoErr);
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_);
    EXPECT_TRUE(testkit::Alerts().empty()) << drawtest::FirstAlert();
    ImageTableTest::TearDown();
  }
  std::vector<std::string> Record(PlotRecord* rec, const Rect* legend = nullptr, const Rect* stamp = nullptr,
                                  int32* result = nullptr) {
    int32 got = -1;
    const auto calls =
        panelkit::RecordDrawing(window_, Rect{0, 0, 500, 500}, [&] { got = DrawPlotRecord(rec, legend, stamp); });
    if (result) *result = got;
    return Drawn(calls);
  }
  // The set of pixels the drawing left that are not white, as (x, y).
  std::set<std::pair<int32, int32>> Ink(const std::function<void()>& draw) {
    Rect all{0, 0, kSize, kSize};
    (void)DSelectNormPen(0xFFFFFF, 0xFFFFFF);
    (void)DPaintRect(&all);
    draw();
    const std::vector<uInt32> px = drawtest::ReadPort(kSize, kSize);
    std::set<std::pair<int32, int32>> ink;
    for (int32 y = 0; y < kSize; ++y)
      for (int32 x = 0; x < kSize; ++x)
        if (px[size_t(y * kSize + x)] != 0xFFFFFF) ink.emplace(x, y);
    return ink;
  }
  int32 objects_ = 0;
  ImageNumber off_ = 0;
};

TEST_F(PlotDrawTest, StraightLinesGoAsSegmentsOrPolylineBatches) {
  const struct {
    const char* what;
    int32 n, gapAt;
    std::vector<std::string> want;
  } rows[] = {
      {"5 points: segments", 5, -1, {"DMoveTo 0 10", "DLineTo 1 11", "DLineTo 2 12", "DLineTo 3 13", "DLineTo 4 14"}},
      {"5 points with a gap: the pen lifts", 5, 2, {"DMoveTo 0 10", "DLineTo 1 11", "DMoveTo 3 13", "DLineTo 4 14"}},
      {"6 points: one polyline", 6, -1, {"DPolyLine 6 0 10 5 15"}},
      // 401 points: batches of 200, 200 and 3 sharing their ends (points 199 and 398).
      {"401 points", 401, -1, {"DPolyLine 200 0 10 49 13", "DPolyLine 200 49 13 48 16", "DPolyLine 3 48 16 0 11"}},
      {"a NaN in the middle: two runs", 10, 4, {"DPolyLine 4 0 10 3 13", "DPolyLine 5 5 15 9 12"}},
      {"a leading NaN is skipped", 7, 0, {"DPolyLine 6 1 11 6 16"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    OwnRecord r(Line(row.n, row.gapAt), 2);
    EXPECT_EQ(Record(&r.rec), row.want);
  }
  // All NaN, or both colours transparent: nothing at all.
  std::vector<std::pair<int16, int16>> none(8, {kGapPx, kGapPx});
  OwnRecord empty(none, 2, 5);
  EXPECT_TRUE(Record(&empty.rec).empty());
  OwnRecord clear(Line(8), 2, 5);
  clear.rec.lineColor = clear.rec.fillColor = kTransparent;
  EXPECT_TRUE(Record(&clear.rec).empty());
}

TEST_F(PlotDrawTest, StepsAndTheirGaps) {
  const struct {
    const char* what;
    std::vector<std::pair<int16, int16>> pts;
    int16 interpolation;
    std::vector<std::string> want;
  } rows[] = {
      {"across then up", {{0, 10}, {10, 20}}, 3, {"DMoveTo 0 10", "DMHLineTo 10 20 0"}},
      {"up then across", {{0, 10}, {10, 20}}, 1, {"DMoveTo 0 10", "DMHLineTo 10 20 1"}},
      // A gap whose y is known ends a rise-first step at the previous x; the next point starts
      // across from the gap's x at its own y.
      {"rise-first gap", {{0, 10}, {kGapPx, 30}, {20, 40}}, 1, {"DMoveTo 0 10", "DLineTo 0 30", "DMoveTo 20 40"}},
      {"rise-first gap with a known x",
       {{0, 10}, {10, kGapPx}, {20, 40}},
       1,
       {"DMoveTo 0 10", "DMoveTo 10 40", "DLineTo 20 40", "DMoveTo 20 40"}},
      {"across-first gap", {{0, 10}, {10, kGapPx}, {20, 40}}, 3, {"DMoveTo 0 10", "DLineTo 10 10", "DMoveTo 20 40"}},
      {"across-first gap with a known y",
       {{0, 10}, {kGapPx, 30}, {20, 40}},
       3,
       {"DMoveTo 0 10", "DMoveTo 20 30", "DLineTo 20 40", "DMoveTo 20 40"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    OwnRecord r(row.pts, row.interpolation);
    EXPECT_EQ(Record(&r.rec), row.want);
  }
}

TEST_F(PlotDrawTest, MarkersTakeTheirSizeAndPenWidthFromTheLineWidth) {
  const struct {
    int16 lineWidth, style;
    std::vector<std::string> want;
    uInt16 penWidth;
  } rows[] = {
      {3, 4, {"DFrameOval 17 17 24 24"}, 1},
      {5, 4, {"DFrameOval 15 15 27 27"}, 2},
      {1, 5, {"DPaintOval 18 18 23 23"}, 1},
      {1, 7, {"DFrameOval 18 18 23 23", "DSetPixel 20 20"}, 1},
      {1, 12, {"DPaintRect 19 19 22 22"}, 1},
      {1, 19, {"DFrameRect 19 19 21 21"}, 1},
      {2, 14, {"DMoveTo 18 20", "DLineTo 22 20", "DMoveTo 20 18", "DLineTo 20 22"}, 1},
      {2, 18, {"DMoveTo 20 18", "DLineTo 22 20", "DLineTo 20 22", "DLineTo 18 20", "DLineTo 20 18"}, 1},
      // Out of the palettes' range: markers of width 2; styles without a shape draw nothing.
      {9, 8, {"DFrameRect 11 11 33 33"}, 2},
      {1, 2, {}, 1},
      {1, 25, {}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "width " << row.lineWidth << " style " << row.style);
    OwnRecord r({{20, 20}}, 2, row.style, row.lineWidth);
    EXPECT_EQ(Record(&r.rec), row.want);
  }
  // A transparent line with filled circles draws only the circles; an unknown interpolation
  // draws no line.
  OwnRecord dots({{10, 10}, {20, 12}}, 2, 5, 1);
  dots.rec.lineColor = kTransparent;
  EXPECT_EQ(Record(&dots.rec), (std::vector<std::string>{"DPaintOval 8 8 13 13", "DPaintOval 10 18 15 23"}));
  OwnRecord odd({{10, 10}, {20, 12}}, 7);
  EXPECT_TRUE(Record(&odd.rec).empty());
}

TEST_F(PlotDrawTest, StampsAndLegendSamples) {
  // With a stamp clip every valid point gets the style's 5 x 5 stamp.
  OwnRecord r({{10, 10}, {kGapPx, 3}, {20, 30}}, 0, 8);
  const Rect clip{0, 0, 40, 40};
  EXPECT_EQ(Record(&r.rec, nullptr, &clip), (std::vector<std::string>{"DPolyPatt 248 136 136 136 248 2"}));
  // A 60-pixel sample for line width 1: 60 / 10 + 2 = 8 zigzag points, drawn inside the sample.
  OwnRecord s(Line(3), 2, 0, 1);
  const Rect sample{100, 40, 120, 100};
  int32 result = -1;
  const auto drawn = Record(&s.rec, &sample, nullptr, &result);
  EXPECT_EQ(result, 0);
  // Inset by 2, right 2 and bottom 3 more: left 42, bottom 115, height 115 - 102 - 2 = 11.
  EXPECT_EQ(drawn, (std::vector<std::string>{"DPolyLine 8 42 114 112 103"}));
  // Without memory for the sample arrays: 16, nothing drawn.
  MemFailNthAllocation(1);
  EXPECT_EQ(DrawPlotRecord(&s.rec, &sample, nullptr), kPlotMapNoMemory);
  MemFailNthAllocation(0);
}

TEST_F(PlotDrawTest, BlinkColoursAreUsedForOneDrawingAndPutBack) {
  OwnRecord r({{10, 10}, {20, 20}}, 2, 9);
  gPlotBlinkPass = 1;
  gPlotBlinkRecord = &r.rec;
  (void)Ink([&] { (void)DrawPlotRecord(&r.rec, nullptr, nullptr); });
  gPlotBlinkPass = 0;
  gPlotBlinkRecord = nullptr;
  const std::vector<uInt32> px = drawtest::ReadPort(kSize, kSize);
  EXPECT_EQ(px[size_t(10 * kSize + 10)], BlinkBackColor() & 0xFFFFFF);
  EXPECT_EQ(r.rec.lineColor, 0x0000FFu);
  EXPECT_EQ(r.rec.fillColor, 0xFF0000u);
}

TEST_F(PlotDrawTest, StepPlotAndStampsAsPixels) {
  // (2, 10), (12, 20) held across first: the row 10 from x 2 to 12, then the column 12 down to 20.
  OwnRecord step({{2, 10}, {12, 20}}, 3);
  std::set<std::pair<int32, int32>> want;
  for (int32 x = 2; x <= 12; ++x) want.emplace(x, 10);
  for (int32 y = 10; y <= 20; ++y) want.emplace(12, y);
  const auto got = Ink([&] { (void)DrawPlotRecord(&step.rec, nullptr, nullptr); });
  // The host leaves the last pixel of a line out or in: the set is exact up to the end point.
  std::set<std::pair<int32, int32>> core = got;
  core.erase({12, 20});
  want.erase({12, 20});
  EXPECT_EQ(core, want);
  // Each stamp exactly: bit 0x80 >> r of byte k is the pixel (x - 2 + k, y - 2 + r).
  static const uInt8 kPattern[][5] = {{0x70, 0x88, 0x88, 0x88, 0x70},
                                      {0xF8, 0x88, 0xA8, 0x88, 0xF8},
                                      {0x20, 0x50, 0x88, 0x50, 0x20},
                                      {0x00, 0x50, 0x20, 0x50, 0x00}};
  const int16 styles[] = {4, 11, 18, 17};
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(styles[k]);
    OwnRecord p({{30, 30}}, 0, styles[k]);
    const Rect clip{0, 0, kSize, kSize};
    std::set<std::pair<int32, int32>> stamp;
    for (int32 c = 0; c < 5; ++c)
      for (int32 row = 0; row < 5; ++row)
        if (kPattern[k][c] & (0x80 >> row)) stamp.emplace(28 + c, 28 + row);
    EXPECT_EQ(Ink([&] { (void)DrawPlotRecord(&p.rec, nullptr, &clip); }), stamp);
  }
}

}  // namespace
